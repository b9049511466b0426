// log_capture.cpp - the system-log calls of test executables that use LogCapture.
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <syslog.h>
#include <unistd.h>

namespace veskutil_test {

namespace {

// The capture file while a LogCapture lives, else empty.  Forked children inherit it.
std::string gCaptureFile;

// Does nothing unless a capture lives. Failures are at most reported on stderr, so the code that
// logs never notices the recording.
void record(const std::string& call)
{
    if (gCaptureFile.empty())
        return;
    // The line is built whole and written with one O_APPEND write, so that lines of several
    // processes follow one another instead of mixing.
    const std::string line = std::to_string(::getpid()) + " " + call + "\n";
    const int fd = ::open(gCaptureFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        std::fputs("log capture: short write\n", stderr);
    ::close(fd);
}

std::string formatted(const char* format, va_list arguments)
{
    // vsnprintf ends the text within the buffer, so a message longer than 4095 bytes is recorded
    // cut short.
    char message[4096];
    std::vsnprintf(message, sizeof message, format, arguments);
    return message;
}

}  // namespace

LogCapture::LogCapture()
{
    // Only the name is set here; the file appears with the first recorded call. The name is one
    // global, so captures must not overlap: a second would redirect the first, and the end of
    // either stops recording.
    gCaptureFile = mDir.file("log");
}

LogCapture::~LogCapture()
{
    // Runs before mDir is destroyed, so no later call tries to record into the removed folder.
    gCaptureFile.clear();
}

void LogCapture::recordUser(uid_t user)
{
    // A group of -1 leaves the group as it is. The folder comes from mkdtemp with mode 0700, so a
    // process without root's rights can create the log in it only as its owner.
    if (::chown(mDir.path().c_str(), user, static_cast<gid_t>(-1)) != 0)
        std::fputs("log capture: the folder cannot be given to the user\n", stderr);
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> result;
    // When nothing was logged there is no file; readFile then gives an empty text and the result
    // has no lines.
    std::istringstream in(readFile(mDir.file("log")));
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> LogCapture::linesOf(pid_t pid) const
{
    // The space belongs to the prefix: without it pid 12 would also match the lines of pid 123.
    const std::string prefix = std::to_string(pid) + " ";
    std::vector<std::string> result;
    for (const std::string& line : lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            result.push_back(line.substr(prefix.size()));
    }
    return result;
}

// The lines carry no pid, so they compare with linesOf(), not with lines().
std::vector<std::string> criticalMessage(const std::string& text)
{
    return {"openlog VKU 1 8", "vsyslog 2 " + text, "closelog"};
}

}  // namespace veskutil_test

extern "C" {

void openlog(const char* identity, int option, int facility)
{
    veskutil_test::record("openlog " + std::string(identity ? identity : "(null)") + " " +
                          std::to_string(option) + " " + std::to_string(facility));
}

void closelog(void)
{
    veskutil_test::record("closelog");
}

void vsyslog(int priority, const char* format, va_list arguments)
{
    veskutil_test::record("vsyslog " + std::to_string(priority) + " " +
                          veskutil_test::formatted(format, arguments));
}

void syslog(int priority, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Formatted here rather than passed on to vsyslog, so that the record shows which of the two
    // functions was called.
    const std::string message = veskutil_test::formatted(format, arguments);
    va_end(arguments);
    veskutil_test::record("syslog " + std::to_string(priority) + " " + message);
}

}  // extern "C"
