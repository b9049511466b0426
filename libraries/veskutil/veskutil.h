/// @file
/// Where the product family's files live, locales, API strings, library path.
///
/// Free functions of namespace VeskUtil.  Each folder kind (VeskFileType) has a key in the
/// custom environment file; while such a file is loaded it decides every folder itself (a
/// missing key gives the empty text), otherwise the folders are fixed defaults under
/// "/opt/Brimvale/Vesk", "/var/opt/Brimvale/Vesk" and "/var/log/Brimvale/Vesk", most with a
/// version folder ("R36").  Folders come back with a trailing separator; nothing is created
/// on disk.  Every TStr result is a new value owned by the caller.
///
/// gCustomEnvMgr is the process-wide custom environment reader; the first call of
/// getVeskFileLocation, getVeskAPIFileLocationOverride, loadCustomEnvSettings,
/// hasCustomSettings or setCustomEnvPathVars loads the file.  Nothing here takes a lock.
#ifndef VESKUTIL_VESKUTIL_H
#define VESKUTIL_VESKUTIL_H

#include "CVeskUtilCustomEnv.h"
#include "tstr.h"
#include "veskutilExport.h"

/// Text crossing the product family's programming interface: UTF-16 in the machine's order.
struct veskSTRING {
    unsigned short* pText;  ///< the code units; zero-terminated when made by TStrToveskSTRING
    int nLength;            ///< units without the terminator; -1: up to the first zero unit
};

/// The process-wide custom environment reader, made when the library is loaded.
VESKUTIL_EXPORT extern CVeskUtilCustomEnv gCustomEnvMgr;

/// Does nothing; kept for programs that refer to it.
VESKUTIL_EXPORT void customInstallLocationPathAnchor();

namespace VeskUtil {

/// The folder kinds, each with its custom environment key.
enum VeskFileType : int {
    kCommonBinLocation = 0,
    kCommonLibLocation = 1,
    kCommonLocalizedDataLocation = 2,
    kCommonDataLocation = 3,
    kLogFileLocation = 4,
    kErrorTableLocation = 5,
    kASRFileLocation = 6,
    kPITFileLocation = 7,
    kCascadeFileLocation = 8,
    kWebDepotFileLocation = 9,
    kUserSettingsFileLocation = 10
};

/// Locations of the programming interface; a custom environment file may give them.
enum VeskAPIFileType : int {
    kApplicationVeskResourceLocation = 0,
    kApplicationErrorLogFile = 1
};

// ---- file locations ----

/// The folder of type: the custom environment's value with a trailing separator (and the
/// locale folder for types 2 and 9) while a file is loaded, else the default; empty for an
/// unknown type.  locale matters only for types 2 and 9.
VESKUTIL_EXPORT TStr getVeskFileLocation(VeskFileType type, const TStr& locale);
/// The custom environment key of a folder type or an API file type; empty for an unknown
/// type.
///@{
VESKUTIL_EXPORT TStr getVeskCustEnvFileTypeKey(VeskFileType type);
VESKUTIL_EXPORT TStr getVeskCustEnvAPIFileTypeKey(VeskAPIFileType type);
///@}
/// The custom environment's value for the API type's key, unchanged, or empty.  The second
/// argument has no effect.
VESKUTIL_EXPORT TStr getVeskAPIFileLocationOverride(VeskAPIFileType type, const TStr& unused);

/// Default folders; they never consult the custom environment.
///@{
VESKUTIL_EXPORT TStr getVeskCommonBinLocation();
VESKUTIL_EXPORT TStr getVeskCommonLibLocation();
VESKUTIL_EXPORT TStr getVeskCommonDataLocation();
VESKUTIL_EXPORT TStr getVeskErrorTableLocation();
VESKUTIL_EXPORT TStr getVeskLogFileLocation();
VESKUTIL_EXPORT TStr getVeskASRFileLocation();
VESKUTIL_EXPORT TStr getVeskPITFileLocation();
VESKUTIL_EXPORT TStr getVeskCascadeFileLocation();
VESKUTIL_EXPORT TStr getVeskWebDepotFileLocation(const TStr& locale);
///@}
/// HOME followed by "/Vesk/"; empty when HOME is unset, empty or "/".
VESKUTIL_EXPORT TStr getVeskLocalUserDataLocation();
/// Always empty on this system.
///@{
VESKUTIL_EXPORT TStr getVeskWinCommonFilesFolder();
VESKUTIL_EXPORT TStr getVeskWinAllUsersProfileFolder();
VESKUTIL_EXPORT TStr getVeskWinLocalUserDataFolder();
///@}
/// "R" and the version's first number ("R36").
VESKUTIL_EXPORT TStr getFolderVersionName();
/// The first of TMPDIR, TMP, TEMP, TEMPDIR naming an existing path, followed by "/";
/// "/tmp/" when none does.
VESKUTIL_EXPORT TStr getTempFolder();

// ---- the custom environment itself ----

/// The load result (0 loaded, 1 no file named, 2 and 3 unreadable); loads when no load was
/// attempted yet, otherwise reports the stored result.
VESKUTIL_EXPORT int loadCustomEnvSettings();
/// A custom environment file is loaded (loading first when no load was attempted yet).
VESKUTIL_EXPORT bool hasCustomSettings();
/// The loaded file came from the thin-client variable; never loads, so false before a load.
VESKUTIL_EXPORT bool isThinClient();

// ---- locales ----

/// "en_US"
VESKUTIL_EXPORT TStr getVeskDefaultLocale();
/// locale is exactly one of the supported internal locales (such as de_DE).
VESKUTIL_EXPORT bool isValidInternalLocale(const TStr& locale);
/// The internal form ("xx_YY") of a locale such as de-de; when it is malformed or not
/// supported: "en_US" with useDefault, else the normalised form or the empty text.
VESKUTIL_EXPORT TStr getVeskInternalLocale(const TStr& locale, bool useDefault);
/// getVeskInternalLocale(locale, true): always a supported locale.
VESKUTIL_EXPORT TStr getVeskLocaleDir(const TStr& locale);
/// The default localized data folder, with the locale folder when locale is not empty.
VESKUTIL_EXPORT TStr getVeskLocalizedDataLocation(const TStr& locale);
/// path with the locale folder and a separator appended ("/" when path holds one, else
/// "\"); path unchanged when path or locale is empty.
VESKUTIL_EXPORT TStr addVeskLocaleFolder(const TStr& path, const TStr& locale);

// ---- API strings ----

/// Fills *pszVeskText with a new UTF-16LE copy of text (a counted block the caller releases
/// with memory_free) and its unit count, or -1 with bNullTerminated.  False only for a
/// missing record (an assertion in debug builds).
VESKUTIL_EXPORT bool TStrToveskSTRING(const TStr& text, veskSTRING* pszVeskText,
                                      bool bNullTerminated);
/// out becomes the record's text; false (out empty) for a missing or invalid record.
VESKUTIL_EXPORT bool veskSTRINGToTStr(const veskSTRING* record, TStr& out);
/// The record's text, or the empty text when the record is missing or invalid.
VESKUTIL_EXPORT TStr veskSTRINGToTStr(const veskSTRING* record);
/// Units of a zero-terminated text including the terminator (at most 1048576); 0 for a
/// missing or empty text.
VESKUTIL_EXPORT int getNumChars(const unsigned short* units);
/// Bytes of count units, or of the terminated text with its terminator for -1; 0 for a
/// missing or empty text or an invalid count.
VESKUTIL_EXPORT int getNumBytes(const unsigned short* units, int count);
/// Sets size to 0 and leaves buffer untouched (no multi-byte form on this system); true
/// exactly when text is not empty.
VESKUTIL_EXPORT bool makeMultiByteString(const TStr& text, char* buffer, int& size);

// ---- library search path and installation location ----

/// Appends the custom environment's library folder to "LD_LIBRARY_PATH" unless it is listed
/// there already or is the "lib64" folder beside the program folder.
VESKUTIL_EXPORT void setCustomEnvPathVars();
/// The custom installation flag, set and read; the stored path stays as it is.
///@{
VESKUTIL_EXPORT void setCustomInstallLocation(bool custom);
VESKUTIL_EXPORT bool isCustomInstallLocation();
///@}
/// Stores path (a copy); the flag becomes whether path is non-empty.
VESKUTIL_EXPORT void setCustomInstallLocationPath(const TStr& path);
/// A copy of the stored path.
VESKUTIL_EXPORT TStr getCustomInstallLocationPath();
/// Has no effect.
VESKUTIL_EXPORT void initInstallLocationPath();

}  // namespace VeskUtil

#endif
