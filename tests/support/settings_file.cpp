// settings_file.cpp - settings files private to one test.
#include "settings_file.h"

#include <semaphore.h>
#include <unistd.h>

namespace veskutil_test {

namespace {

int nextSerial()
{
    static int serial = 0;
    return ++serial;
}

}  // namespace

SettingsFile::SettingsFile(const std::string& tag)
    : mOwner(::getpid()),
      mFileName("settings-" + std::to_string(::getpid()) + "-" + std::to_string(nextSerial()) +
                "-" + tag + ".xml"),
      mPath(mFolder.file(mFileName)),
      mMutexName("/" + std::to_string(::getuid()) + mFileName)
{
    ::sem_unlink(mMutexName.c_str());
}

SettingsFile::~SettingsFile()
{
    if (::getpid() == mOwner)
        ::sem_unlink(mMutexName.c_str());
}

}  // namespace veskutil_test
