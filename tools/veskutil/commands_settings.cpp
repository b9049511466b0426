// commands_settings.cpp - "veskutil settings": reads and changes a settings file through
// VeskSettings (settings_access.h), one action per call.
#include "arguments.h"
#include "commands.h"
#include "settings_access.h"

#include "VeskSettings.h"
#include "tstr.h"

#include <cstdio>
#include <cstring>
#include <utility>


namespace tool {

const char kSettingsUsage[] =
    "usage: veskutil settings get FILE SECTION KEY\n"
    "       veskutil settings set [--strip-newline] FILE SECTION KEY VALUE|-\n"
    "       veskutil settings set --stdin [--strip-newline] FILE SECTION KEY\n"
    "       veskutil settings remove FILE SECTION [KEY]\n"
    "       veskutil settings list [--json | -z] [--names] FILE [SECTION]\n"
    "\n"
    "FILE is a path, or a bare file name in the per-user settings folder (see\n"
    "'veskutil locations').  Options go before FILE; '--' ends them, and what\n"
    "follows them is taken as it stands, '-h' too.\n"
    "\n"
    "  get     prints the value; status 1 and no output when the key is absent\n"
    "  set     records the value and saves at once; VALUE '-' or --stdin reads it\n"
    "          whole from standard input, --strip-newline drops one final line feed\n"
    "  remove  removes the key, or without KEY the whole section, and saves\n"
    "  list    prints '[SECTION]' and 'key=value' lines (backslash, line feed,\n"
    "          carriage return and '=' in keys escaped with '\\'); --json prints\n"
    "          a JSON object, -z each section, key and value followed by a NUL\n"
    "          byte; --names prints the section names, or the keys of SECTION\n"
    "\n"
    "Saving keeps other programs' changes to the file.  Exit status: 0 done,\n"
    "1 not found, 2 usage or refused input, 3 damaged file, 4 cannot read,\n"
    "5 cannot write.\n";

namespace {

// Both parses and the usage errors raised in this file use this name, whatever the action, so
// messages begin "veskutil settings:" and the hint leads to "veskutil help settings".
const char kCommand[] = "settings";

// An action: its options, how many operands it takes and what it does with them.
struct Action {
    const char* name;
    std::vector<OptionRule> options;
    // Both bounds are inclusive and leave out the action's own name: "get FILE SECTION KEY" counts
    // as 3.
    size_t leastOperands;
    size_t mostOperands;
    // Called after the operand count has been checked, so a handler may index up to leastOperands
    // without a test and must look at the size before it uses an optional operand.
    int (*run)(const CommandLine& line);
};

// Section names and keys are non-empty.
void requireName(const char* what, const std::string& name)
{
    // A UsageError makes main add the hint to the help. The checks below throw Failure with
    // kExitUsage instead: the same status 2, but the message alone, as the command line has the
    // right form and only its content is refused.
    if (name.empty())
        throw UsageError(kCommand, std::string(what) + " must not be empty");
}

// Section names and keys may not hold "/", which separates them inside the store.
void refuseSlash(const char* what, const std::string& name)
{
    if (name.find('/') != std::string::npos)
        throw Failure(kExitUsage, std::string(what) + " '" + name + "' must not contain '/'");
}

// Refuses text the store would not record, saying where it goes wrong.
void refuseTextXmlCannotHold(const char* what, const std::string& text)
{
    // The result is the offset of the first byte that cannot be stored, or negative when the whole
    // text can.
    const long bad = VeskSettings::firstByteXmlCannotHold(text.data(), long(text.size()));
    if (bad < 0)
        return;
    char where[64];
    // The cast keeps a byte from 0x80 up at two hex digits. Where char is signed, 0xff would
    // otherwise be widened to a negative int and print as 0xffffffff.
    std::snprintf(where, sizeof where, " at byte offset %ld (0x%02x)", bad,
                  static_cast<unsigned char>(text[size_t(bad)]));
    throw Failure(kExitUsage, std::string(what) + " holds text that an XML settings file cannot "
                              "hold" + where + ": give UTF-8 text without control characters "
                              "other than tab, line feed and carriage return; nothing was saved");
}

// Everything on standard input, as bytes.
std::string readStandardInput()
{
    std::string text;
    // readAll goes on until the end of input and retries interrupted reads, so a value that
    // arrives through a pipe in several pieces is complete here.
    const int error = readAll(0, text);
    if (error != 0)
        throw Failure(kExitCannotRead, "could not read the value from standard input: " +
                                           std::string(std::strerror(error)));
    return text;
}

// The value of "set": its operand, or standard input for "-" and --stdin.
std::string valueToSet(const CommandLine& line)
{
    // Four operands are FILE SECTION KEY VALUE, three lack the VALUE. A lone "-" as VALUE
    // therefore cannot mean itself; to store a dash, send it on standard input.
    const bool fromStdin =
        line.has("--stdin") || (line.operands.size() == 4 && line.operands[3] == "-");
    // The three refusals come before standard input is read, so a wrong call does not first wait
    // for input. They cover a value given twice, a value not given at all, and --strip-newline
    // with a value from the command line.
    if (line.has("--stdin") && line.operands.size() == 4)
        throw UsageError(kCommand, "--stdin reads the value: give no VALUE");
    if (!line.has("--stdin") && line.operands.size() == 3)
        throw UsageError(kCommand, "missing the value (give VALUE, or '-' to read it from "
                                   "standard input)");
    if (line.has("--strip-newline") && !fromStdin)
        throw UsageError(kCommand, "--strip-newline applies to a value read from standard input");
    // Exactly four operands are left at this point: the table allows three or four, and three
    // without --stdin was refused above.
    if (!fromStdin)
        return line.operands[3];
    std::string value = readStandardInput();
    // Drops one line feed at most: "a\n\n" becomes "a\n", and "a\r\n" keeps its carriage return.
    // Input of a single line feed becomes empty, which setValue then refuses.
    if (line.has("--strip-newline") && !value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// Writes the value as it is stored, without the escapes of "list", and adds one line feed. A value
// that itself ends in a line feed is thus followed by two.
int getValue(const CommandLine& line)
{
    const Arguments& operands = line.operands;
    requireName("the section name", operands[1]);
    requireName("the key", operands[2]);
    const std::string path = settingsPath(operands[0]);
    VeskSettings settings(false);
    openSettings(settings, path, false);
    TStr value;
    // The empty message makes main print nothing, so a script sees just status 1. A missing file
    // gives status 1 too, but openSettings words a message for it.
    if (!settings.getData(TStr(operands[1].c_str()), TStr(operands[2].c_str()), value))
        throw Failure(kExitNotFound, "");
    writeResult(utf8Text(value) + "\n");
    return kExitOk;
}

// Checks the names and the value in full before it opens the file, so refused input never gets as
// far as the store. The change is made in memory by setData and reaches the disk in saveSettings.
int setValue(const CommandLine& line)
{
    const Arguments& operands = line.operands;
    const std::string value = valueToSet(line);
    requireName("the section name", operands[1]);
    requireName("the key", operands[2]);
    if (value.empty())
        throw Failure(kExitUsage, "the value must not be empty; use 'remove' to remove a key");
    refuseSlash("the section name", operands[1]);
    refuseSlash("the key", operands[2]);
    refuseTextXmlCannotHold("the section name", operands[1]);
    refuseTextXmlCannotHold("the key", operands[2]);
    // The check goes by the size of the string and so covers bytes after a NUL, which standard
    // input can deliver. It has to come before the conversion below, where c_str() would end the
    // text at that NUL and a shortened value would be stored.
    refuseTextXmlCannotHold("the value", value);
    const std::string path = settingsPath(operands[0]);
    VeskSettings settings(false);
    // The last argument lets the file be missing, so "set" can start a new one; the other actions
    // pass false and fail with status 1.
    openSettings(settings, path, true);
    if (!settings.setData(TStr(operands[1].c_str()), TStr(operands[2].c_str()),
                          TStr(value.c_str())))
        throw Failure(kExitUsage, "the settings store refused the value; nothing was saved");
    saveSettings(settings, path);
    return kExitOk;
}

// A settings file keeps at least one value: the store never saves a document without one.
void refuseRemovingTheLastValue(const VeskSettings& settings, const std::string& path)
{
    // Looks at the settings in memory after the removal and before the save. Throwing here drops
    // the change together with the object, and the file on disk stays as it was.
    std::vector<TStr> names;
    settings.getSectionNames(names);
    if (names.empty())
        throw Failure(kExitUsage, "this would remove the last value of " + path + ", and a "
                                  "settings file keeps at least one; delete the file to remove "
                                  "all settings");
}

// Removes in memory, checks that something is left and only then saves. The early checks of the
// names need no file, so they run before it is opened.
int removeValues(const CommandLine& line)
{
    const Arguments& operands = line.operands;
    requireName("the section name", operands[1]);
    refuseSlash("the section name", operands[1]);
    // Three operands mean that a KEY was given; with two the whole section goes.
    if (operands.size() == 3) {
        requireName("the key", operands[2]);
        refuseSlash("the key", operands[2]);
    }
    const std::string path = settingsPath(operands[0]);
    VeskSettings settings(false);
    openSettings(settings, path, false);
    const TStr section(operands[1].c_str());
    VeskSettings::KeyValuePairs pairs;
    // A section without pairs counts as missing, as it does in "list". This test also covers
    // removeSection below, whose outcome is not looked at.
    if (!settings.getSection(section, pairs) || pairs.empty())
        throw Failure(kExitNotFound, "there is no section '" + operands[1] + "' in " + path);
    if (operands.size() == 3) {
        if (!settings.removeData(section, TStr(operands[2].c_str())))
            throw Failure(kExitNotFound, "there is no key '" + operands[2] + "' in section '" +
                                             operands[1] + "' of " + path);
    } else {
        settings.removeSection(section);
    }
    // Has to stand between the removal and the save: earlier it would still see the values about
    // to go, later the file would already be written.
    refuseRemovingTheLastValue(settings, path);
    saveSettings(settings, path);
    return kExitOk;
}

using Section = std::pair<std::string, VeskSettings::KeyValuePairs>;

// Section "ui" with key "a=b" and value "c=d" gives the lines "[ui]" and "a\=b=c=d". Only keys
// have "=" escaped, so a reader splits a line at its first "=" without a backslash escape, and the
// rest is the value.
std::string textOfSections(const std::vector<Section>& sections)
{
    std::string out;
    for (const Section& section : sections) {
        out += "[" + lineText(section.first, false) + "]\n";
        for (const auto& pair : section.second)
            out += lineText(utf8Text(pair.first), true) + "=" +
                   lineText(utf8Text(pair.second), false) + "\n";
    }
    return out;
}

// Each pair becomes a full record of three fields, so the section name is repeated for every key
// and a reader can take the fields in threes. Nothing is escaped. The NUL is added as a char,
// because appending the literal "\0" would add nothing.
std::string nulSeparatedSections(const std::vector<Section>& sections)
{
    std::string out;
    for (const Section& section : sections) {
        for (const auto& pair : section.second) {
            out += section.first + '\0';
            out += utf8Text(pair.first) + '\0';
            out += utf8Text(pair.second) + '\0';
        }
    }
    return out;
}

std::string jsonOfSections(const std::vector<Section>& sections)
{
    std::string out = "{";
    for (const Section& section : sections) {
        // More than the opening brace in out means that a section has been written before this
        // one, which then needs the comma.
        out += (out.size() > 1 ? ",\n  " : "\n  ") + jsonString(section.first) + ": {";
        const char* separator = "";
        for (const auto& pair : section.second) {
            out += separator + jsonString(utf8Text(pair.first)) + ": " +
                   jsonString(utf8Text(pair.second));
            separator = ", ";
        }
        out += "}";
    }
    // Without sections the result is "{}" on one line; otherwise the closing brace gets a line of
    // its own.
    return out + (sections.empty() ? "}\n" : "\n}\n");
}

// Names one per line, each followed by a NUL byte with -z, or as a JSON array.
std::string listOfNames(const CommandLine& line, const std::vector<std::string>& names)
{
    // While the array is being built, an empty string also means that no name has been written
    // yet: "a" and "b" give ["a", "b"], the bracket coming with the first name.
    std::string out;
    for (const std::string& name : names) {
        if (line.has("-z"))
            out += name + '\0';
        else if (line.has("--json"))
            out += (out.empty() ? "[" : ", ") + jsonString(name);
        else
            out += lineText(name, false) + "\n";
    }
    // With no names the loop has not written the opening bracket, so it is added here and the
    // result is "[]".
    if (line.has("--json"))
        out = (out.empty() ? "[" : out) + "]\n";
    return out;
}

// The sections to list with their pairs: every section of the file, or the one asked for.
std::vector<Section> sectionsToList(const VeskSettings& settings, const CommandLine& line,
                                    const std::string& path)
{
    std::vector<std::string> names;
    if (line.operands.size() == 2) {
        names.push_back(line.operands[1]);
    } else {
        std::vector<TStr> stored;
        settings.getSectionNames(stored);
        for (const TStr& name : stored)
            names.push_back(utf8Text(name));
    }
    std::vector<Section> sections;
    for (const std::string& name : names) {
        VeskSettings::KeyValuePairs pairs;
        // Sections without pairs are left out, so the output forms need not deal with them. The
        // pairs are moved, not copied, and are not used again in this loop.
        if (settings.getSection(TStr(name.c_str()), pairs) && !pairs.empty())
            sections.emplace_back(name, std::move(pairs));
    }
    // Only a section asked for by name can be missing; a listing of the whole file may be empty
    // and still succeed. In "list FILE --json" the option comes after FILE and is taken as a
    // section name, hence the hint for names that begin with a dash.
    if (line.operands.size() == 2 && sections.empty())
        throw Failure(kExitNotFound, "there is no section '" + names.front() + "' in " + path +
                                         (names.front()[0] == '-' ? " (options go before FILE)"
                                                                  : ""));
    return sections;
}

// --names: the section names, or with SECTION its keys.
std::vector<std::string> namesToList(const std::vector<Section>& sections, bool keys)
{
    // With keys set, the caller has asked for one section, so keys of different sections are not
    // mixed in one list.
    std::vector<std::string> names;
    for (const Section& section : sections) {
        if (!keys) {
            names.push_back(section.first);
            continue;
        }
        for (const auto& pair : section.second)
            names.push_back(utf8Text(pair.first));
    }
    return names;
}

// All output forms work on the same vector from sectionsToList, so they agree on which sections
// are shown and in what order.
int listValues(const CommandLine& line)
{
    if (line.has("--json") && line.has("-z"))
        throw UsageError(kCommand, "--json and -z exclude each other");
    if (line.operands.size() == 2)
        requireName("the section name", line.operands[1]);
    const std::string path = settingsPath(line.operands[0]);
    VeskSettings settings(false);
    openSettings(settings, path, false);
    const std::vector<Section> sections = sectionsToList(settings, line, path);
    // Tested first because --names combines with the other two options: listOfNames looks at -z
    // and --json itself. Below it they choose the form of the full listing.
    if (line.has("--names"))
        writeResult(listOfNames(line, namesToList(sections, line.operands.size() == 2)));
    else if (line.has("-z"))
        writeResult(nulSeparatedSections(sections));
    else if (line.has("--json"))
        writeResult(jsonOfSections(sections));
    else
        writeResult(textOfSections(sections));
    return kExitOk;
}

// "set" takes three operands when the value comes from standard input and four otherwise; the
// optional last operand is KEY for "remove" and SECTION for "list". The options are those of each
// action alone, so --json is known to "list" but not to "get".
const Action kActions[] = {
    {"get", {}, 3, 3, getValue},
    {"set", {{"--stdin", false}, {"--strip-newline", false}}, 3, 4, setValue},
    {"remove", {}, 2, 3, removeValues},
    {"list", {{"--json", false}, {"-z", false}, {"--names", false}}, 1, 2, listValues},
};

}  // namespace

// Parses in two steps: the first finds the action, the second reads what follows it by that
// action's own option rules. A new action needs an entry in kActions, a line in the usage text and
// a mention in the two messages here that name the actions.
int runSettings(const Arguments& args)
{
    const CommandLine line = parseCommandLine(args, kCommand, {});
    if (line.help)
        return printUsage(kSettingsUsage);
    if (line.operands.empty())
        throw UsageError(kCommand, "missing action: get, set, remove or list");
    const std::string& name = line.operands.front();
    for (const Action& action : kActions) {
        if (name != action.name)
            continue;
        // The action's name is cut off, so operands[0] is FILE in every handler.
        const CommandLine actionLine = parseCommandLine(
            Arguments(line.operands.begin() + 1, line.operands.end()), kCommand, action.options);
        // Asked before the operands are counted, so that "settings get -h" prints the help instead
        // of complaining about missing operands.
        if (actionLine.help)
            return printUsage(kSettingsUsage);
        expectOperands(actionLine, kCommand, action.leastOperands, action.mostOperands);
        return action.run(actionLine);
    }
    throw UsageError(kCommand, "unknown action '" + name + "': use get, set, remove or list");
}

}  // namespace tool
