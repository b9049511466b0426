// main.cpp - the veskutil command-line tool: settings files, the product's folders, locales
// and the library's version, for installers, administrators and support.
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

namespace {

const char kUsage[] =
    "usage: veskutil COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  settings get|set|remove|list FILE ...   read and change a settings file\n"
    "  locations [--locale L] [--json]         where the product's folders are\n"
    "  locale TEXT [--strict]                  the internal form of a locale name\n"
    "  version [--json]                        the library's version strings\n"
    "\n"
    "Run 'veskutil COMMAND --help' for the arguments of a command.\n";

using Command = int (*)(tool::Arguments);

const std::map<std::string, Command>& commands()
{
    static const std::map<std::string, Command> table = {
        {"settings", tool::runSettings},
        {"locations", tool::runLocations},
        {"locale", tool::runLocale},
        {"version", tool::runVersion},
    };
    return table;
}

int reportUsageError(const tool::UsageError& error)
{
    std::fprintf(stderr, "veskutil %s: %s\n", error.command().c_str(), error.what());
    std::fprintf(stderr, "Try 'veskutil %s --help'.\n", error.command().c_str());
    return tool::kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return tool::kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        std::fputs(kUsage, stdout);
        return tool::kExitOk;
    }
    auto command = commands().find(name);
    if (command == commands().end()) {
        std::fprintf(stderr, "veskutil: unknown command '%s'\n\n%s", name.c_str(), kUsage);
        return tool::kExitUsage;
    }
    try {
        return command->second(tool::Arguments(argv + 2, argv + argc));
    } catch (const tool::UsageError& error) {
        return reportUsageError(error);
    } catch (const tool::Failure& error) {
        if (*error.what() != '\0')
            std::fprintf(stderr, "veskutil %s: %s\n", name.c_str(), error.what());
        return tool::kExitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veskutil %s: %s\n", name.c_str(), error.what());
        return tool::kExitFailure;
    }
}
