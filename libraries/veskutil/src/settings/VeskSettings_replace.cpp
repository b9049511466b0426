// VeskSettings_replace.cpp - replacing a settings file atomically.
//
// The new content goes into a temporary file beside the file, which is written, given the
// file's owner and modes, synced and closed, and only then renamed over the file; the folder
// is synced so that the rename survives a crash.  Until the rename every reader, and every
// later open, sees the previous content whole; after it, the new content whole.  Any failure
// before the rename removes the temporary file and leaves the previous content as it was.
#include "VeskSettings_private.h"
#include "paths/path_open_internal.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskutil_settings {

namespace {

// As the system's own limit for following links in one path.
const int kMaxLinkHops = 40;

// The folder part of a path ("." for a bare name, "/" for a file at the root).
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The target that a symbolic link names, as written in the link.
bool readLinkTarget(const std::string& link, std::string& target)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), &buffer[0], buffer.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            target.assign(buffer, 0, static_cast<size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Follows symbolic links from path to the file they finally name, which may be missing (a
// link to a file not yet written is written through).  Relative targets count from the
// link's folder.  False for a loop or a link that cannot be read.
bool resolveLinks(std::string& path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(status.st_mode))
            return true;
        std::string target;
        if (!readLinkTarget(path, target))
            return false;
        path = !target.empty() && target[0] == '/' ? target : folderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// The owner and modes the file keeps: those of the file there, or what a fresh create would
// give it (the process's user, 0666 less the umask).
struct FileIdentity {
    bool exists;
    uid_t owner;
    gid_t group;
    mode_t mode;
};

FileIdentity identityOf(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return {true, status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777)};
    return {false, 0, 0, static_cast<mode_t>(0666 & ~veskutil_paths::readUmask())};
}

// Writes all bytes, resuming after signals and short writes.
bool writeAll(int fd, const std::string& text)
{
    const char* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// A temporary file ".<name>.XXXXXX" in the folder of the file it is to replace, created
// with mode 0600 so that nobody reads it before it has the file's modes.  Removed when
// destroyed unless it was renamed over the file.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
        : mPath(folderOf(target) + "/." + target.substr(target.rfind('/') + 1) + ".XXXXXX"),
          mFd(::mkostemp(&mPath[0], O_CLOEXEC)),
          mOwnsName(mFd >= 0)
    {
    }
    ~TemporaryFile()
    {
        if (mFd >= 0)
            ::close(mFd);
        if (mOwnsName)
            ::unlink(mPath.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return mFd >= 0; }
    bool write(const std::string& text) { return writeAll(mFd, text); }

    // The owner is given where the process may set it (a root process saving a user's
    // file); elsewhere the file passes to the saving user, as a fresh create would.
    bool takeIdentity(const FileIdentity& identity, bool allUsers)
    {
        if (identity.exists && ::fchown(mFd, identity.owner, identity.group) != 0 &&
            errno != EPERM)
            return false;
        return ::fchmod(mFd, allUsers ? 0666 : identity.mode) == 0;
    }

    // The content is on the disk once this returns true; close reports late write errors.
    bool syncAndClose()
    {
        const bool synced = ::fsync(mFd) == 0;
        const bool closed = ::close(mFd) == 0;
        mFd = -1;
        return synced && closed;
    }

    bool renameOver(const std::string& target)
    {
        mOwnsName = ::rename(mPath.c_str(), target.c_str()) != 0;
        return !mOwnsName;
    }

private:
    std::string mPath;
    int mFd;          // open descriptor; -1 once closed, or when none could be created
    bool mOwnsName;   // the name is ours to remove: created here and not yet renamed
};

// Syncs the folder that holds the renamed file (file systems that cannot sync folders
// refuse with EINVAL, which is no failure); with allUsers opens it to all users.
bool finishFolder(const std::string& folder, bool allUsers)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool finished = ::fsync(fd) == 0 || errno == EINVAL;
    if (allUsers)
        finished = ::fchmod(fd, 0777) == 0 && finished;
    ::close(fd);
    return finished;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& text, bool allUsers)
{
    std::string target = path;
    if (!resolveLinks(target))
        return false;
    const FileIdentity identity = identityOf(target);
    TemporaryFile temporary(target);
    if (!temporary.isOpen() || !temporary.write(text) ||
        !temporary.takeIdentity(identity, allUsers) || !temporary.syncAndClose() ||
        !temporary.renameOver(target))
        return false;
    return finishFolder(folderOf(target), allUsers);
}

}  // namespace veskutil_settings
