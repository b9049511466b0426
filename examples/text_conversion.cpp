// Converts a text between UTF-8, UTF-16 and ASCII: text_conversion [TEXT]
//
// TStr stores UTF-8; toUtf16() and the other conversions hand out a pointer that the value
// owns until it changes or converts again.  Printing a TStr writes its UTF-8 text.
#include "tstr.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unordered_map>

int main(int argc, char** argv)
{
    const TStr text(argc > 1 ? argv[1] : "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln");
    std::cout << "text:       " << text << '\n'
              << "characters: " << text.utf8CharCount() << ", UTF-8 bytes: " << text.length()
              << '\n';

    // UTF-16 with a byte-order mark, as other programs of the family exchange it.
    std::cout << "UTF-16:    ";
    for (const unsigned short* unit = text.toUtf16(); *unit != 0; ++unit) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %04X", *unit);
        std::cout << hex;
    }
    std::cout << '\n';

    // Back from UTF-16 (the mark says the byte order): the same text again.
    const TStr back(text.toUtf16());
    std::cout << "round trip: " << (back == text ? "same text" : "DIFFERENT") << '\n'
              << "ASCII:      " << text.latin1() << '\n';

    // TStr as a key of the standard containers.
    std::unordered_map<TStr, int> letters;
    for (int i = 0; i < text.utf8CharCount(); ++i)
        ++letters[text.mid(i).left(1)];  // the character at position i
    std::cout << "distinct characters: " << letters.size() << '\n';
    return back == text ? 0 : 1;
}
