// veskutil_locations.cpp - folder kinds, their custom environment keys and their defaults,
// the version folder and the temporary folder.
#include "veskutil.h"

#include "veskutilVersion.h"
#include "veskutil_private.h"

#include <cstdlib>
#include <cstddef>
#include <string>
#include <unistd.h>

using veskutil_detail::textOf;
using veskutil_detail::utf8Of;

namespace {

// Answers where a kind of folder lies, from one of two sources: the custom environment held in
// gCustomEnvMgr or paths built from the fixed bases below. getVeskFileLocation turns the kind into
// a key, runs a pending load and then picks one source; the two are not mixed for a single kind.
// The public default functions skip the custom environment and can be called directly. Folder
// results end in a separator, and the empty text stands for "no such location".
const char kProgramBase[] = "/opt/Brimvale/Vesk";
const char kDataBase[] = "/var/opt/Brimvale/Vesk";
const char kLogBase[] = "/var/log/Brimvale/Vesk";
const char kPITBase[] = "/var/opt/Brimvale/Vesk/.config";

// Indexed by VeskUtil::VeskFileType.
const char* const kFileTypeKeys[] = {
    "VESK_COMMON_BIN_LOCATION",          "VESK_COMMON_LIB_LOCATION",
    "VESK_COMMON_LOCALIZED_DATA_LOCATION", "VESK_COMMON_DATA_LOCATION",
    "VESK_LOG_FILE_LOCATION",            "VESK_ERROR_TABLE_LOCATION",
    "VESK_ASR_FILE_LOCATION",            "VESK_PIT_FILE_LOCATION",
    "VESK_CASCADE_FILE_LOCATION",        "VESK_WEBDEPOT_FILE_LOCATION",
    "VESK_USER_SETTINGS_FILE_LOCATION"};

// Indexed by VeskUtil::VeskAPIFileType.
const char* const kAPIFileTypeKeys[] = {"VESK_APPLICATION_VESK_RESOURCE_LOCATION",
                                        "VESK_APPLICATION_ERROR_LOG_FILE"};

// Tried in this order by getTempFolder.
const char* const kTempVariables[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};

template <std::size_t N>
TStr keyOf(const char* const (&keys)[N], int type)
{
    // Negative and too large types both give the empty key, which the callers take as "unknown
    // kind". The type is used directly as an index, so the key tables must keep the order of their
    // enums.
    return type >= 0 && static_cast<std::size_t>(type) < N ? TStr(keys[type]) : TStr("");
}

TStr defaultFolder(const char* base, bool withVersion, const std::string& sub);
bool takesLocale(VeskUtil::VeskFileType type);
TStr customFolder(VeskUtil::VeskFileType type, const TStr& key, const TStr& locale);
TStr defaultFolderOf(VeskUtil::VeskFileType type, const TStr& locale);

}  // namespace

namespace VeskUtil {

// While a custom environment file is loaded it decides every folder, also by leaving one out.
TStr getVeskFileLocation(VeskFileType type, const TStr& locale)
{
    const TStr key = getVeskCustEnvFileTypeKey(type);
    if (key.isEmpty())
        return TStr("");
    // Has to come before mLoaded is read: the file is loaded on first use, and testing the flag
    // first would let the opening call answer with a default folder.
    veskutil_detail::loadCustomEnvIfPending();
    if (gCustomEnvMgr.mLoaded)
        return customFolder(type, key, locale);
    return defaultFolderOf(type, locale);
}

TStr getVeskCustEnvFileTypeKey(VeskFileType type)
{
    return keyOf(kFileTypeKeys, type);
}

TStr getVeskCustEnvAPIFileTypeKey(VeskAPIFileType type)
{
    return keyOf(kAPIFileTypeKeys, type);
}

// Unlike getVeskFileLocation this has no default to fall back on: an unknown type or no loaded
// file gives the empty text. The value is handed back as it stands, with no separator added.
TStr getVeskAPIFileLocationOverride(VeskAPIFileType type, const TStr&)
{
    const TStr key = getVeskCustEnvAPIFileTypeKey(type);
    if (key.isEmpty())
        return TStr("");
    veskutil_detail::loadCustomEnvIfPending();
    if (!gCustomEnvMgr.mLoaded)
        return TStr("");
    return gCustomEnvMgr.getStringValue(key);
}

// ---- default folders ----

TStr getVeskCommonBinLocation()
{
    // With version text "12.3.1" this is the program base followed by "/R12/bin/".
    return defaultFolder(kProgramBase, true, "bin");
}

TStr getVeskCommonLibLocation()
{
    return defaultFolder(kProgramBase, true, "lib64");
}

TStr getVeskCommonDataLocation()
{
    return defaultFolder(kDataBase, true, "");
}

TStr getVeskErrorTableLocation()
{
    return getVeskCommonDataLocation();
}

TStr getVeskLogFileLocation()
{
    return defaultFolder(kLogBase, true, "");
}

TStr getVeskASRFileLocation()
{
    // Built without the version folder, so the path stays the same whichever version of the
    // library asks.
    return defaultFolder(kDataBase, false, "ASR");
}

TStr getVeskPITFileLocation()
{
    return defaultFolder(kPITBase, false, "");
}

TStr getVeskCascadeFileLocation()
{
    return getVeskPITFileLocation();
}

TStr getVeskWebDepotFileLocation(const TStr& locale)
{
    return getVeskLocalizedDataLocation(locale);
}

TStr getVeskLocalizedDataLocation(const TStr& locale)
{
    // The empty locale is tested here because getVeskLocaleDir would turn it into the default one.
    // Empty therefore means no locale folder, the same path as getVeskCommonDataLocation, whereas
    // an unsupported locale such as "xx_YY" leads to the "en_US" folder.
    const std::string localeFolder = locale.isEmpty() ? "" : utf8Of(getVeskLocaleDir(locale));
    return defaultFolder(kDataBase, true, localeFolder);
}

TStr getVeskLocalUserDataLocation()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return TStr("");
    std::string folder = home;
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    // Reached with nothing left when HOME is empty or just "/", whose slash was removed above;
    // both count as having no user folder.
    if (folder.empty())
        return TStr("");
    return textOf(folder + "/Vesk" + "/");
}

TStr getVeskWinCommonFilesFolder()
{
    return TStr("");
}

TStr getVeskWinAllUsersProfileFolder()
{
    return TStr("");
}

TStr getVeskWinLocalUserDataFolder()
{
    return TStr("");
}

TStr getFolderVersionName()
{
    const std::string version = veskUtilVersionString();
    if (version.empty())
        return TStr("");
    // Keeps only the part before the first dot: "12.3.1" gives "R12". Without a dot, find returns
    // npos and substr takes the whole text, so "12" gives "R12" too.
    return textOf("R" + version.substr(0, version.find('.')));
}

// Only existence is tested: neither that the path is a folder nor that it is writable.
TStr getTempFolder()
{
    for (const char* variable : kTempVariables) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty fails the access test like a missing path, so the next
        // one is tried.
        if (value != nullptr && ::access(value, F_OK) == 0)
            return textOf(std::string(value) + "/");
    }
    return TStr("/tmp/");
}

}  // namespace VeskUtil

namespace {

// base + "/", then the version folder and "/" when withVersion, then sub and "/" when sub is
// not empty: the shape of every default folder.
TStr defaultFolder(const char* base, bool withVersion, const std::string& sub)
{
    std::string folder = std::string(base) + "/";
    const std::string version = withVersion ? utf8Of(VeskUtil::getFolderVersionName()) : "";
    // An empty version name drops the whole step, which avoids a doubled slash in the path.
    if (!version.empty())
        folder += version + "/";
    if (!sub.empty())
        folder += sub + "/";
    return textOf(folder);
}

bool takesLocale(VeskUtil::VeskFileType type)
{
    // These are the same two kinds for which defaultFolderOf passes the locale on; a new localized
    // kind has to be added in both places.
    return type == VeskUtil::kCommonLocalizedDataLocation ||
           type == VeskUtil::kWebDepotFileLocation;
}

// The file's value with a trailing separator, and for the localized kinds the locale folder.
TStr customFolder(VeskUtil::VeskFileType type, const TStr& key, const TStr& locale)
{
    const std::string value = utf8Of(gCustomEnvMgr.getStringValue(key));
    // A key without a value ends here and does not fall back to the default folder.
    if (value.empty())
        return TStr("");
    const TStr folder = textOf(veskutil_detail::withTrailing(value, veskutil_detail::separatorFor(value)));
    // For a value "D:\vesk" the folder is "D:\vesk\", and a localized kind with "de-de" gives
    // "D:\vesk\de_DE\". With an empty locale addVeskLocaleFolder returns the folder unchanged.
    return takesLocale(type) ? VeskUtil::addVeskLocaleFolder(folder, locale) : folder;
}

TStr defaultFolderOf(VeskUtil::VeskFileType type, const TStr& locale)
{
    using namespace VeskUtil;
    // A new kind needs a case here as well as an entry in kFileTypeKeys: without the key
    // getVeskFileLocation stops early, and without the case it gets the empty text below.
    switch (type) {
    case kCommonBinLocation: return getVeskCommonBinLocation();
    case kCommonLibLocation: return getVeskCommonLibLocation();
    case kCommonLocalizedDataLocation: return getVeskLocalizedDataLocation(locale);
    case kCommonDataLocation: return getVeskCommonDataLocation();
    case kLogFileLocation: return getVeskLogFileLocation();
    case kErrorTableLocation: return getVeskErrorTableLocation();
    case kASRFileLocation: return getVeskASRFileLocation();
    case kPITFileLocation: return getVeskPITFileLocation();
    case kCascadeFileLocation: return getVeskCascadeFileLocation();
    case kWebDepotFileLocation: return getVeskWebDepotFileLocation(locale);
    case kUserSettingsFileLocation: return getVeskLocalUserDataLocation();
    }
    return TStr("");
}

}  // namespace
