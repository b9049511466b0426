// VeskSettings_lock_record.cpp - the record a holder of a lock file writes into it, and
// the proof that its writer is dead.
//
// A process writes its record into the lock file before it waits for the semaphores the
// lock file guards, marks each one held once it has it, and clears the record only after it
// has given them all back.  So a process that gets the lock file and finds a record there
// knows that the writer left without finishing the protocol: it died, or it is alive and
// failed to empty the file after giving everything back.  The writer is alive while a
// process with its pid and its start time runs in the same boot and pid namespace; the
// record also names the semaphores' folder (/dev/shm), so a record written on another
// machine, or where other semaphores live, is no proof about ours.
//
//     veskutil settings lock 1
//     pid <pid> start <start time in clock ticks since boot>
//     space <boot id> <device and inode of /dev/shm> <inode of the pid namespace>
//     <W or H> <length of name> <name>      one line per semaphore: waiting or held
#include "VeskSettings_lock_steps_private.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskutil_settings {

namespace {

const char* const kRecordHeader = "veskutil settings lock 1\n";
const size_t kStatTokenOfState = 0;  // counted from the first token after the name
const size_t kStatTokenOfStartTime = 19;

// Reads a small file from /proc or /sys whole; the empty text when it cannot be read.
std::string smallFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char buffer[1024];
    ssize_t got;
    do
        got = ::read(fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

struct ProcessState {
    bool running;              // exists and is not a zombie
    unsigned long long start;  // start time, clock ticks after boot
};

// The state and start time of process pid, from /proc/<pid>/stat: the fields after the
// command name, which ends at the last ")".
ProcessState stateOf(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const std::string stat = smallFile(path);
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return {false, 0};
    std::vector<std::string> tokens;
    size_t at = nameEnd + 1;
    while (tokens.size() <= kStatTokenOfStartTime) {
        at = stat.find_first_not_of(' ', at);
        if (at == std::string::npos)
            return {false, 0};
        const size_t end = std::min(stat.find(' ', at), stat.size());
        tokens.push_back(stat.substr(at, end - at));
        at = end;
    }
    const char state = tokens[kStatTokenOfState][0];
    return {state != 'Z' && state != 'X',
            std::strtoull(tokens[kStatTokenOfStartTime].c_str(), nullptr, 10)};
}

// "<boot id> <dev>:<ino> <pid namespace inode>": where this process's semaphores live and
// whose pids it sees.
std::string spaceOfThisProcess()
{
    std::string boot = smallFile("/proc/sys/kernel/random/boot_id");
    boot.erase(boot.find_last_not_of("\n ") + 1);
    struct stat shm = {};
    struct stat pids = {};
    ::stat("/dev/shm", &shm);
    ::stat("/proc/self/ns/pid", &pids);
    char text[160];
    std::snprintf(text, sizeof text, "%s %llu:%llu %llu", boot.c_str(),
                  static_cast<unsigned long long>(shm.st_dev),
                  static_cast<unsigned long long>(shm.st_ino),
                  static_cast<unsigned long long>(pids.st_ino));
    return text;
}

// The header of this process's records, made once per process: a forked child forgets the
// parent's (pthread_atfork), so no call needs to ask for its pid.  Plain storage without a
// destructor, so a save while the library unloads finds it.
bool gHeaderMade = false;
char gHeader[256];

void forgetHeader()
{
    gHeaderMade = false;
}

const char* headerOfThisProcess()
{
    static const bool sForgottenInChildren = ::pthread_atfork(nullptr, nullptr, forgetHeader) == 0;
    if (!gHeaderMade || !sForgottenInChildren) {
        const pid_t pid = ::getpid();
        std::snprintf(gHeader, sizeof gHeader, "%spid %ld start %llu\nspace %s\n", kRecordHeader,
                      static_cast<long>(pid), stateOf(pid).start, spaceOfThisProcess().c_str());
        gHeaderMade = true;
    }
    return gHeader;
}

// The line of record that begins with prefix, without the prefix and line end; false when
// there is none.
bool lineAfter(const std::string& record, const std::string& prefix, std::string& rest)
{
    size_t at = 0;
    while (at < record.size()) {
        const size_t end = std::min(record.find('\n', at), record.size());
        if (record.compare(at, prefix.size(), prefix) == 0) {
            rest = record.substr(at + prefix.size(), end - at - prefix.size());
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The state letter of name in the record's semaphore lines; 0 when it is not listed.
char stateLetterOf(const std::string& record, const std::string& name)
{
    const std::string tail = " " + std::to_string(name.size()) + " " + name + "\n";
    for (const char letter : {'H', 'W'}) {
        if (record.find("\n" + std::string(1, letter) + tail) != std::string::npos)
            return letter;
    }
    return 0;
}

// True when the record's writer, which ran where this process runs, no longer runs.
bool writerIsGone(const std::string& record)
{
    std::string identity;
    long pid = 0;
    unsigned long long start = 0;
    if (!lineAfter(record, "pid ", identity) ||
        std::sscanf(identity.c_str(), "%ld start %llu", &pid, &start) != 2 || pid <= 0)
        return false;
    const ProcessState writer = stateOf(pid);
    return !writer.running || writer.start != start;
}

}  // namespace

std::string recordOfThisProcess(const std::vector<std::string>& names)
{
    std::string record = headerOfThisProcess();
    for (const std::string& name : names)
        record += "W " + std::to_string(name.size()) + " " + name + "\n";
    return record;
}

void markHeldInRecord(std::string& record, const std::string& name)
{
    const size_t line = record.find("\nW " + std::to_string(name.size()) + " " + name + "\n");
    if (line != std::string::npos)
        record[line + 1] = 'H';
}

LeftBy whatRecordSays(const std::string& record, const std::string& name)
{
    if (record.compare(0, std::strlen(kRecordHeader), kRecordHeader) != 0)
        return LeftBy::kNobody;
    std::string space;
    std::string ownSpace;
    if (!lineAfter(record, "space ", space) ||
        !lineAfter(headerOfThisProcess(), "space ", ownSpace) || space != ownSpace)
        return LeftBy::kNobody;
    const char letter = stateLetterOf(record, name);
    if (letter == 0 || !writerIsGone(record))
        return LeftBy::kNobody;
    return letter == 'H' ? LeftBy::kDeadHolder : LeftBy::kDeadWaiter;
}

}  // namespace veskutil_settings
