// path_open_internal.h - the path family's opening of files by a caller's name, for the
// families above it that open, lock or replace a file a caller names (sync, environment,
// settings).
//
// A name is walked one component at a time, each component opened by the kernel relative to
// the descriptor of the folder before it, so no component can be exchanged between its check
// and its use; a name in which no link is met is opened by the kernel in one call that
// refuses every link, with the same result.  A symbolic link met on the way is followed
// only where the kernel's protected-symlink rule would follow it, whatever
// fs.protected_symlinks is set to: a link lying in a sticky folder that everybody may write
// is refused (EACCES) unless it belongs to the caller (the effective user) or to the
// folder's owner.  A link is read through the
// descriptor it was opened as, and its text walked on from the folder that holds it, so
// every link of the walk, also one reached through another link, meets the rule; at most 40
// links are followed in one name (ELOOP beyond), as the kernel allows.
//
// Internal to the library: nothing here is exported.
#ifndef VESKUTIL_PATHS_PATH_OPEN_INTERNAL_H
#define VESKUTIL_PATHS_PATH_OPEN_INTERNAL_H

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace veskutil_paths {

// An open file descriptor, owned: closed on destruction.  -1 when it holds none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return mFd; }
    bool isOpen() const { return mFd >= 0; }
    // Hands the descriptor to the caller, who then owns it; this object holds none.
    int release();

private:
    int mFd = -1;
};

// Where a name leads once its links are followed: the folder that holds the object and the
// object's name in that folder.  The name itself is never a link (a link the walk may follow
// was followed; the walk fails on one it may not).
struct ResolvedName {
    Descriptor folder;           // the folder, opened with O_PATH; owned
    std::string name;            // the last component, a plain name (no "/", ".", "..")
    bool exists = false;         // an object of that name is in the folder
    struct stat status = {};     // that object's status, when it exists
    bool folderCreated = false;  // the walk made the folder (MissingFolders::create)
};

// Whether resolveName makes the folders it finds missing.
enum class MissingFolders { fail, create };

// Resolves path as described above.  With MissingFolders::create, a missing folder on the
// way is made with folderMode (less the umask), as are those a dangling link's text leads
// through.  False with errno kept: ENOENT or ENOTDIR for a folder on the way that is missing
// or no folder, EACCES for a link the rule refuses, ELOOP for too many links, EISDIR for a
// name that can only be a folder (empty last component, ".", ".."), and the kernel's errors.
bool resolveName(const char* path, ResolvedName& out, MissingFolders missing = MissingFolders::fail,
                 mode_t folderMode = 0);

// Looks at the name of at, which path was resolved into earlier, again in at's folder (the
// object there may have been made, replaced or removed since): at.exists and at.status
// follow it, the folder stays.  Where the name has become a link, path is resolved afresh as
// resolveName resolves it, so the link meets the rule.  False with errno kept as resolveName
// keeps it when neither way can tell.
bool lookAgain(const char* path, ResolvedName& at, MissingFolders missing = MissingFolders::fail,
               mode_t folderMode = 0);

// Opens the regular file at a resolved name with flags (O_RDONLY or O_RDWR, O_CREAT and mode
// to create it when missing, O_CLOEXEC as the caller wants); the name is opened without
// following a link, so a link planted since the walk fails it (ELOOP).  A FIFO, device or
// socket is never opened for real, and the open never blocks.  Returns a descriptor the
// caller owns, without O_NONBLOCK, or -1 with errno: EISDIR for a folder, ENXIO for any
// other object that is no regular file, the kernel's error otherwise.  opened, when not
// null, receives the status of the file opened.
int openRegularFile(const ResolvedName& at, int flags, mode_t mode = 0,
                    struct stat* opened = nullptr);

// resolveName (folders are not created) and then openRegularFile.
int openRegularFile(const char* path, int flags, mode_t mode = 0, struct stat* opened = nullptr);

// Appends the whole content of the regular file at path, opened as openRegularFile(path,
// O_RDONLY | O_CLOEXEC) opens it, to text; false with errno kept when it cannot be opened or read.
bool readRegularFile(const char* path, std::string& text);

// The process's file mode creation mask, read from /proc/self/status without changing it;
// only where that file is missing is the mask set and set back, which another thread
// creating a file in between would feel.
mode_t readUmask();

}  // namespace veskutil_paths

#endif
