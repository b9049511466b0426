// log_capture.h - recording what a test executable sends to the system log.
//
// A test executable that uses LogCapture gets its own definitions of openlog, syslog,
// vsyslog and closelog (log_capture.cpp), to which the library's calls resolve.  While a
// LogCapture lives, every call in this process and in the processes forked from it is
// appended as one line to a file of the capture; at other times the calls are dropped, so
// a test never writes to the real system log.  The file is opened and closed for each
// line, so the recording survives processes that close every descriptor.
#ifndef VESKUTIL_LOG_CAPTURE_H
#define VESKUTIL_LOG_CAPTURE_H

#include "test_support.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace veskutil_test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every recorded line, "<pid> <call>", in the order written.  The calls read
    // "openlog <identity> <option> <facility>", "vsyslog <priority> <message>",
    // "syslog <priority> <message>" and "closelog", numbers in decimal.
    std::vector<std::string> lines() const;
    // The lines of one process, without the pid.
    std::vector<std::string> linesOf(pid_t pid) const;
    // Lets processes that switched to user record too (the capture's folder becomes theirs;
    // a root test process still reads it).
    void recordUser(uid_t user);

private:
    TempDir mDir;
};

// The three lines of one library message: opened as "VKU" with LOG_PID (1) and LOG_USER
// (8), written with vsyslog at LOG_CRIT (2), closed.
std::vector<std::string> criticalMessage(const std::string& text);

}  // namespace veskutil_test

#endif
