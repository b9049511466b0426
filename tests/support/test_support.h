// test_support.h - shared fixtures of the test suites: fresh temporary folders, files and
// names private to one test, and child processes started, watched and synchronised through
// pipes (never through sleeps).
#ifndef VESKUTIL_TEST_SUPPORT_H
#define VESKUTIL_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace veskutil_test {

// The folder for temporary files: $TMPDIR, or /tmp when it is unset or empty.
std::string temporaryFolder();

// A fresh folder under temporaryFolder(), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string mPath;
};

// "<pid>-<n>", a different text at each call and in every process: makes the names of
// system-wide objects (semaphores, files) private to one test.
std::string uniqueSuffix();

// The canonical absolute form of an existing path (realpath); the empty text when there is
// none.
std::string resolvedPath(const std::string& path);
// The st_mode of path, links followed; 0 when it cannot be examined.
mode_t modeOf(const std::string& path);
// The permission bits (with the sticky and set-id bits) of path itself, a link not followed;
// 0 when it cannot be examined.
mode_t permissionsOf(const std::string& path);

// The names in folder other than "." and "..", sorted; none when it cannot be listed.
std::vector<std::string> entriesOf(const std::string& folder);

// Writes text to a file, replacing it; returns false when the file cannot be written.
bool writeFile(const std::string& path, const std::string& text);
// The whole content of a file; an empty string when it cannot be read.
std::string readFile(const std::string& path);

// Starts body in a forked child that ends with body's result as its exit status (without
// running the parent's exit handlers); returns the child's pid, or -1 when fork fails.  With
// a watchdog, the child is ended by SIGALRM after that many seconds, so that a child that
// should have been let through long ago fails its test instead of hanging it.
pid_t startChild(const std::function<int()>& body, unsigned watchdogSeconds = 0);
// Waits for the child pid to end, resuming after signals; returns the raw wait status, or -1
// when there is no such child (also for the -1 of a failed fork).
int waitForChild(pid_t pid);
// Exit status of the child pid once it has ended; -1 when it did not end normally or there
// is no such child.
int waitForExit(pid_t pid);
// Runs body in a forked child (as startChild) and waits for it; returns the raw wait status,
// or -1 when fork fails.
int runInChild(const std::function<int()>& body);
// Exit status of a child that ended normally, -1 otherwise.
int exitStatusOf(int waitStatus);
// Makes this process (a forked child, as root) user id and group id in every way: real,
// effective and saved, with no supplementary groups; true when it did.
bool becomeUser(uid_t id);

// A pipe for one-way signalling between a parent and its forked child.
class Signal {
public:
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void notify();   // writes one byte
    bool wait();     // blocks for one byte; false when the other side closed without writing
private:
    int mFds[2];
};

// A pipe that carries output from a forked child or a started program back to the test.
// Both ends are closed on exec, so that a program gets only the ends mapped (or dup2'ed)
// for it; the ends still open (not -1) are closed on destruction.
struct Pipe {
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeRead();
    void closeWrite();
    // Everything read from the read end until every writer has closed (resuming after
    // signals), or until reading fails.
    std::string readAll();

    int fds[2];
};

}  // namespace veskutil_test

#endif
