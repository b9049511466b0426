// c_process_daemon.cpp - the library's system log, hookless exit, closing every
// descriptor, and turning the caller into a daemon.
//
// Every message of the library goes through logCritical: the log is opened as "VKU" with
// the process id and the user facility, written at the critical priority and closed right
// after, so a log that the program opened itself is closed by the library's next message.
#include "c_process.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Descriptors closed when the open-file limit is unlimited or unknown.
constexpr unsigned kDefaultDescriptorCount = 1024;

void logCritical(const char* format, va_list arguments);
unsigned descriptorCount();
pid_t forkOrStay(const char* identity);
void ignoreHangUps();
void waitUntilEnded(pid_t child);
void attachStandardDescriptorsToNull();

}  // namespace

extern "C" {

void msg_debug(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logCritical(format, arguments);
    va_end(arguments);
}

// Reports like msg_debug and returns: a caller that means to stop stops by itself.
void err_quit(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logCritical(format, arguments);
    va_end(arguments);
}

// Replacing the process image is what skips exit handlers, static destructors, the
// library's exit hooks and the flushing of buffered output.
void exit_no_hooks(int success)
{
    msg_debug("exiting and supressing hooks: %d", success);
    if (success)
        ::execl("/bin/true", "true", static_cast<char*>(nullptr));
    else
        ::execl("/bin/false", "false", static_cast<char*>(nullptr));
    err_quit("exec failed with error code: %d", errno);
    std::abort();
}

void close_file_descriptors(void)
{
    const unsigned count = descriptorCount();
    if (count == 0)
        return;
    // One call where the system has it; otherwise one close per descriptor.
    if (::close_range(0, count - 1, 0) == 0)
        return;
    for (unsigned fd = 0; fd < count; ++fd)
        ::close(int(fd));
}

// Three processes take part: the caller's process, the session leader (which stays until
// the daemon ends) and the daemon, the only one that returns.  A failed fork is logged and
// the steps go on in the process at hand.
void _daemonize(const char* identity, int leave_std_closed)
{
    msg_debug("%d DAEMONIZE: setting umask 0", int(::getpid()));
    ::umask(0);
    if (forkOrStay(identity) > 0) {
        msg_debug("%d DAEMONIZE: session parent exiting", int(::getpid()));
        exit_no_hooks(0);
    }
    ::setsid();
    msg_debug("%d DAEMONIZE: session new session leader", int(::getpid()));
    ignoreHangUps();
    // Not a session leader, the daemon can never acquire a controlling terminal again.
    const pid_t daemon = forkOrStay(identity);
    if (daemon > 0) {
        msg_debug("%d DAEMONIZE: tty disconnect parent exiting", int(::getpid()));
        close_file_descriptors();
        waitUntilEnded(daemon);
        exit_no_hooks(0);
    }
    msg_debug("%d DAEMONIZE: tty disconnect child", int(::getpid()));
    msg_debug("%d DAEMONIZE: closing file descriptors", int(::getpid()));
    close_file_descriptors();
    if (!leave_std_closed)
        attachStandardDescriptorsToNull();
    ::openlog(identity, LOG_CONS, LOG_DAEMON);
}

}  // extern "C"

namespace {

void logCritical(const char* format, va_list arguments)
{
    ::openlog("VKU", LOG_PID, LOG_USER);
    ::vsyslog(LOG_CRIT, format, arguments);
    ::closelog();
}

// The hard open-file limit; the default count when it is unlimited or cannot be read.
unsigned descriptorCount()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        err_quit("%s: can't get file limit", "close_file_descriptors");
        return kDefaultDescriptorCount;
    }
    if (limit.rlim_max == RLIM_INFINITY)
        return kDefaultDescriptorCount;
    return unsigned(limit.rlim_max);
}

// fork's result, after logging a failure (-1: this process goes on alone).
pid_t forkOrStay(const char* identity)
{
    const pid_t child = ::fork();
    if (child < 0)
        err_quit("%s: can't fork", identity);
    return child;
}

void ignoreHangUps()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (::sigaction(SIGHUP, &action, nullptr) != 0)
        err_quit("%s: can't ignore SIGHUP", "_daemonize");
}

// Collects children until the given one has ended; stops when no child is left to wait for.
void waitUntilEnded(pid_t child)
{
    for (;;) {
        const pid_t ended = ::wait(nullptr);
        if (ended == child || (ended < 0 && errno != EINTR))
            return;
    }
}

// Descriptors 0, 1 and 2 on /dev/null; the daemon ends when they come out otherwise.
void attachStandardDescriptorsToNull()
{
    const int in = ::open("/dev/null", O_RDWR);
    const int out = ::dup(0);
    const int err = ::dup(0);
    if (in == 0 && out == 1 && err == 2)
        return;
    ::syslog(LOG_ERR, "unexpected file descriptors %d %d %d", in, out, err);
    exit_no_hooks(1);
}

}  // namespace
