// corpus.cpp - sample texts of the benchmarks.
#include "corpus.h"

namespace bench {

const std::vector<Script>& scripts()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const std::vector<Script> all = {
        {"ascii", "The quick brown fox jumps over the lazy dog; 0123456789. "},
        {"latin", "Voilà, ça déjà été là: Müller grüßt Øresund, señor años. "},
        {"cyrillic", "Съешь же ещё этих мягких французских булок, да выпей чаю. "},
        {"cjk", "東京特許許可局は日本語の文章を処理します。中文字符测试。"},
        {"emoji", "Party 🎉 time 😀 with cake 🍰 and rockets 🚀 ok 👍 "},
    };
    return all;
}

const std::vector<long>& sizes()
{
    static const std::vector<long> all = {64, 1024, 16 * 1024, 1024 * 1024};
    return all;
}

std::string sampleText(const Script& script, long bytes)
{
    const std::string phrase = script.phrase;
    std::string text;
    // Whole phrases first: the 57-byte ascii phrase fits once into 64 bytes, leaving 7 for the
    // loop below.
    while (long(text.size() + phrase.size()) <= bytes)
        text += phrase;
    // Unsigned, because a signed char would make every byte from 0x80 up negative and count it as
    // ASCII.
    for (unsigned char c : phrase) {
        // Stop before a lead byte that would not fit with its continuation bytes.
        const long charLength = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // Continuation bytes have length 0 and skip the check, since their lead byte already
        // reserved their room.
        if (charLength != 0 && long(text.size()) + charLength > bytes)
            break;
        text += char(c);
    }
    return text;
}

}  // namespace bench
