// VeskSettings_lock_leftovers.cpp - removing the temporary files that killed savers left.
//
// A save writes its new content into ".<name>.XXXXXX" beside the file (six letters or
// digits, the name cut to fit, see VeskSettings_replace.cpp) and renames it over the file;
// a saver killed in between leaves it.  Every saver holds the file's lock file from before
// it makes its temporary file until after its rename, so the holder of the lock file may
// remove every such name: none belongs to a save in progress.
#include "VeskSettings_lock_steps_private.h"
#include "VeskSettings_private.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskutil_settings {

namespace {

// Whether entry is the prefix of a temporary name of name followed by its letters or digits.
bool isTemporaryNameOf(const char* entry, const std::string& prefix)
{
    const size_t length = std::strlen(entry);
    if (length != prefix.size() + kTemporaryLetters ||
        prefix.compare(0, prefix.size(), entry, prefix.size()) != 0)
        return false;
    for (const char* letter = entry + prefix.size(); *letter != '\0'; ++letter) {
        if (!std::isalnum(static_cast<unsigned char>(*letter)))
            return false;
    }
    return true;
}

}  // namespace

void removeLeftoverTemporaryFiles(int folder, const std::string& settingsName)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(listed >= 0 ? ::fdopendir(listed) : nullptr,
                                                ::closedir);
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    const int folderFd = ::dirfd(listing.get());
    const long longest = ::fpathconf(folderFd, _PC_NAME_MAX);
    const std::string prefix =
        temporaryNamePrefix(settingsName, longest > 0 ? size_t(longest) : NAME_MAX);
    while (const dirent* entry = ::readdir(listing.get())) {
        struct stat status;
        if (isTemporaryNameOf(entry->d_name, prefix) &&
            ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
}

}  // namespace veskutil_settings
