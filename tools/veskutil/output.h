// output.h - how the veskutil tool reports: results on standard output, errors on standard
// error, an exit status per class of failure, and the text forms of results (JSON, lines).
//
// Standard output carries results only.  The library prints some diagnostics on its own
// standard output (the custom environment's unset variables, lock traces); while the tool
// runs, descriptor 1 is standard error, and results go to the original standard output
// through writeResult.  A result that could not be written fails the run (checked when the
// results are finished), so a script never takes a cut-short result for a whole one.
#ifndef VESKUTIL_TOOL_OUTPUT_H
#define VESKUTIL_TOOL_OUTPUT_H

#include <stdexcept>
#include <string>
#include <vector>

class TStr;

namespace tool {

// The exit status of every command; the manual lists them.
enum ExitStatus {
    kExitOk = 0,
    kExitNotFound = 1,     // no such file, section, key or locale
    kExitUsage = 2,        // called wrongly, or input refused
    kExitDamaged = 3,      // the settings file is not a readable settings document
    kExitCannotRead = 4,   // a file or standard input could not be read
    kExitCannotWrite = 5,  // a file or standard output could not be written
};

using Arguments = std::vector<std::string>;

// Thrown for arguments the command cannot take; reported with a hint to its help, status 2.
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& command, const std::string& message)
        : std::runtime_error(message), mCommand(command) {}
    const std::string& command() const { return mCommand; }

private:
    std::string mCommand;
};

// Thrown when the work fails; the message says what went wrong and what to do, and an empty
// one reports nothing (an absent key, for scripts).
class Failure : public std::runtime_error {
public:
    Failure(ExitStatus status, const std::string& message)
        : std::runtime_error(message), mStatus(status) {}
    ExitStatus status() const { return mStatus; }

private:
    ExitStatus mStatus;
};

// Keeps standard output for results and sends descriptor 1 to standard error.  Called once,
// before anything is printed.
void takeStandardOutput();
// Appends bytes to the results.
void writeResult(const std::string& bytes);
// Writes a usage text as the result; kExitOk.
int printUsage(const char* usage);
// Flushes and closes the results; when writing them failed, says so on standard error and
// turns a successful status into kExitCannotWrite.  Returns the status to exit with.
int finishResults(int status);

// The system's description of the error number, and what to do about it where that is
// plain ("" otherwise), as one sentence for a message.
std::string describeError(int error);

// The text as a JSON string literal, quotes included: always valid UTF-8, each byte that is
// not part of a character XML can hold written as U+FFFD, controls as escapes.
std::string jsonString(const std::string& text);
// The text on one line: backslash, line feed and carriage return as \\, \n and \r, and
// "=" as \= when it is a key.
std::string lineText(const std::string& text, bool isKey);
// The value's UTF-8 text; empty for a value without text.
std::string utf8Text(const TStr& value);

}  // namespace tool

#endif
