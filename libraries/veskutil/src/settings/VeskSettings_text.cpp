// VeskSettings_text.cpp - which text a settings file can hold.
//
// A settings file is read by other programs with their own XML readers, and a conforming
// XML 1.0 reader rejects a whole document for one character outside the language's range.
// So the store records no name, key or value holding such a character: the text must be
// well-formed UTF-8 (shortest form, no encoded surrogates, nothing above U+10FFFF) of
// characters XML 1.0 allows (tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to
// U+FFFD and U+10000 to U+10FFFF).  Text already in a file is read as the XML library gives
// it, whatever it holds.
#include "VeskSettings.h"

namespace {

// Bytes of the well-formed UTF-8 sequence at text, with its code point in *codePoint; 0
// when none begins there within the available bytes (a stray or missing continuation byte,
// an overlong form, a surrogate, a value above U+10FFFF).
long wellFormedSequence(const unsigned char* text, long available, unsigned int* codePoint)
{
    const unsigned char lead = text[0];
    long size;
    unsigned int value;
    unsigned int shortest;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2, value = lead & 0x1Fu, shortest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3, value = lead & 0x0Fu, shortest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4, value = lead & 0x07u, shortest = 0x10000;
    } else {
        return 0;
    }
    if (available < size)
        return 0;
    for (long i = 1; i < size; ++i) {
        if ((text[i] & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (text[i] & 0x3Fu);
    }
    if (value < shortest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return size;
}

// The characters of XML 1.0 (its production Char), surrogates aside, which no well-formed
// sequence encodes.
bool isXmlCharacter(unsigned int codePoint)
{
    return codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD ||
           (codePoint >= 0x20 && codePoint <= 0xFFFD) ||
           (codePoint >= 0x10000 && codePoint <= 0x10FFFF);
}

}  // namespace

long VeskSettings::firstByteXmlCannotHold(const char* text, long length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    long offset = 0;
    while (offset < length) {
        unsigned int codePoint;
        const long size = wellFormedSequence(bytes + offset, length - offset, &codePoint);
        if (size == 0 || !isXmlCharacter(codePoint))
            return offset;
        offset += size;
    }
    return -1;
}
