// corpus.h - sample texts of the benchmarks, made by repeating a phrase of one script to a
// size in bytes (cut at a character boundary).
#ifndef VESKUTIL_BENCH_CORPUS_H
#define VESKUTIL_BENCH_CORPUS_H

#include <string>
#include <vector>

namespace bench {

struct Script {
    const char* name;
    const char* phrase;  // UTF-8
};

// ascii, latin (accented Latin), cyrillic, cjk, emoji (emoji among ASCII words).
const std::vector<Script>& scripts();
// Sizes from 64 bytes to 1 MiB.
const std::vector<long>& sizes();
// The phrase repeated to at most bytes bytes of UTF-8, ending on a whole character.
std::string sampleText(const Script& script, long bytes);

}  // namespace bench

#endif
