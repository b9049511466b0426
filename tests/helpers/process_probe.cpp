// process_probe - a child program for the process tests.
//
//   process_probe argv                  writes every argv entry, each ending in a zero byte, to 1
//   process_probe write FD TEXT ...     writes each TEXT to its descriptor FD
//   process_probe exit CODE             ends with exit status CODE
//   process_probe block [CODE]          reads descriptor 0 until it ends, then ends with
//                                       exit status CODE (default 0)
//   process_probe state REPORT RELEASE  writes "key=value" lines about its process state to
//                                       the file REPORT (a FIFO), then waits until the file
//                                       RELEASE (a FIFO) has been opened and closed by a writer
//
// The state lines: pid, ppid, sid, pgid; tty (1 when /dev/tty opens: a controlling terminal);
// umask; sighup ("ignored" or "default"); fd0 to fd9 ("null" for /dev/null, "closed", "other").
// They are taken before REPORT is opened, so the report's own descriptor does not count.
// Any other use ends with exit status 100.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

int printArguments(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (!writeAll(1, argv[i], std::strlen(argv[i]) + 1))
            return 1;
    }
    return 0;
}

int writeToDescriptors(int count, char** pairs)
{
    if (count % 2 != 0)
        return 100;
    for (int i = 0; i < count; i += 2) {
        if (!writeAll(std::atoi(pairs[i]), pairs[i + 1], std::strlen(pairs[i + 1])))
            return 1;
    }
    return 0;
}

int blockUntilInputEnds(int code)
{
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return code;
}

std::string descriptorState(int fd)
{
    struct stat fdStat;
    if (::fstat(fd, &fdStat) != 0)
        return "closed";
    struct stat nullStat;
    if (::stat("/dev/null", &nullStat) == 0 && fdStat.st_rdev == nullStat.st_rdev &&
        S_ISCHR(fdStat.st_mode))
        return "null";
    return "other";
}

std::string stateReport()
{
    std::string report;
    auto line = [&report](const std::string& key, const std::string& value) {
        report += key + "=" + value + "\n";
    };
    for (int fd = 0; fd < 10; ++fd)
        line("fd" + std::to_string(fd), descriptorState(fd));
    line("pid", std::to_string(::getpid()));
    line("ppid", std::to_string(::getppid()));
    line("sid", std::to_string(::getsid(0)));
    line("pgid", std::to_string(::getpgid(0)));
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    line("tty", tty >= 0 ? "1" : "0");
    if (tty >= 0)
        ::close(tty);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    line("umask", std::to_string(mask));
    struct sigaction hangUp;
    ::sigaction(SIGHUP, nullptr, &hangUp);
    line("sighup", hangUp.sa_handler == SIG_IGN ? "ignored" : "default");
    return report;
}

int reportStateAndWait(const char* reportPath, const char* releasePath)
{
    const std::string report = stateReport();
    const int out = ::open(reportPath, O_WRONLY);
    if (out < 0 || !writeAll(out, report.data(), report.size()))
        return 1;
    ::close(out);
    const int release = ::open(releasePath, O_RDONLY);
    if (release < 0)
        return 1;
    char byte;
    while (::read(release, &byte, 1) > 0) {
    }
    ::close(release);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "argv")
        return printArguments(argc, argv);
    if (command == "write")
        return writeToDescriptors(argc - 2, argv + 2);
    if (command == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (command == "block" && argc <= 3)
        return blockUntilInputEnds(argc == 3 ? std::atoi(argv[2]) : 0);
    if (command == "state" && argc == 4)
        return reportStateAndWait(argv[2], argv[3]);
    return 100;
}
