// commands.h - the subcommands of the veskutil tool.  Each takes the arguments after its
// name, prints its result on stdout and returns the exit status; it throws UsageError or
// Failure (output.h) for the errors that main reports.
#ifndef VESKUTIL_TOOL_COMMANDS_H
#define VESKUTIL_TOOL_COMMANDS_H

#include "output.h"

namespace tool {

int runSettings(Arguments args);
int runLocations(Arguments args);
int runLocale(Arguments args);
int runVersion(Arguments args);

}  // namespace tool

#endif
