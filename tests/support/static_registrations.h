// static_registrations.h - records, in order, the static objects that shared objects make.
//
// A static object with a destructor registers that destructor with __cxa_atexit as the last
// step of its construction, and the registrations run in reverse at unload.  Include this
// header in exactly one source file of a test executable: it defines __cxa_atexit in the
// executable, and the shared objects it loads resolve the name to the executable first, so
// every registration made while they are initialised passes through here, is recorded with
// its object and its shared object, and is handed on.
#ifndef VESKUTIL_TEST_STATIC_REGISTRATIONS_H
#define VESKUTIL_TEST_STATIC_REGISTRATIONS_H

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace veskutil_test {

namespace static_registrations_detail {

struct Registration {
    const void* object;
    const void* dso;
};

// Plain zero-initialised storage: it is written before any constructor of the executable
// has run.
constexpr int kMaxRegistrations = 1024;
inline Registration registrations[kMaxRegistrations];
inline int count;

}  // namespace static_registrations_detail

// Whether every registration so far fitted into the record.
inline bool allRegistrationsRecorded()
{
    return static_registrations_detail::count <= static_registrations_detail::kMaxRegistrations;
}

// The objects that the shared object whose file name contains libraryName registered, in
// the order they were made.
inline std::vector<const void*> staticObjectsOf(const char* libraryName)
{
    using namespace static_registrations_detail;
    std::vector<const void*> objects;
    for (int i = 0; i < count && i < kMaxRegistrations; ++i) {
        Dl_info info;
        if (dladdr(registrations[i].dso, &info) != 0 && info.dli_fname != nullptr &&
            std::strstr(info.dli_fname, libraryName) != nullptr)
            objects.push_back(registrations[i].object);
    }
    return objects;
}

}  // namespace veskutil_test

extern "C" int __cxa_atexit(void (*destructor)(void*), void* object, void* dso)
{
    using namespace veskutil_test::static_registrations_detail;
    using AtExit = int (*)(void (*)(void*), void*, void*);
    static AtExit next;
    if (count < kMaxRegistrations)
        registrations[count] = {object, dso};
    ++count;
    if (next == nullptr)
        next = reinterpret_cast<AtExit>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    return next(destructor, object, dso);
}

#endif
