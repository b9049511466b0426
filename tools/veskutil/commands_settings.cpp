// commands_settings.cpp - "veskutil settings": reads and changes a settings file through
// VeskSettings, so the tool locks and merges exactly as the product's programs do.
#include "commands.h"

#include "VeskSettings.h"
#include "tpath.h"
#include "tstr.h"
#include "veskutil.h"

#include <pugixml.hpp>

#include <cstdio>
#include <set>
#include <sys/stat.h>

namespace tool {

namespace {

const char kSettingsUsage[] =
    "usage: veskutil settings get FILE SECTION KEY\n"
    "       veskutil settings set FILE SECTION KEY VALUE\n"
    "       veskutil settings remove FILE SECTION [KEY]\n"
    "       veskutil settings list FILE [SECTION] [--json]\n"
    "\n"
    "FILE is a path, or a bare file name in the per-user settings folder\n"
    "(see 'veskutil locations').  'get' prints the value and fails with status 1\n"
    "and no output when the key is absent.  'set' and 'remove' save at once; other\n"
    "programs' changes to the file are kept.  'remove' without KEY removes the\n"
    "whole section.\n";

// A name without "/" lives in the per-user settings folder.
std::string settingsPath(const std::string& file)
{
    if (file.find('/') != std::string::npos)
        return file;
    const std::string folder =
        utf8Text(VeskUtil::getVeskFileLocation(VeskUtil::kUserSettingsFileLocation, TStr()));
    if (folder.empty())
        throw Failure("cannot find the per-user settings folder (is HOME set?); give the "
                      "settings file as a path instead of the bare name '" + file + "'");
    return folder + file;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Opens the settings file; a missing file opens as empty settings when allowed.
void openSettings(VeskSettings& settings, const std::string& path, bool mayBeMissing)
{
    const bool exists = fileExists(path);
    if (!exists && !mayBeMissing)
        throw Failure("there is no settings file at " + path);
    if (!settings.open(TPath(path.c_str()), false))
        throw Failure(path + " is not a readable settings file (it is not well-formed XML, "
                             "or has no VeskSettings root holding values); repair it or move "
                             "it away, it was left unchanged");
}

void saveSettings(VeskSettings& settings, const std::string& path)
{
    if (!settings.save(TPath(path.c_str())))
        throw Failure("could not save " + path + ": check that its folder exists or can be "
                      "created and that you may write there; the file was left as it was");
}

void requireName(const std::string& what, const std::string& name)
{
    if (name.empty())
        throw UsageError("settings", what + " must not be empty");
    if (name.find('/') != std::string::npos)
        throw UsageError("settings", what + " '" + name + "' must not contain '/'");
}

// Names of the file's sections in document order, each once.
std::vector<std::string> sectionNames(const std::string& path)
{
    pugi::xml_document document;
    document.load_file(path.c_str());
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (pugi::xml_node section : document.child("VeskSettings").children("Section")) {
        const std::string name = section.attribute("Name").value();
        if (!name.empty() && seen.insert(name).second)
            names.push_back(name);
    }
    return names;
}

using Section = std::pair<std::string, VeskSettings::KeyValuePairs>;

std::vector<Section> readSections(VeskSettings& settings, const std::vector<std::string>& names)
{
    std::vector<Section> sections;
    for (const std::string& name : names) {
        VeskSettings::KeyValuePairs pairs;
        if (settings.getSection(TStr(name.c_str()), pairs) && !pairs.empty())
            sections.emplace_back(name, pairs);
    }
    return sections;
}

void printSectionsAsText(const std::vector<Section>& sections)
{
    for (const Section& section : sections) {
        std::printf("[%s]\n", section.first.c_str());
        for (const auto& pair : section.second)
            std::printf("%s=%s\n", utf8Text(pair.first).c_str(), utf8Text(pair.second).c_str());
    }
}

void printSectionsAsJson(const std::vector<Section>& sections)
{
    std::string out = "{";
    for (const Section& section : sections) {
        out += (out.size() > 1 ? ",\n  " : "\n  ") + jsonString(section.first) + ": {";
        const char* separator = "";
        for (const auto& pair : section.second) {
            out += separator + jsonString(utf8Text(pair.first)) + ": " + jsonString(utf8Text(pair.second));
            separator = ", ";
        }
        out += "}";
    }
    out += sections.empty() ? "}\n" : "\n}\n";
    std::fputs(out.c_str(), stdout);
}

void expectCount(const Arguments& args, size_t least, size_t most)
{
    if (args.size() < least)
        throw UsageError("settings", "missing arguments");
    if (args.size() > most)
        throw UsageError("settings", "too many arguments");
}

int getValue(const Arguments& args)
{
    expectCount(args, 3, 3);
    const std::string path = settingsPath(args[0]);
    VeskSettings settings(false);
    openSettings(settings, path, false);
    TStr value;
    if (!settings.getData(TStr(args[1].c_str()), TStr(args[2].c_str()), value))
        throw Failure("");
    std::printf("%s\n", utf8Text(value).c_str());
    return kExitOk;
}

int setValue(const Arguments& args)
{
    expectCount(args, 4, 4);
    requireName("the section name", args[1]);
    requireName("the key", args[2]);
    if (args[3].empty())
        throw UsageError("settings", "the value must not be empty; use 'remove' to remove a key");
    const std::string path = settingsPath(args[0]);
    VeskSettings settings(false);
    openSettings(settings, path, true);
    settings.setData(TStr(args[1].c_str()), TStr(args[2].c_str()), TStr(args[3].c_str()));
    saveSettings(settings, path);
    return kExitOk;
}

int removeValues(const Arguments& args)
{
    expectCount(args, 2, 3);
    const std::string path = settingsPath(args[0]);
    VeskSettings settings(false);
    openSettings(settings, path, false);
    const TStr section(args[1].c_str());
    VeskSettings::KeyValuePairs pairs;
    if (!settings.getSection(section, pairs) || pairs.empty())
        throw Failure("there is no section '" + args[1] + "' in " + path);
    if (args.size() == 3) {
        if (!settings.removeData(section, TStr(args[2].c_str())))
            throw Failure("there is no key '" + args[2] + "' in section '" + args[1] + "' of " + path);
    } else {
        settings.removeSection(section);
    }
    if (readSections(settings, sectionNames(path)).empty())
        throw Failure("this would remove the last value of " + path + ", and a settings file "
                      "keeps at least one; delete the file to remove all settings");
    saveSettings(settings, path);
    return kExitOk;
}

int listValues(Arguments args)
{
    const bool json = takeFlag(args, "--json");
    refuseUnknownOptions(args, "settings");
    expectCount(args, 1, 2);
    const std::string path = settingsPath(args[0]);
    VeskSettings settings(false);
    openSettings(settings, path, false);
    std::vector<std::string> names = sectionNames(path);
    if (args.size() == 2)
        names.assign(1, args[1]);
    const std::vector<Section> sections = readSections(settings, names);
    if (args.size() == 2 && sections.empty())
        throw Failure("there is no section '" + args[1] + "' in " + path);
    if (json)
        printSectionsAsJson(sections);
    else
        printSectionsAsText(sections);
    return kExitOk;
}

}  // namespace

int runSettings(Arguments args)
{
    if (args.empty())
        throw UsageError("settings", "missing action: get, set, remove or list");
    if (printedHelp(args, kSettingsUsage))
        return kExitOk;
    const std::string action = args.front();
    args.erase(args.begin());
    if (action == "list")
        return listValues(args);
    // get, set and remove take no options: a value may well begin with "-".
    if (action == "get")
        return getValue(args);
    if (action == "set")
        return setValue(args);
    if (action == "remove")
        return removeValues(args);
    throw UsageError("settings", "unknown action '" + action + "': use get, set, remove or list");
}

}  // namespace tool
