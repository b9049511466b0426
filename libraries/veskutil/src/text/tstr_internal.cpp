// tstr_internal.cpp - the TStr to std::string bridge declared in text/tstr_internal.h.
#include "text/tstr_internal.h"

namespace veskutil_text {

// An empty value is not asked for its UTF-8 form, so no cache is made for it.
std::string utf8Of(const TStr& text)
{
    const char* bytes = text.isEmpty() ? nullptr : text.toUtf8();
    return bytes != nullptr ? std::string(bytes) : std::string();
}

}  // namespace veskutil_text
