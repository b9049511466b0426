// veskutil_private.h - helpers shared by the files of the veskutil module (not installed).
//
// The location, locale and library path functions edit folder texts as UTF-8 byte strings;
// these helpers convert at the TStr boundary and share the separator rules.
#ifndef VESKUTIL_VESKUTIL_PRIVATE_H
#define VESKUTIL_VESKUTIL_PRIVATE_H

#include "text/tstr_internal.h"
#include "tstr.h"

#include <string>

namespace veskutil_detail {

// The UTF-8 bytes of text; empty for a value without text.
using veskutil_text::utf8Of;
// A new TStr holding the UTF-8 bytes of text.
TStr textOf(const std::string& text);
// "/" when path holds a "/", otherwise "\" (a folder written for the other system).
char separatorFor(const std::string& path);
// path with sep appended unless it already ends with it.
std::string withTrailing(std::string path, char sep);
// Runs the first load of gCustomEnvMgr unless a load was attempted already.
void loadCustomEnvIfPending();

}  // namespace veskutil_detail

#endif
