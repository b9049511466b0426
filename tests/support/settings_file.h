// settings_file.h - settings files private to one test.
#ifndef VESKUTIL_TEST_SETTINGS_FILE_H
#define VESKUTIL_TEST_SETTINGS_FILE_H

#include "semaphore_name.h"
#include "test_support.h"

#include <string>

namespace veskutil_test {

// A settings file in a fresh folder, with a file name that no other test or process uses
// ("settings-<pid>-<n>-<tag>.xml"), so that its mutex ("/" + user id + file name) is private
// to the test too.  The file is not created.  The mutex's semaphore name is removed from the
// system when the object is destroyed in the process that made it.
class SettingsFile {
public:
    explicit SettingsFile(const std::string& tag = "settings");
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const std::string& path() const { return mPath; }
    const std::string& folder() const { return mFolder.path(); }
    const std::string& fileName() const { return mFileName; }
    // The name of the semaphore that guards the file.
    const std::string& mutexName() const { return mMutex.str(); }

private:
    TempDir mFolder;
    std::string mFileName;
    std::string mPath;
    SemaphoreName mMutex;
};

// The record a settings lock file holds: its text up to the first zero byte (a cleared record
// is zero bytes, a file never written is empty); the empty text when there is none or the
// file cannot be read.
std::string lockRecordIn(const std::string& lockFile);

}  // namespace veskutil_test

#endif
