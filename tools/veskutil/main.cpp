// main.cpp - the veskutil command-line tool: settings files, the product's folders, locales
// and the library's version, for installers, administrators, support and their scripts.
#include "arguments.h"
#include "commands.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: veskutil COMMAND [ARGUMENTS]\n"
    "       veskutil help [COMMAND]\n"
    "       veskutil --version\n"
    "\n"
    "Commands:\n"
    "  settings get|set|remove|list ... FILE ...   read and change a settings file\n"
    "  locations [--locale L] [--json]             where the product's folders are\n"
    "  locale [--strict] TEXT                      the internal form of a locale name\n"
    "  version [--json]                            the library's version strings\n"
    "\n"
    "Run 'veskutil help COMMAND' for the arguments of a command, 'man veskutil' for\n"
    "the manual (exit statuses, examples).\n";

// One command: the word typed, the function that receives the arguments after that word, and the
// text "help" prints for it.
struct Command {
    const char* name;
    int (*run)(const tool::Arguments&);
    const char* usage;
};

// Used both to run a command and to find its help, so an entry here gives it both. The summary in
// kUsage is separate text and has to be changed along with it.
const Command kCommands[] = {
    {"settings", tool::runSettings, tool::kSettingsUsage},
    {"locations", tool::runLocations, tool::kLocationsUsage},
    {"locale", tool::runLocale, tool::kLocaleUsage},
    {"version", tool::runVersion, tool::kVersionUsage},
};

// The command of that name; null when there is none.
const Command* findCommand(const std::string& name)
{
    for (const Command& command : kCommands) {
        // Compares the whole name, case included; a shortened command is not found.
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// "help [COMMAND]": the general usage, or that command's.
int runHelp(const tool::Arguments& args)
{
    const tool::CommandLine line = tool::parseCommandLine(args, "help", {});
    tool::expectOperands(line, "help", 0, 1);
    if (line.operands.empty())
        return tool::printUsage(kUsage);
    const Command* command = findCommand(line.operands[0]);
    if (!command)
        throw tool::UsageError("help", "unknown command '" + line.operands[0] + "'");
    return tool::printUsage(command->usage);
}

// Words that main handles itself are tried before the table. The status returned is not yet final,
// as finishResults may still change it.
int runCommandLine(const tool::Arguments& args)
{
    // A call without arguments is an error: the usage goes to standard error with status 2, while
    // --help writes it as a result with status 0. Returning here also keeps front() and begin() +
    // 1 below from being used on an empty list.
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return tool::kExitUsage;
    }
    const std::string& name = args.front();
    const tool::Arguments rest(args.begin() + 1, args.end());
    if (name == "-h" || name == "--help")
        return tool::printUsage(kUsage);
    if (name == "--version")
        return tool::runVersion(rest);
    if (name == "help")
        return runHelp(rest);
    const Command* command = findCommand(name);
    // The empty command name gives the plain "veskutil:" prefix and a hint to --help, as there is
    // no command whose help could be named.
    if (!command)
        throw tool::UsageError("", "unknown command '" + name + "'");
    return command->run(rest);
}

// "veskutil settings: ..." for a command's message, "veskutil: ..." otherwise.
std::string prefixOf(const std::string& command)
{
    return command.empty() ? "veskutil" : "veskutil " + command;
}

// The message and where to look: the command's usage, or the general one.
int reportUsageError(const tool::UsageError& error)
{
    const std::string& command = error.command();
    // "help" has no entry in kCommands, so "veskutil help help" would itself fail; its errors lead
    // to --help instead.
    const bool general = command.empty() || command == "help";
    std::fprintf(stderr, "%s: %s\n", prefixOf(command).c_str(), error.what());
    // The temporary string behind c_str() lives until the end of the whole call, so fprintf may
    // still read it.
    std::fprintf(stderr, "Try 'veskutil %s'.\n",
                 general ? "--help" : ("help " + command).c_str());
    return tool::kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before all other work, so that anything the library prints goes to standard error and
    // not among the results.
    tool::takeStandardOutput();
    const tool::Arguments args(argv + 1, argv + argc);
    int status;
    try {
        status = runCommandLine(args);
    } catch (const tool::UsageError& error) {
        status = reportUsageError(error);
    } catch (const tool::Failure& error) {
        // An empty message is the quiet "not found" of "settings get". args has a first element
        // here, because a call without arguments returns before any command can throw.
        if (*error.what() != '\0')
            std::fprintf(stderr, "%s: %s\n", prefixOf(args.front()).c_str(), error.what());
        status = error.status();
    }
    // Reached after success and after both kinds of error, since buffered results may meet their
    // first write error only when they are flushed here.
    return tool::finishResults(status);
}
