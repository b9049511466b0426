// commands_environment.cpp - "veskutil locations", "locale" and "version": what the library
// knows of this installation.
#include "arguments.h"
#include "commands.h"

#include "tstr.h"
#include "veskutil.h"
#include "veskutilVersion.h"

#include <cstdlib>

namespace tool {

const char kLocationsUsage[] =
    "usage: veskutil locations [--locale L] [--json]\n"
    "\n"
    "Prints every kind of product folder with its path and where the path came\n"
    "from: the custom environment file named by BRIMVALE_VESK_THINCLIENT_ENV or\n"
    "BRIMVALE_VESK_CUSTOM_ENV, or the built-in default.  --locale chooses the\n"
    "locale of the localized folders (default: none).\n";

// The fallback promised here is the second argument runLocale passes to getVeskInternalLocale, and
// --strict turns it off.
const char kLocaleUsage[] =
    "usage: veskutil locale [--strict] TEXT\n"
    "\n"
    "Prints the internal form of a locale name (de-de gives de_DE).  An unsupported\n"
    "or malformed name gives the default locale en_US, or with --strict an error.\n";

const char kVersionUsage[] =
    "usage: veskutil version [--json]\n"
    "\n"
    "Prints the library's version strings ('veskutil --version' prints the same).\n";

namespace {

// Pairs a folder kind of the library with the name this tool prints for it. Scripts may match on
// the name, in the "kind" member of the JSON or in the first column of the text.
struct FolderKind {
    VeskUtil::VeskFileType type;
    const char* name;
};

// The order here is the order of the output. A kind that is not in this table is not listed, since
// runLocations walks the table and does not ask the library for its kinds.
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
    // getenv gives null for an unset variable, and a std::string must not be built from null,
    // hence the test before the return.
    const char* file = VeskUtil::isThinClient() ? std::getenv("BRIMVALE_VESK_THINCLIENT_ENV")
                                                : std::getenv("BRIMVALE_VESK_CUSTOM_ENV");
    return file ? file : "";
}

// The text followed by blanks up to width characters (bytes; as it is when wider).
std::string padded(const std::string& text, size_t width)
{
    // The test for wider text comes first because width - text.size() is unsigned: 22 - 25 would
    // wrap to a huge count instead of giving -3.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string describeSource(bool custom)
{
    return custom ? "custom environment file" : "default";
}

}  // namespace

// Builds the whole listing in one string and writes it at the end. The JSON form is an object with
// the source, the file and an array of folders; the text form is one row per folder, plus a last
// line naming the environment file when one is in use.
int runLocations(const Arguments& args)
{
    const CommandLine line =
        parseCommandLine(args, "locations", {{"--json", false}, {"--locale", true}});
    if (line.help)
        return printUsage(kLocationsUsage);
    expectOperands(line, "locations", 0, 0);
    const bool json = line.has("--json");
    const TStr locale(line.value("--locale").c_str());

    const bool custom = VeskUtil::hasCustomSettings();
    // Decided once before the loop, so every row of a run names the same source.
    const std::string source = describeSource(custom);
    const std::string file = custom ? customEnvironmentFile() : "";
    std::string out = json ? "{\n  \"source\": " + jsonString(source) + ",\n  \"file\": " +
                                 jsonString(file) + ",\n  \"folders\": [" : "";
    // Goes before each array element. The first gets only the line break and the later ones a
    // comma too, so no comma is left after the last.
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
            // The longest kind, "common-localized-data", has 21 characters, so 22 keeps the
            // columns aligned. A path of more than 40 bytes is printed whole and pushes the source
            // to the right. "(none)" stands for an empty path in this form only; the JSON form
            // keeps the empty string.
            out += padded(kind.name, 22) + " " + padded(path.empty() ? "(none)" : path, 40) +
                   " " + source + "\n";
        }
    }
    if (json)
        out += "\n  ]\n}\n";
    else if (custom)
        out += "custom environment file: " + file + "\n";
    writeResult(out);
    return kExitOk;
}

int runLocale(const Arguments& args)
{
    const CommandLine line = parseCommandLine(args, "locale", {{"--strict", false}});
    if (line.help)
        return printUsage(kLocaleUsage);
    // Tested before expectOperands to give a message of its own, which leaves that call to refuse
    // a second name.
    if (line.operands.empty())
        throw UsageError("locale", "missing the locale name");
    expectOperands(line, "locale", 1, 1);
    const std::string& name = line.operands[0];
    const bool strict = line.has("--strict");
    const TStr internal = VeskUtil::getVeskInternalLocale(TStr(name.c_str()), !strict);
    // With --strict the library is told not to fall back, so the result has to be checked here.
    // The throw comes before writeResult: a refused name leaves standard output empty and ends
    // with status 1.
    if (strict && !VeskUtil::isValidInternalLocale(internal))
        throw Failure(kExitNotFound, "'" + name + "' is not a supported locale; the manual "
                                     "(man veskutil) lists the supported ones");
    writeResult(utf8Text(internal) + "\n");
    return kExitOk;
}

// Serves both "veskutil version" and "veskutil --version", which main passes here with the
// arguments that follow it, so "--version --json" works as well. The text form is three lines, the
// JSON form a single line.
int runVersion(const Arguments& args)
{
    const CommandLine line = parseCommandLine(args, "version", {{"--json", false}});
    if (line.help)
        return printUsage(kVersionUsage);
    expectOperands(line, "version", 0, 0);
    const std::string version = veskUtilVersionString();
    const std::string modifier = veskUtilVersionModifierString();
    const std::string framework = veskUtilFrameworkVersionString();
    if (line.has("--json"))
        writeResult("{\"version\": " + jsonString(version) + ", \"modifier\": " +
                    jsonString(modifier) + ", \"framework\": " + jsonString(framework) + "}\n");
    else
        writeResult("libveskutil " + version + "\nmodifier " + modifier + "\nframework " +
                    framework + "\n");
    return kExitOk;
}

}  // namespace tool
