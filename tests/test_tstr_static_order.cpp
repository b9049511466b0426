// TStr::null is the first static object the library makes, and so the last it destroys.
//
// A static object with a destructor registers that destructor with __cxa_atexit as the last
// step of its construction, and the registrations run in reverse at unload.  This
// executable defines __cxa_atexit itself: the shared objects it loads resolve the name to
// the executable first, so every registration made while they are initialised passes
// through here, is recorded with its object and its shared object, and is handed on.
#include "tstr.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace {

struct Registration {
    const void* object;
    const void* dso;
};

// Plain zero-initialised storage: it is written before any constructor of this executable
// has run.
constexpr int kMaxRegistrations = 1024;
Registration gRegistrations[kMaxRegistrations];
int gRegistrationCount;

using AtExit = int (*)(void (*)(void*), void*, void*);
AtExit gNextAtExit;

bool belongsToLibrary(const void* address)
{
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libveskutil.so") != nullptr;
}

}  // namespace

extern "C" int __cxa_atexit(void (*destructor)(void*), void* object, void* dso)
{
    if (gRegistrationCount < kMaxRegistrations)
        gRegistrations[gRegistrationCount] = {object, dso};
    ++gRegistrationCount;
    if (!gNextAtExit)
        gNextAtExit = reinterpret_cast<AtExit>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    return gNextAtExit(destructor, object, dso);
}

TEST(TStrStaticOrder, NullIsTheFirstStaticObjectOfTheLibrary)
{
    ASSERT_LE(gRegistrationCount, kMaxRegistrations) << "registrations were not all recorded";
    int libraryObjects = 0;
    const void* first = nullptr;
    for (int i = 0; i < gRegistrationCount; ++i) {
        if (!belongsToLibrary(gRegistrations[i].dso))
            continue;
        if (!first)
            first = gRegistrations[i].object;
        ++libraryObjects;
    }
    ASSERT_GT(libraryObjects, 0) << "no static object of the library was seen";
    EXPECT_EQ(first, static_cast<const void*>(&TStr::null))
        << "first of " << libraryObjects << " static objects of the library";
}
