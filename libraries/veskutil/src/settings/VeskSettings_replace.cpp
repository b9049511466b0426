// VeskSettings_replace.cpp - writing a settings file: replaced atomically, or written in
// place where a replacement would take it from its owner or from its other names.
//
// The name is resolved by the kernel (paths/path_open_internal.h): a link is followed only
// where the protected-symlink rule allows, so the file written is the one the caller may
// write, and the folder that holds it is known by its descriptor from then on.  The new
// content always goes first into a temporary file beside the file, which is written and
// synced.  Usually that file is given the file's owner, group and modes and renamed over it,
// and the folder synced: every reader sees the previous content whole or the new content
// whole.  Where the temporary file cannot be given the file's owner and group (a saver that
// is neither root nor the file's owner, as in a folder shared by a group), or the file has
// further hard links, the file itself is written over instead, and the temporary file is
// kept, under a journal name, until that write is synced: a save that is killed meanwhile
// leaves the journal with the complete new content beside a file that no longer reads as a
// settings document, so the damage cannot go unnoticed and nothing is lost.
#include "VeskSettings_private.h"
#include "paths/path_open_internal.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using veskutil_paths::Descriptor;
using veskutil_paths::ResolvedName;

namespace veskutil_settings {

namespace {

const mode_t kFolderMode = 0770;
const char kUniqueLetterSet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// A journal's name is its temporary name with this in place of the "." before the letters,
// so that the removal of temporary files left by killed savers never takes a journal.
const char kJournalMark = '~';
const int kNameAttempts = 100;

// What the saved file is to be: the owner, group and modes of the file there (with allUsers,
// 0666), or those a fresh create gives (the saver, 0666 less the umask).
struct Identity {
    bool exists;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool hasOtherNames;  // further hard links, which a replacement would leave on the old
};

Identity identityFor(const ResolvedName& at, bool allUsers)
{
    const mode_t shared = 0666;
    if (!at.exists)
        return {false, 0, 0, allUsers ? shared : mode_t(0666 & ~veskutil_paths::readUmask()),
                false};
    return {true, at.status.st_uid, at.status.st_gid,
            allUsers ? shared : mode_t(at.status.st_mode & 07777), at.status.st_nlink > 1};
}

// Writes all bytes from offset 0 on, resuming after signals and short writes.
bool writeAllFromStart(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

// Random bytes for a unique name: the kernel's, or where it has none to give (kernels before
// 3.17), steps of a linear congruential generator seeded from the clock and the process id.
// O_EXCL keeps names apart either way; only guessing them becomes easier.
void fillRandomly(unsigned char* bytes, size_t count)
{
    if (::getrandom(bytes, count, 0) == ssize_t(count))
        return;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t state = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(::getpid()) << 32);
    for (size_t n = 0; n < count; ++n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        bytes[n] = static_cast<unsigned char>(state >> 56);
    }
}

// Six letters or digits that no other saver is likely to draw.
std::string uniqueLetters()
{
    unsigned char bytes[kTemporaryLetters];
    fillRandomly(bytes, sizeof bytes);
    std::string letters;
    for (const unsigned char byte : bytes)
        letters += kUniqueLetterSet[byte % (sizeof kUniqueLetterSet - 1)];
    return letters;
}

// A temporary file beside the file, created with mode 0600 so that nobody reads it before it
// has the file's modes.  Removed when destroyed unless it was renamed over the file or kept
// as a journal.
class TemporaryFile {
public:
    TemporaryFile(const Descriptor& folder, const std::string& fileName);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return mFile.isOpen(); }
    bool write(const std::string& text) { return writeAllFromStart(mFile.get(), text); }
    bool takeIdentity(const Identity& identity);
    bool sync() { return ::fsync(mFile.get()) == 0; }
    bool renameOver(const std::string& fileName);
    bool becomeJournal();
    // From now on the file stays when this object is destroyed.
    void keep() { mKept = true; }
    bool remove();

private:
    const Descriptor& mFolder;
    std::string mName;  // the file's name; empty once it is no longer there under it
    Descriptor mFile;
    bool mKept = false;
};

TemporaryFile::TemporaryFile(const Descriptor& folder, const std::string& fileName)
    : mFolder(folder)
{
    const long longest = ::fpathconf(folder.get(), _PC_NAME_MAX);
    const std::string prefix =
        temporaryNamePrefix(fileName, longest > 0 ? size_t(longest) : NAME_MAX);
    for (int attempt = 0; attempt < kNameAttempts && !mFile.isOpen(); ++attempt) {
        const std::string name = prefix + uniqueLetters();
        mFile = Descriptor(::openat(folder.get(), name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (mFile.isOpen())
            mName = name;
        else if (errno != EEXIST)
            return;
    }
}

TemporaryFile::~TemporaryFile()
{
    if (!mKept)
        remove();
}

bool TemporaryFile::remove()
{
    if (mName.empty())
        return true;
    const bool removed = ::unlinkat(mFolder.get(), mName.c_str(), 0) == 0;
    mName.clear();
    return removed;
}

// The owner and group are given first (which clears set-id bits), then the modes.  False
// with errno EPERM when the saver may not give the file's owner or group.
bool TemporaryFile::takeIdentity(const Identity& identity)
{
    if (identity.exists && ::fchown(mFile.get(), identity.owner, identity.group) != 0)
        return false;
    return ::fchmod(mFile.get(), identity.mode) == 0;
}

bool TemporaryFile::renameOver(const std::string& fileName)
{
    if (::renameat(mFolder.get(), mName.c_str(), mFolder.get(), fileName.c_str()) != 0)
        return false;
    mName.clear();
    return true;
}

bool TemporaryFile::becomeJournal()
{
    std::string journal = mName;
    journal[journal.size() - kTemporaryLetters - 1] = kJournalMark;
    if (::renameat(mFolder.get(), mName.c_str(), mFolder.get(), journal.c_str()) != 0)
        return false;
    mName = journal;
    return true;
}

// Writes text over the file itself, the journal holding the same text until the file is
// synced; the file keeps its owner, group and every name.  A failure before the file was
// opened leaves it untouched (the journal goes); after that the journal stays.
bool writeInPlace(const ResolvedName& at, const std::string& text, TemporaryFile& journal,
                  bool allUsers)
{
    if (!journal.becomeJournal())
        return false;
    const Descriptor file(veskutil_paths::openRegularFile(at, O_WRONLY | O_CLOEXEC));
    if (!file.isOpen())
        return false;
    journal.keep();
    if (!writeAllFromStart(file.get(), text) || ::ftruncate(file.get(), off_t(text.size())) != 0 ||
        ::fsync(file.get()) != 0)
        return false;
    journal.remove();
    if (allUsers)
        ::fchmod(file.get(), 0666);  // a saver that does not own the file may not give it
    return true;
}

// After the file is written: the folder is synced so that the rename lasts, and with
// allUsers opened to all users, but only a folder this process owns or has just made, and
// by adding bits, so a sticky or set-group bit stays.  Failures here change nothing that
// was saved and are not reported.
void finishFolder(const ResolvedName& at, bool allUsers)
{
    const Descriptor folder(::openat(at.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return;
    ::fsync(folder.get());
    struct stat status;
    if (allUsers && ::fstat(folder.get(), &status) == 0 &&
        (at.folderCreated || status.st_uid == ::geteuid()))
        ::fchmod(folder.get(), (status.st_mode & 07777) | 0777);
}

}  // namespace

std::string temporaryNamePrefix(const std::string& fileName, size_t longestName)
{
    const size_t room =
        longestName > kTemporaryLetters + 2 ? longestName - kTemporaryLetters - 2 : 0;
    return "." + fileName.substr(0, room) + ".";
}

// Where a lock file was found, the file is written beside it: under the lock the folder
// stays the one that lock guards, and only the name is looked at again.
bool writeSettingsFile(const std::string& path, const std::string& text, bool allUsers,
                       ResolvedName* lockedAt)
{
    ResolvedName resolved;
    ResolvedName& at = lockedAt != nullptr ? *lockedAt : resolved;
    const bool found =
        lockedAt != nullptr
            ? veskutil_paths::lookAgain(path.c_str(), at, veskutil_paths::MissingFolders::create,
                                        kFolderMode)
            : veskutil_paths::resolveName(path.c_str(), at, veskutil_paths::MissingFolders::create,
                                          kFolderMode);
    if (!found)
        return false;
    if (at.exists && !S_ISREG(at.status.st_mode)) {
        errno = S_ISDIR(at.status.st_mode) ? EISDIR : ENXIO;
        return false;
    }
    const Identity identity = identityFor(at, allUsers);
    TemporaryFile temporary(at.folder, at.name);
    if (!temporary.isOpen() || !temporary.write(text))
        return false;
    const bool replace = !identity.hasOtherNames && temporary.takeIdentity(identity);
    if (!replace && !identity.hasOtherNames && errno != EPERM)
        return false;
    if (!temporary.sync())
        return false;
    if (replace ? !temporary.renameOver(at.name) : !writeInPlace(at, text, temporary, allUsers))
        return false;
    finishFolder(at, allUsers);
    return true;
}

}  // namespace veskutil_settings
