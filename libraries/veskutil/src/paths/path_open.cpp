// path_open.cpp - walking a caller's name component by component with the kernel, the
// protected-symlink rule applied to every link met, and opening regular files only.
//
// Every component is opened with O_PATH and O_NOFOLLOW relative to the descriptor of the
// folder before it; what the descriptor shows (fstat) decides whether the walk enters a
// folder, follows a link or stops.  No path text is ever resolved and opened again later.
// Names without links, the common case, take a shorter way that reaches the same result in
// two system calls (see resolveWithoutLinks).
#include "paths/path_open_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veskutil_paths {

Descriptor::~Descriptor()
{
    if (mFd >= 0)
        ::close(mFd);
}

Descriptor::Descriptor(Descriptor&& other) noexcept : mFd(other.release()) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        if (mFd >= 0)
            ::close(mFd);
        mFd = other.release();
    }
    return *this;
}

int Descriptor::release()
{
    const int fd = mFd;
    mFd = -1;
    return fd;
}

namespace {

// As many links as the kernel follows in one name.
const int kMaxLinks = 40;

const int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// A name's split at its last "/": the folders before it (empty for none; "/" alone for the
// root) and the last component.
struct SplitName {
    std::string folders;
    std::string last;
};

SplitName splitAtLastSlash(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

// A last component that can only name a folder.
bool namesAFolder(const std::string& last)
{
    return last.empty() || last == "." || last == "..";
}

bool fail(int error)
{
    errno = error;
    return false;
}

// The kernel's protected-symlink rule: a link in a sticky folder that everybody may write is
// followed only when it belongs to the caller or to the folder's owner.
bool mayFollow(const struct stat& folder, const struct stat& link)
{
    const bool sharedSticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !sharedSticky || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The walk of one name: the links it may still follow and the folder creation it was asked
// for.  Each step replaces the folder descriptor it is given by the next one.
class Walk {
public:
    Walk(MissingFolders missing, mode_t folderMode) : mMissing(missing), mFolderMode(folderMode) {}

    // From folder, through the folders of path up to its last component, which is resolved
    // into out.
    bool resolve(Descriptor& folder, const std::string& path, ResolvedName& out);

private:
    bool enterFolders(Descriptor& folder, const std::string& path);
    bool enter(Descriptor& folder, const std::string& name);
    bool openOrCreateFolder(const Descriptor& folder, const std::string& name, Descriptor& next);
    bool linkText(const Descriptor& folder, const Descriptor& link, const struct stat& status,
                  std::string& text);

    MissingFolders mMissing;
    mode_t mFolderMode;
    int mLinksLeft = kMaxLinks;
    bool mEnteredCreated = false;  // the folder entered last was made by this walk
};

bool Walk::resolve(Descriptor& folder, const std::string& path, ResolvedName& out)
{
    if (path.empty())
        return fail(ENOENT);
    const SplitName split = splitAtLastSlash(path);
    if (!enterFolders(folder, split.folders))
        return false;
    if (namesAFolder(split.last))
        return fail(EISDIR);
    Descriptor object(::openat(folder.get(), split.last.c_str(), kPathFlags));
    struct stat status;
    if (!object.isOpen() && errno != ENOENT)
        return false;
    if (object.isOpen() && ::fstat(object.get(), &status) != 0)
        return false;
    if (object.isOpen() && S_ISLNK(status.st_mode)) {
        std::string text;
        return linkText(folder, object, status, text) && resolve(folder, text, out);
    }
    out.folder = std::move(folder);
    out.name = split.last;
    out.exists = object.isOpen();
    if (out.exists)
        out.status = status;
    out.folderCreated = mEnteredCreated;
    return true;
}

// Enters every component of path as a folder; an absolute path starts again at the root.
bool Walk::enterFolders(Descriptor& folder, const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.isOpen())
            return false;
        mEnteredCreated = false;
    }
    size_t from = 0;
    while (from < path.size()) {
        const size_t slash = std::min(path.find('/', from), path.size());
        if (slash > from && !enter(folder, path.substr(from, slash - from)))
            return false;
        from = slash + 1;
    }
    return true;
}

// Enters one component: a folder is entered, a link the rule allows is followed.
bool Walk::enter(Descriptor& folder, const std::string& name)
{
    if (name == ".")
        return true;
    Descriptor next;
    if (!openOrCreateFolder(folder, name, next))
        return false;
    struct stat status;
    if (::fstat(next.get(), &status) != 0)
        return false;
    if (S_ISLNK(status.st_mode)) {
        std::string text;
        return linkText(folder, next, status, text) && enterFolders(folder, text);
    }
    if (!S_ISDIR(status.st_mode))
        return fail(ENOTDIR);
    folder = std::move(next);
    return true;
}

// Opens the component, first making it as a folder when it is missing and the walk creates
// folders; mEnteredCreated tells whether it was made here.
bool Walk::openOrCreateFolder(const Descriptor& folder, const std::string& name, Descriptor& next)
{
    mEnteredCreated = false;
    next = Descriptor(::openat(folder.get(), name.c_str(), kPathFlags));
    if (next.isOpen() || errno != ENOENT || mMissing != MissingFolders::create)
        return next.isOpen();
    if (::mkdirat(folder.get(), name.c_str(), mFolderMode) == 0)
        mEnteredCreated = true;
    else if (errno != EEXIST)
        return false;
    next = Descriptor(::openat(folder.get(), name.c_str(), kPathFlags));
    return next.isOpen();
}

// The text of a link lying in folder, when the rule lets the walk follow it and the walk
// has links left to follow.
bool Walk::linkText(const Descriptor& folder, const Descriptor& link, const struct stat& status,
                    std::string& text)
{
    struct stat folderStatus;
    if (::fstat(folder.get(), &folderStatus) != 0)
        return false;
    if (!mayFollow(folderStatus, status))
        return fail(EACCES);
    if (--mLinksLeft < 0)
        return fail(ELOOP);
    text.resize(PATH_MAX);
    const ssize_t length = ::readlinkat(link.get(), "", &text[0], text.size());
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) == text.size())
        return fail(ENAMETOOLONG);
    text.resize(static_cast<size_t>(length));
    return true;
}

// The folders of a name opened in one call, the kernel refusing every link on the way
// (RESOLVE_NO_SYMLINKS, which also refuses the magic links of /proc); -1 when it cannot
// (a link on the way, a missing folder, a kernel before 5.6 or a filter refusing the call).
int openFoldersWithoutLinks(const std::string& folders)
{
#ifdef SYS_openat2
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD,
                                      folders.empty() ? "." : folders.c_str(), &how, sizeof how));
#else
    static_cast<void>(folders);
    errno = ENOSYS;
    return -1;
#endif
}

// Fills in out.exists and out.status from what folder holds under name, not following a
// link; false when it holds a link there or that cannot be told (errno kept).
bool describeUnlessLink(const Descriptor& folder, const std::string& name, ResolvedName& out)
{
    struct stat status;
    out.exists = ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    out.status = {};
    if (out.exists)
        out.status = status;
    return out.exists ? !S_ISLNK(status.st_mode) : errno == ENOENT;
}

// The short way for a name in which no link is met.  Why it is exactly as safe as the walk:
// the walk applies the protected-symlink rule to the links it meets and nothing else; every
// folder it enters without a link is entered by one openat of that component relative to the
// folder before it, which is what the kernel does for each component here.  When the kernel
// opens the folders with RESOLVE_NO_SYMLINKS, no component on the way was a link at the
// moment it was looked up, so the walk would have met no link either, entered the same
// folders (mount points and ".." are crossed by the kernel in both) and reached this folder,
// with nothing to check on the way.  The last component is looked at without following it
// (AT_SYMLINK_NOFOLLOW); when it is a link, or anything fails, the caller walks the name
// component by component instead, so every link still meets the rule and every error is
// the walk's own.  As after the walk, the object found is only described: it is opened
// later without following a link, so one planted since fails that open.  No folder is made
// here: a missing one fails the short way, and the walk makes it.
bool resolveWithoutLinks(const char* path, ResolvedName& out)
{
    const SplitName split = splitAtLastSlash(path);
    if (namesAFolder(split.last))
        return false;
    Descriptor folder(openFoldersWithoutLinks(split.folders));
    if (!folder.isOpen())
        return false;
    if (!describeUnlessLink(folder, split.last, out))
        return false;
    out.folder = std::move(folder);
    out.name = split.last;
    out.folderCreated = false;
    return true;
}

// The error of a status that is no regular file.
int notRegularError(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : ENXIO;
}

// Reads the umask by setting it and setting it back: the way for systems without the
// field in /proc/self/status.
mode_t umaskBySettingIt()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The "Umask:" field of /proc/self/status; false when the file or the field is missing.
bool umaskFromStatus(mode_t& mask)
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
            found = true;
        }
    }
    std::fclose(status);
    return found;
}

}  // namespace

bool resolveName(const char* path, ResolvedName& out, MissingFolders missing, mode_t folderMode)
{
    if (path == nullptr)
        return fail(ENOENT);
    if (*path != '\0' && resolveWithoutLinks(path, out))
        return true;
    Descriptor start(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!start.isOpen())
        return false;
    Walk walk(missing, folderMode);
    return walk.resolve(start, path, out);
}

bool lookAgain(const char* path, ResolvedName& at, MissingFolders missing, mode_t folderMode)
{
    if (describeUnlessLink(at.folder, at.name, at))
        return true;
    ResolvedName again;
    if (!resolveName(path, again, missing, folderMode))
        return false;
    at = std::move(again);
    return true;
}

int openRegularFile(const ResolvedName& at, int flags, mode_t mode, struct stat* opened)
{
    if (at.exists && !S_ISREG(at.status.st_mode)) {
        errno = notRegularError(at.status.st_mode);
        return -1;
    }
    Descriptor file(::openat(at.folder.get(), at.name.c_str(),
                             flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode));
    struct stat status;
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = notRegularError(status.st_mode);
        return -1;
    }
    if (opened != nullptr)
        *opened = status;
    // F_SETFL sets only the status flags (O_APPEND, O_NONBLOCK, O_DIRECT, O_NOATIME, O_ASYNC)
    // and ignores the access mode and the flags of the open itself, so the caller's flags
    // give exactly the status the file would have had opened without O_NONBLOCK.
    if (::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -1;
    return file.release();
}

int openRegularFile(const char* path, int flags, mode_t mode, struct stat* opened)
{
    ResolvedName at;
    if (!resolveName(path, at))
        return -1;
    return openRegularFile(at, flags, mode, opened);
}

bool readRegularFile(const char* path, std::string& text)
{
    const Descriptor file(openRegularFile(path, O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return false;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), block, sizeof block);
        if (got == 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        if (got > 0)
            text.append(block, static_cast<size_t>(got));
    }
}

mode_t readUmask()
{
    mode_t mask;
    if (umaskFromStatus(mask))
        return mask;
    return umaskBySettingIt();
}

}  // namespace veskutil_paths
