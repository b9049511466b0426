// c_str_compare.cpp - comparing and hashing the text of str records: str_cmp,
// str_ascii_cmp, str_utf8_cmp and str_hash.
//
// Texts compare as unsigned bytes; no text sorts before every text.  Nothing here touches
// the last-error state.
#include "c_str.h"

#include "c_str_builder_private.h"

#include <cstring>

using namespace veskutil_text;

namespace {

// No text sorts before every text; texts compare as unsigned bytes, a text that is a prefix
// of the other first (as strcmp compares terminated texts).
int compareTexts(bool aHasText, Piece a, bool bHasText, Piece b)
{
    if (!aHasText)
        return bHasText ? -1 : 0;
    if (!bHasText)
        return 1;
    const int bytes =
        std::memcmp(a.bytes, b.bytes, static_cast<size_t>(std::min(a.length, b.length)));
    if (bytes != 0 || a.length == b.length)
        return bytes;
    return a.length < b.length ? -1 : 1;
}

// A byte text p compared with a record: null is no text.
int compareWithText(const str* s, const char* p)
{
    return compareTexts(hasText(s), pieceOf(s), p != nullptr, p ? pieceOfText(p) : Piece{"", 0});
}

unsigned long littleEndianHead(const unsigned char* bytes)
{
    unsigned long head = 0;
    for (int i = 7; i >= 0; --i)
        head = (head << 8) | bytes[i];
    return head;
}

unsigned long signExtendedBytes(const char* bytes, long count)
{
    unsigned long folded = 0;
    for (long i = 0; i < count; ++i)
        folded = (folded << 8) | static_cast<unsigned long>(signExtended(bytes[i]));
    return folded;
}

}  // namespace

extern "C" {

VESKUTIL_EXPORT int str_cmp(const str* a, const str* b)
{
    return compareTexts(hasText(a), pieceOf(a), hasText(b), pieceOf(b));
}

VESKUTIL_EXPORT int str_ascii_cmp(const str* s, const char* p)
{
    return compareWithText(s, p);
}

VESKUTIL_EXPORT int str_utf8_cmp(const str* s, const char* p)
{
    return compareWithText(s, p);
}

// Texts longer than 8 bytes hash to their first 8 bytes read little-endian; shorter ones
// fold their bytes in order, each sign-extended.
VESKUTIL_EXPORT unsigned long str_hash(const str* s)
{
    const long length = str_len(s);
    if (length == 0)
        return 0;
    if (length > 8)
        return littleEndianHead(reinterpret_cast<const unsigned char*>(s->data));
    return signExtendedBytes(s->data, length);
}

}  // extern "C"
