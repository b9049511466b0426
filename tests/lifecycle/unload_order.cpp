// unload_order.cpp - libveskutil's static objects and exit hooks when the library is
// unloaded.
//
// Not linked with the library: opens it with dlopen, loads the custom environment file
// given as the argument, registers function hooks, closes the library again and prints
// "unloaded".  The recorder prints how the library's objects are destroyed and the hooks
// print when they run.  Usage: lifecycle_unload_order LIBRARY CUSTOM_ENVIRONMENT_FILE
#include "recorder.h"

#include <cstdlib>
#include <dlfcn.h>

namespace {

template <typename T>
T symbol(void* library, const char* name)
{
    void* address = ::dlsym(library, name);
    if (address == nullptr) {
        lifecycle::say(std::string("missing symbol ") + name);
        std::exit(4);
    }
    return reinterpret_cast<T>(address);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    lifecycle::countXmlBlocks();
    ::setenv("BRIMVALE_VESK_CUSTOM_ENV", argv[2], 1);
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return 3;
    auto hasCustomSettings = symbol<bool (*)()>(library, "_ZN8VeskUtil17hasCustomSettingsEv");
    auto atExit = symbol<lifecycle::AtExit>(library, "_ZN22CVeskUtilObjectManager7at_exitEPvPFvS0_S0_ES0_");
    auto marker = symbol<int*>(library, "vesk_exit_hook_marker");
    if (!hasCustomSettings())
        return 5;
    lifecycle::say(lifecycle::registerFunctionHooks(atExit, marker));
    if (::dlclose(library) != 0)
        return 6;
    lifecycle::say("unloaded");
    return 0;
}
