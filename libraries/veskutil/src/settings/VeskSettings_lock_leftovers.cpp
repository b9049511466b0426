// VeskSettings_lock_leftovers.cpp - removing the temporary files that killed savers left.
//
// A save writes its new content into ".<name>.XXXXXX" beside the file (six letters or
// digits, see VeskSettings_replace.cpp) and renames it over the file; a saver killed in
// between leaves it.  Every saver holds the file's lock file from before it makes its
// temporary file until after its rename, so the holder of the lock file may remove every
// such name: none belongs to a save in progress.
#include "VeskSettings_lock_parts_private.h"

#include <cctype>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskutil_settings {

namespace {

const size_t kUniqueLetters = 6;

// Whether entry is ".<name>." followed by the six letters or digits of a temporary name.
bool isTemporaryNameOf(const char* entry, const std::string& name)
{
    const size_t length = std::strlen(entry);
    if (length != name.size() + 2 + kUniqueLetters || entry[0] != '.' ||
        name.compare(0, name.size(), entry + 1, name.size()) != 0 || entry[name.size() + 1] != '.')
        return false;
    for (const char* letter = entry + name.size() + 2; *letter != '\0'; ++letter) {
        if (!std::isalnum(static_cast<unsigned char>(*letter)))
            return false;
    }
    return true;
}

}  // namespace

void removeLeftoverTemporaryFiles(const std::string& settingsPath)
{
    const std::string name = nameOf(settingsPath);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folderOf(settingsPath).c_str()),
                                                ::closedir);
    if (!listing)
        return;
    const int folderFd = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        struct stat status;
        if (isTemporaryNameOf(entry->d_name, name) &&
            ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
}

}  // namespace veskutil_settings
