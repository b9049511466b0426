// tstr_internal.h - the text family's bridge between TStr and std::string, for the families
// above it that edit texts as UTF-8 byte strings (environment, settings).
//
// Internal to the library: nothing here is exported.
#ifndef VESKUTIL_TEXT_TSTR_INTERNAL_H
#define VESKUTIL_TEXT_TSTR_INTERNAL_H

#include "tstr.h"

#include <string>

namespace veskutil_text {

// A copy of the UTF-8 bytes of text, owned by the caller; empty for a value without text.
std::string utf8Of(const TStr& text);

}  // namespace veskutil_text

#endif
