// arguments.h - the command line of one veskutil command: options, then operands.
//
// Options stand only in option position, before the first operand; "--" ends them, and so
// does the first argument that is not an option ("-" alone is an operand).  Everything after
// that is an operand as it stands, so a value such as "--help" or "-5" is never taken for an
// option: "veskutil settings set F S K --help" stores the text "--help".
#ifndef VESKUTIL_TOOL_ARGUMENTS_H
#define VESKUTIL_TOOL_ARGUMENTS_H

#include "output.h"

#include <map>
#include <string>
#include <vector>

namespace tool {

// An option a command takes: "--name", "-z", or with a value "--name VALUE" / "--name=VALUE".
struct OptionRule {
    const char* name;
    bool takesValue;
};

// The options found (name -> value, "" for a flag) and the operands after them.
struct CommandLine {
    bool help = false;  // -h or --help in option position
    std::map<std::string, std::string> options;
    Arguments operands;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The option's value; "" when it was not given.
    std::string value(const std::string& name) const;
};

// Splits args into options and operands; an unknown option, or one lacking its value, is a
// UsageError of command.
CommandLine parseCommandLine(const Arguments& args, const std::string& command,
                             const std::vector<OptionRule>& known);

// Fails with a UsageError unless there are least to most operands.
void expectOperands(const CommandLine& line, const std::string& command, size_t least,
                    size_t most);

}  // namespace tool

#endif
