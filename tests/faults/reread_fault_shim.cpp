// reread_fault_shim.cpp - a preloaded library that makes one kind of call on one file fail.
//
// While the environment variable VESKUTIL_FAULT holds "<call>:<errno>:<file name>", every
// call of that kind (openat, fstat, read: the calls a re-read makes; pwrite) on a file of that
// last name fails with that errno, as on a disk or a network file system gone bad; the file
// is recognised by the name given to openat, and by what /proc/self/fd says a descriptor is
// for fstat, read and pwrite.  Without the variable every call goes through.  The program arms the fault itself
// (setenv) at the moment it wants the calls to fail.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The errno the call of that kind on path (a name as given, or a descriptor's) is to fail
// with; 0 when it is to go through.
int faultFor(const char* call, const std::string& path)
{
    const char* fault = std::getenv("VESKUTIL_FAULT");
    if (fault == nullptr)
        return 0;
    const char* afterCall = std::strchr(fault, ':');
    const char* afterErrno = afterCall ? std::strchr(afterCall + 1, ':') : nullptr;
    if (afterErrno == nullptr || std::strncmp(fault, call, size_t(afterCall - fault)) != 0 ||
        std::strlen(call) != size_t(afterCall - fault))
        return 0;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name == afterErrno + 1 ? std::atoi(afterCall + 1) : 0;
}

std::string pathOfDescriptor(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target, sizeof target);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    if (const int error = faultFor("openat", path)) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(folder, path, flags, mode);
}

int fstat(int fd, struct stat* status)
{
    if (const int error = faultFor("fstat", pathOfDescriptor(fd))) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    return real(fd, status);
}

ssize_t read(int fd, void* buffer, size_t size)
{
    if (const int error = faultFor("read", pathOfDescriptor(fd))) {
        errno = error;
        return -1;
    }
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    if (const int error = faultFor("pwrite", pathOfDescriptor(fd))) {
        errno = error;
        return -1;
    }
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return real(fd, buffer, size, offset);
}

}  // extern "C"
