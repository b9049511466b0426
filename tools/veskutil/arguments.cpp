// arguments.cpp - options in option position, then operands.
#include "arguments.h"

#include <algorithm>

namespace tool {

namespace {

bool isOption(const std::string& arg)
{
    // "-5" passes this test too, so as a first operand it needs "--" before it.
    return arg.size() > 1 && arg[0] == '-';
}

const OptionRule* findOption(const std::vector<OptionRule>& known, const std::string& name)
{
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](const OptionRule& rule) { return name == rule.name; });
    // The pointer refers into the caller's vector and is valid only as long as that is.
    return found == known.end() ? nullptr : &*found;
}

}  // namespace

std::string CommandLine::value(const std::string& name) const
{
    const auto found = options.find(name);
    return found == options.end() ? std::string() : found->second;
}

CommandLine parseCommandLine(const Arguments& args, const std::string& command,
                             const std::vector<OptionRule>& known)
{
    CommandLine line;
    auto arg = args.begin();
    for (; arg != args.end() && isOption(*arg); ++arg) {
        if (*arg == "--") {
            // The break skips the loop's own increment, so step past "--" here or it would become
            // the first operand.
            ++arg;
            break;
        }
        if (*arg == "-h" || *arg == "--help") {
            line.help = true;
            continue;
        }
        const std::string::size_type equals = arg->find('=');
        // Without '=' the position is npos and the whole argument is the name; "--name=a=b" splits
        // at the first '=' into "--name" and "a=b".
        const std::string name = arg->substr(0, equals);
        const OptionRule* rule = findOption(known, name);
        if (!rule || (!rule->takesValue && equals != std::string::npos))
            throw UsageError(command, "unknown option " + *arg);
        std::string value;
        if (rule->takesValue && equals != std::string::npos) {
            value = arg->substr(equals + 1);
        } else if (rule->takesValue) {
            // The next argument is taken whatever it looks like, so "--name --help" stores
            // "--help" as the value.
            if (++arg == args.end())
                throw UsageError(command, name + " needs a value");
            value = *arg;
        }
        // A repeated option keeps its last value.
        line.options[name] = value;
    }
    line.operands.assign(arg, args.end());
    return line;
}

void expectOperands(const CommandLine& line, const std::string& command, size_t least,
                    size_t most)
{
    if (line.operands.size() < least)
        throw UsageError(command, "missing arguments");
    if (line.operands.size() <= most)
        return;
    // More than most operands exist here, so this index is valid: with most 2 and operands a b c,
    // it names c.
    const std::string& extra = line.operands[most];
    throw UsageError(command, "too many arguments ('" + extra + "' and after)" +
                                  (isOption(extra) ? "; options go before the operands" : ""));
}

}  // namespace tool
