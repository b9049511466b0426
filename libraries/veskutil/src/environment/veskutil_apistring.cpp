// veskutil_apistring.cpp - veskSTRING records, UTF-16 measuring and the multi-byte form.
#include "veskutil.h"

#include "c_memory.h"

#include <cassert>
#include <climits>
#include <cstddef>

namespace {

// getNumChars never counts (or reads) beyond this many units.
const int kMaxUnits = 1 << 20;

// Units before the terminator of a text this library made (so known to be terminated).
int unitsBeforeTerminator(const unsigned short* units)
{
    int count = 0;
    while (units != nullptr && units[count] != 0)
        ++count;
    return count;
}

}  // namespace

namespace VeskUtil {

bool TStrToveskSTRING(const TStr& text, veskSTRING* pszVeskText, bool bNullTerminated)
{
    assert(pszVeskText != NULL);
    if (pszVeskText == NULL)
        return false;
    unsigned short* units = text.utf16le_alloc();
    if (units == nullptr)  // a value without text: the empty text, just the terminator
        units = static_cast<unsigned short*>(memory_allocate(sizeof(unsigned short)));
    pszVeskText->pText = units;
    pszVeskText->nLength = bNullTerminated ? -1 : unitsBeforeTerminator(units);
    return true;
}

// A record without units but with a count (which no valid caller makes) is refused rather
// than read through.
bool veskSTRINGToTStr(const veskSTRING* record, TStr& out)
{
    out = TStr("");
    if (record == nullptr || record->nLength < -1)
        return false;
    if (record->nLength == 0)
        return true;
    if (record->pText == nullptr)
        return false;
    const int units = record->nLength == -1 ? getNumChars(record->pText) : record->nLength;
    out = TStr(record->pText, static_cast<long>(units));
    return true;
}

TStr veskSTRINGToTStr(const veskSTRING* record)
{
    TStr text;
    if (!veskSTRINGToTStr(record, text))
        return TStr("");
    return text;
}

int getNumChars(const unsigned short* units)
{
    if (units == nullptr || units[0] == 0)
        return 0;
    int count = 0;
    while (count < kMaxUnits && units[count] != 0)
        ++count;
    return count < kMaxUnits ? count + 1 : kMaxUnits;
}

// A count whose size in bytes does not fit the result is as invalid as one below -1.
int getNumBytes(const unsigned short* units, int count)
{
    if (units == nullptr || count < -1 || count == 0 || units[0] == 0 || count > INT_MAX / 2)
        return 0;
    return 2 * (count == -1 ? getNumChars(units) : count);
}

// There is no multi-byte form on this system: buffer is never written, so its size cannot
// be overrun.
bool makeMultiByteString(const TStr& text, char*, int& size)
{
    size = 0;
    return !text.isEmpty();
}

}  // namespace VeskUtil
