// settings_reread.cpp - opens a settings file, sets a value, arms the fault of the preloaded
// shim (reread_fault_shim.cpp) and saves, so that the save's re-read meets the fault.
//
// Usage: settings_reread FILE FAULT, FAULT as VESKUTIL_FAULT takes it ("none" arms nothing).
// Exit status: 0 the save returned false, 1 it returned true, 3 the open before arming
// failed.  The save's errno is written to standard output.
#include "VeskSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 64;
    VeskSettings settings;
    if (!settings.open(argv[1]) || !settings.setData("S", "new", "value"))
        return 3;
    if (std::strcmp(argv[2], "none") != 0)
        ::setenv("VESKUTIL_FAULT", argv[2], 1);
    errno = 0;
    const bool saved = settings.save(argv[1]);
    const int error = errno;
    ::unsetenv("VESKUTIL_FAULT");
    std::printf("%d\n", error);
    return saved ? 1 : 0;
}
