// commands.h - the commands of the veskutil tool.  Each takes the arguments after its name,
// writes its results with writeResult and returns the exit status; it throws UsageError or
// Failure (output.h) for the errors that main reports.
#ifndef VESKUTIL_TOOL_COMMANDS_H
#define VESKUTIL_TOOL_COMMANDS_H

#include "output.h"

namespace tool {

int runSettings(const Arguments& args);
int runLocations(const Arguments& args);
int runLocale(const Arguments& args);
int runVersion(const Arguments& args);

// The usage texts that "COMMAND --help" and "veskutil help COMMAND" print.
extern const char kSettingsUsage[];
extern const char kLocationsUsage[];
extern const char kLocaleUsage[];
extern const char kVersionUsage[];

}  // namespace tool

#endif
