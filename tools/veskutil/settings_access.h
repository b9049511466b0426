// settings_access.h - a settings file as one veskutil command opens and saves it: through
// VeskSettings, so the tool locks, repairs and merges exactly as the product's programs do,
// with each failure told apart by its exit status and explained with its cause.
#ifndef VESKUTIL_TOOL_SETTINGS_ACCESS_H
#define VESKUTIL_TOOL_SETTINGS_ACCESS_H

#include <string>

class VeskSettings;

namespace tool {

// The path FILE names: itself when it holds "/", else that name in the per-user settings
// folder.  Fails (status 2) when that folder is unknown or is no absolute path, as when the
// custom environment file names an unset variable: the tool creates no folder named after
// such text.
std::string settingsPath(const std::string& file);
// Opens the file into settings.  A missing file (none, or a path through a file) opens as
// empty settings when mayBeMissing, else fails as not found (1); a file that cannot be read
// fails with 4, a damaged one with 3.
void openSettings(VeskSettings& settings, const std::string& path, bool mayBeMissing);
// Saves settings to the file; fails with 5 and the cause when the save fails.
void saveSettings(VeskSettings& settings, const std::string& path);

// Appends everything readable from fd to text, resuming after signals; 0, or the error
// number of the read that failed.
int readAll(int fd, std::string& text);

}  // namespace tool

#endif
