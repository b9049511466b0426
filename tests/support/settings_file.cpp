// settings_file.cpp - settings files private to one test.
#include "settings_file.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace veskutil_test {

// Members are initialised in the order the class declares them, and the path and mutex name are
// built from earlier ones, so that order must stay. For user 1000 the mutex may be
// "/1000settings-812-1-settings.xml", with nothing between id and file name.
SettingsFile::SettingsFile(const std::string& tag)
    : mFileName("settings-" + uniqueSuffix() + "-" + tag + ".xml"),
      mPath(mFolder.file(mFileName)),
      mMutex(SemaphoreName::adopt("/" + std::to_string(::getuid()) + mFileName))
{
}

std::string lockRecordIn(const std::string& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char text[4096];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    ::close(fd);
    // The buffer has no terminator of its own, so strnlen stops at the bytes actually read.
    return got > 0 ? std::string(text, strnlen(text, static_cast<size_t>(got))) : std::string();
}

}  // namespace veskutil_test
