// settings_file.cpp - settings files private to one test.
#include "settings_file.h"

#include <unistd.h>

namespace veskutil_test {

SettingsFile::SettingsFile(const std::string& tag)
    : mFileName("settings-" + uniqueSuffix() + "-" + tag + ".xml"),
      mPath(mFolder.file(mFileName)),
      mMutex(SemaphoreName::adopt("/" + std::to_string(::getuid()) + mFileName))
{
}

}  // namespace veskutil_test
