// commands_environment.cpp - "veskutil locations", "locale" and "version": what the library
// knows of this installation.
#include "commands.h"

#include "tstr.h"
#include "veskutil.h"
#include "veskutilVersion.h"

#include <cstdio>
#include <cstdlib>

namespace tool {

namespace {

const char kLocationsUsage[] =
    "usage: veskutil locations [--locale L] [--json]\n"
    "\n"
    "Prints every kind of product folder with its path and where the path came\n"
    "from: the custom environment file named by BRIMVALE_VESK_THINCLIENT_ENV or\n"
    "BRIMVALE_VESK_CUSTOM_ENV, or the built-in default.  --locale chooses the\n"
    "locale of the localized folders (default: none).\n";

const char kLocaleUsage[] =
    "usage: veskutil locale TEXT [--strict]\n"
    "\n"
    "Prints the internal form of a locale name (de-de gives de_DE).  An unsupported\n"
    "or malformed name gives the default locale en_US, or with --strict an error.\n";

const char kVersionUsage[] =
    "usage: veskutil version [--json]\n"
    "\n"
    "Prints the library's version strings.\n";

struct FolderKind {
    VeskUtil::VeskFileType type;
    const char* name;
};

const FolderKind kFolderKinds[] = {
    {VeskUtil::kCommonBinLocation, "common-bin"},
    {VeskUtil::kCommonLibLocation, "common-lib"},
    {VeskUtil::kCommonLocalizedDataLocation, "common-localized-data"},
    {VeskUtil::kCommonDataLocation, "common-data"},
    {VeskUtil::kLogFileLocation, "log-file"},
    {VeskUtil::kErrorTableLocation, "error-table"},
    {VeskUtil::kASRFileLocation, "asr-file"},
    {VeskUtil::kPITFileLocation, "pit-file"},
    {VeskUtil::kCascadeFileLocation, "cascade-file"},
    {VeskUtil::kWebDepotFileLocation, "webdepot-file"},
    {VeskUtil::kUserSettingsFileLocation, "user-settings-file"},
};

// The custom environment file in use, or empty: the thin-client variable wins.
std::string customEnvironmentFile()
{
    const char* file = VeskUtil::isThinClient() ? std::getenv("BRIMVALE_VESK_THINCLIENT_ENV")
                                                : std::getenv("BRIMVALE_VESK_CUSTOM_ENV");
    return file ? file : "";
}

std::string describeSource(bool custom)
{
    return custom ? "custom environment file" : "default";
}

}  // namespace

int runLocations(Arguments args)
{
    if (printedHelp(args, kLocationsUsage))
        return kExitOk;
    const bool json = takeFlag(args, "--json");
    const TStr locale(takeOption(args, "locations", "--locale").c_str());
    refuseUnknownOptions(args, "locations");
    if (!args.empty())
        throw UsageError("locations", "unexpected argument '" + args.front() + "'");

    const bool custom = VeskUtil::hasCustomSettings();
    const std::string source = describeSource(custom);
    const std::string file = custom ? customEnvironmentFile() : "";
    std::string out = json ? "{\n  \"source\": " + jsonString(source) + ",\n  \"file\": " +
                                 jsonString(file) + ",\n  \"folders\": [" : "";
    const char* separator = "\n    ";
    for (const FolderKind& kind : kFolderKinds) {
        const std::string key = utf8Text(VeskUtil::getVeskCustEnvFileTypeKey(kind.type));
        const std::string path = utf8Text(VeskUtil::getVeskFileLocation(kind.type, locale));
        if (json) {
            out += separator;
            out += "{\"kind\": " + jsonString(kind.name) + ", \"key\": " + jsonString(key) +
                   ", \"path\": " + jsonString(path) + "}";
            separator = ",\n    ";
        } else {
            char line[1024];
            std::snprintf(line, sizeof line, "%-22s %-40s %s\n", kind.name,
                          path.empty() ? "(none)" : path.c_str(), source.c_str());
            out += line;
        }
    }
    if (json)
        out += "\n  ]\n}\n";
    else if (custom)
        out += "custom environment file: " + file + "\n";
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

int runLocale(Arguments args)
{
    if (printedHelp(args, kLocaleUsage))
        return kExitOk;
    const bool strict = takeFlag(args, "--strict");
    if (args.size() != 1)
        throw UsageError("locale", args.empty() ? "missing the locale name" : "too many arguments");
    const TStr internal = VeskUtil::getVeskInternalLocale(TStr(args[0].c_str()), !strict);
    if (strict && !VeskUtil::isValidInternalLocale(internal))
        throw Failure("'" + args[0] + "' is not a supported locale; the manual (docs/tool.md) "
                      "lists the supported ones");
    std::printf("%s\n", utf8Text(internal).c_str());
    return kExitOk;
}

int runVersion(Arguments args)
{
    if (printedHelp(args, kVersionUsage))
        return kExitOk;
    const bool json = takeFlag(args, "--json");
    refuseUnknownOptions(args, "version");
    if (!args.empty())
        throw UsageError("version", "unexpected argument '" + args.front() + "'");
    const std::string version = veskUtilVersionString();
    const std::string modifier = veskUtilVersionModifierString();
    const std::string framework = veskUtilFrameworkVersionString();
    if (json)
        std::printf("{\"version\": %s, \"modifier\": %s, \"framework\": %s}\n",
                    jsonString(version).c_str(), jsonString(modifier).c_str(),
                    jsonString(framework).c_str());
    else
        std::printf("libveskutil %s\nmodifier %s\nframework %s\n", version.c_str(),
                    modifier.c_str(), framework.c_str());
    return kExitOk;
}

}  // namespace tool
