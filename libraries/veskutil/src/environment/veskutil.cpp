// veskutil.cpp - the module's static objects, the custom environment queries, the library
// search path and the custom installation location.
#include "veskutil.h"

#include "common/static_order.h"
#include "veskutil_private.h"

#include <cstdlib>
#include <string>

using veskutil_detail::utf8Of;

// Made after the object manager's owner, so that it is destroyed before the exit hooks run;
// the custom installation path below follows it (same priority, later in this file).
CVeskUtilCustomEnv gCustomEnvMgr __attribute__((init_priority(VESKUTIL_INIT_VESKUTIL)));

namespace {

bool VeskUtil_CustomInstallLocation = false;
TStr VeskUtil_CustomInstallLocationPath __attribute__((init_priority(VESKUTIL_INIT_VESKUTIL)));

const char kLibraryPathVariable[] = "LD_LIBRARY_PATH";

void dropTrailingSlash(std::string& folder);
bool isListedIn(const std::string& folder, const std::string& list);
bool isSiblingLib64(const std::string& binFolder, const std::string& libFolder);

}  // namespace

void customInstallLocationPathAnchor() {}

namespace VeskUtil {

// ---- the custom environment itself ----

int loadCustomEnvSettings()
{
    veskutil_detail::loadCustomEnvIfPending();
    const int status = gCustomEnvMgr.mLoadStatus;
    return status >= 0 && status <= 3 ? status : 1;
}

bool hasCustomSettings()
{
    veskutil_detail::loadCustomEnvIfPending();
    return gCustomEnvMgr.mLoaded;
}

bool isThinClient()
{
    return gCustomEnvMgr.mThinClient;
}

// ---- library search path ----

void setCustomEnvPathVars()
{
    std::string bin = utf8Of(getVeskFileLocation(kCommonBinLocation, TStr("")));
    std::string lib = utf8Of(getVeskFileLocation(kCommonLibLocation, TStr("")));
    if (bin.empty() || lib.empty())
        return;
    dropTrailingSlash(bin);
    dropTrailingSlash(lib);
    if (bin == lib)
        return;
    const char* current = std::getenv(kLibraryPathVariable);
    std::string path = current != nullptr ? current : "";
    std::string listed = path;
    dropTrailingSlash(listed);
    if (isListedIn(lib, listed) || isSiblingLib64(bin, lib))
        return;
    if (!path.empty() && path.back() != ':')
        path += ':';
    path += lib;
    ::setenv(kLibraryPathVariable, path.c_str(), 1);
}

// ---- installation location ----

void setCustomInstallLocation(bool custom)
{
    VeskUtil_CustomInstallLocation = custom;
}

bool isCustomInstallLocation()
{
    return VeskUtil_CustomInstallLocation;
}

void setCustomInstallLocationPath(const TStr& path)
{
    VeskUtil_CustomInstallLocationPath = path;
    VeskUtil_CustomInstallLocation = !path.isEmpty();
}

TStr getCustomInstallLocationPath()
{
    return VeskUtil_CustomInstallLocationPath;
}

void initInstallLocationPath() {}

}  // namespace VeskUtil

namespace {

void dropTrailingSlash(std::string& folder)
{
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
}

// An occurrence of folder in the ":"-separated list is an entry when it starts the list or
// follows a ":", and ends the list or is followed by ":" or "/:".
bool isListedIn(const std::string& folder, const std::string& list)
{
    for (std::string::size_type pos = list.find(folder); pos != std::string::npos;
         pos = list.find(folder, pos + 1)) {
        const bool startsEntry = pos == 0 || list[pos - 1] == ':';
        const std::string after = list.substr(pos + folder.size());
        const bool endsEntry = after.empty() || after[0] == ':' || after.compare(0, 2, "/:") == 0;
        if (startsEntry && endsEntry)
            return true;
    }
    return false;
}

std::string asciiUpper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The library folder is the "lib64" folder beside the program folder (compared without
// regard to ASCII case): the layout the programs are built to find without the variable.
// The parent is what TStr::pop leaves: the last component goes with the "/" before it and
// every "/" directly before that; a folder without "/" stays whole.
bool isSiblingLib64(const std::string& binFolder, const std::string& libFolder)
{
    TStr parent = veskutil_detail::textOf(binFolder);
    parent.pop(TStr("/"));
    return asciiUpper(utf8Of(parent) + "/lib64") == asciiUpper(libFolder);
}

}  // namespace
