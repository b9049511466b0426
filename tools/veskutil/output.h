// output.h - how the veskutil tool reports: results on stdout, errors on stderr with an exit
// status (0 done, 1 failed, 2 used wrongly), and JSON for scripts.
#ifndef VESKUTIL_TOOL_OUTPUT_H
#define VESKUTIL_TOOL_OUTPUT_H

#include <stdexcept>
#include <string>
#include <vector>

class TStr;

namespace tool {

enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

using Arguments = std::vector<std::string>;

// Thrown for arguments the command cannot take; reported with a hint to --help, status 2.
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& command, const std::string& message)
        : std::runtime_error(message), mCommand(command) {}
    const std::string& command() const { return mCommand; }

private:
    std::string mCommand;
};

// Thrown when the work itself fails; the message says what went wrong and what to do. An
// empty message reports nothing (an absent key, for scripts).  Status 1.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// When the arguments ask for help (-h or --help anywhere), prints usage on stdout and
// returns true; otherwise prints nothing and returns false.
bool printedHelp(const Arguments& args, const char* usage);
// Removes a flag such as "--json" from args; true when it was there.
bool takeFlag(Arguments& args, const std::string& flag);
// Removes "--name VALUE" (or "--name=VALUE") from args; empty when absent.
std::string takeOption(Arguments& args, const std::string& command, const std::string& name);
// Refuses options that no command took (anything left that starts with "-").
void refuseUnknownOptions(const Arguments& args, const std::string& command);

// The value's UTF-8 text; empty for a value without text.
std::string utf8Text(const TStr& value);
// The text as a JSON string literal, quotes included.
std::string jsonString(const std::string& text);

}  // namespace tool

#endif
