// test_support.cpp - temporary folders, file helpers and forked children for the suites.
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veskutil_test {

namespace {

// remove deletes files and empty folders alike; a result other than 0 makes nftw stop the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

}  // namespace

std::string temporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return base && *base ? base : "/tmp";
}

TempDir::TempDir()
{
    std::string pattern = temporaryFolder() + "/veskutil-test.XXXXXX";
    // mkdtemp replaces the X's in pattern itself, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    mPath = pattern;
}

// FTW_DEPTH visits the contents before their folder, which must be empty to be removed. FTW_PHYS
// keeps the walk from following links, so what they point to outside the folder survives.
TempDir::~TempDir()
{
    ::nftw(mPath.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::file(const std::string& name) const
{
    return mPath + "/" + name;
}

// The serial separates names within a process and the pid separates processes: a forked child
// copies the serial but has another pid.
std::string uniqueSuffix()
{
    static int serial = 0;
    return std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

std::string resolvedPath(const std::string& path)
{
    char buffer[PATH_MAX];
    // realpath needs the whole path to exist; otherwise the result is empty.
    return ::realpath(path.c_str(), buffer) != nullptr ? buffer : "";
}

// Follows links and keeps the file type bits; 0 means the path could not be examined.
mode_t modeOf(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Unlike modeOf, this looks at a link itself. The zeroed status makes a failed lstat give 0.
mode_t permissionsOf(const std::string& path)
{
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives a null dir, ends the loop at once and reads as empty.
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Buffered output may fail only when it is flushed, so the result is taken after the flush; a
    // file that did not open gives false too.
    return static_cast<bool>(out.flush());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives the same empty text as an empty file.
    content << in.rdbuf();
    return content.str();
}

pid_t startChild(const std::function<int()>& body, unsigned watchdogSeconds)
{
    pid_t pid = ::fork();
    // The child leaves with _exit, so it never returns into the test and runs none of the exit
    // handlers copied from the parent. The alarm kills a hanging child with SIGALRM, which
    // exitStatusOf turns into -1.
    if (pid == 0) {
        if (watchdogSeconds > 0)
            ::alarm(watchdogSeconds);
        ::_exit(body());
    }
    return pid;
}

int waitForChild(pid_t pid)
{
    if (pid <= 0)
        return -1;  // a failed fork; waitpid would take any child instead
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal may interrupt the wait while the child still runs, so only other errors end it.
        if (errno != EINTR)
            return -1;
    }
    return status;
}

int waitForExit(pid_t pid)
{
    return exitStatusOf(waitForChild(pid));
}

int runInChild(const std::function<int()>& body)
{
    return waitForChild(startChild(body));
}

int exitStatusOf(int waitStatus)
{
    // -1 stands for a failed wait and for a child killed by a signal; real exit statuses are 0 to
    // 255, so they cannot be confused with it.
    return waitStatus != -1 && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

bool becomeUser(uid_t id)
{
    // Groups go first, since changing them needs the rights that setresuid gives up. Setting the
    // real, effective and saved ids together leaves no way back.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 &&
           ::setresuid(id, id, id) == 0;
}

Signal::Signal()
{
    if (::pipe(mFds) != 0)
        std::abort();
}

Signal::~Signal()
{
    ::close(mFds[0]);
    ::close(mFds[1]);
}

// The byte stays in the pipe until it is read, so a notify that comes before the wait is not lost.
void Signal::notify()
{
    char byte = 1;
    while (::write(mFds[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

bool Signal::wait()
{
    char byte = 0;
    ssize_t got;
    while ((got = ::read(mFds[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1;
}

Pipe::Pipe()
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        std::abort();
}

Pipe::~Pipe()
{
    closeRead();
    closeWrite();
}

void Pipe::closeRead()
{
    if (fds[0] >= 0)
        ::close(fds[0]);
    // -1 marks the end as closed; closing the old number again could hit a descriptor opened
    // since.
    fds[0] = -1;
}

void Pipe::closeWrite()
{
    if (fds[1] >= 0)
        ::close(fds[1]);
    fds[1] = -1;
}

// Reads until end of file, which comes only when every copy of the write end is closed, so the
// caller must use closeWrite() first or it waits for itself.
std::string Pipe::readAll()
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, size_t(got));
    }
}

}  // namespace veskutil_test
