// VeskSettings_repair.cpp - repairing a known damage of settings files as they are read.
//
// Some writers left a doubled "<?" in front of the declaration.  The rule is the expression
//     .*<\?<\?xml\s+version="1.0"\s+encoding="UTF-8"\s+standalone="yes"\?>.*
// replaced by the declaration line: every line holding the declaration so damaged becomes
// the declaration line.  Its dots stop at line ends ("\n", "\r"), so the version's middle
// character is any other; its blanks may run over line ends, and the match then runs to the
// end of the line where the damaged declaration ends.  The rule is applied by a scan in
// linear time: the expression engine takes time in the square of a line's length and stack
// in proportion to it, which on one long line would hold the file's mutex for minutes or
// crash the process while it holds the mutex.
#include "VeskSettings_private.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace veskutil_settings {

namespace {

const char* const kDeclarationLine = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const char* const kDamagedStart = "<?<?xml";

// Blank in the expression's sense: space, tab, and the line and page ends.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Moves at past literal when the text holds it there.
bool skipLiteral(const std::string& text, size_t& at, const char* literal)
{
    const size_t length = std::strlen(literal);
    if (text.compare(at, length, literal) != 0)
        return false;
    at += length;
    return true;
}

// Moves at past one or more blanks.
bool skipBlanks(const std::string& text, size_t& at)
{
    const size_t from = at;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at > from;
}

// Moves at past one character that is no line end.
bool skipInLine(const std::string& text, size_t& at)
{
    if (at >= text.size() || text[at] == '\n' || text[at] == '\r')
        return false;
    ++at;
    return true;
}

// Where a damaged declaration beginning at start ends; npos when none begins there.
size_t damagedDeclarationEnd(const std::string& text, size_t start)
{
    size_t at = start;
    const bool damaged = skipLiteral(text, at, kDamagedStart) && skipBlanks(text, at) &&
                         skipLiteral(text, at, "version=\"1") && skipInLine(text, at) &&
                         skipLiteral(text, at, "0\"") && skipBlanks(text, at) &&
                         skipLiteral(text, at, "encoding=\"UTF-8\"") && skipBlanks(text, at) &&
                         skipLiteral(text, at, "standalone=\"yes\"?>");
    return damaged ? at : std::string::npos;
}

// The position of the line end at or after at (the text's end when there is none).
size_t lineEndFrom(const std::string& text, size_t at)
{
    return std::min(text.find_first_of("\n\r", at), text.size());
}

// The end of the match that holds the damaged declaration from start to end: the greedy
// leading ".*" takes the last damaged declaration beginning on start's line, and the
// trailing one runs to the end of the line where that one ends.
size_t matchEnd(const std::string& text, size_t start, size_t end)
{
    const size_t startLineEnd = lineEndFrom(text, start);
    for (size_t next = text.find(kDamagedStart, end); next < startLineEnd;
         next = text.find(kDamagedStart, next + 1)) {
        const size_t nextEnd = damagedDeclarationEnd(text, next);
        if (nextEnd != std::string::npos)
            end = nextEnd;
    }
    return lineEndFrom(text, end);
}

}  // namespace

// A settings text holds few question marks (two per declaration or processing instruction),
// so the scan goes from one to the next with memchr, several times as fast as a search for
// the whole damaged start, and compares only there.
bool mayNeedRepair(const char* text, size_t size)
{
    const size_t length = std::strlen(kDamagedStart);
    const char* const end = text + size;
    for (const char* mark = static_cast<const char*>(std::memchr(text, '?', size)); mark;
         mark = static_cast<const char*>(std::memchr(mark + 1, '?', size_t(end - mark - 1)))) {
        // The damaged start's first "?" follows its "<".
        if (mark > text && size_t(end - mark) + 1 >= length &&
            std::memcmp(mark - 1, kDamagedStart, length) == 0)
            return true;
    }
    return false;
}

void repairDoubledDeclaration(std::string& text)
{
    std::string repaired;
    size_t copiedTo = 0;
    for (size_t start = text.find(kDamagedStart); start != std::string::npos;) {
        const size_t end = damagedDeclarationEnd(text, start);
        if (end == std::string::npos) {
            start = text.find(kDamagedStart, start + 1);
            continue;
        }
        const size_t lineBreak = text.find_last_of("\n\r", start);
        const size_t lineStart = lineBreak == std::string::npos ? 0 : lineBreak + 1;
        repaired.append(text, copiedTo, lineStart - copiedTo).append(kDeclarationLine);
        copiedTo = matchEnd(text, start, end);
        start = text.find(kDamagedStart, copiedTo);
    }
    if (copiedTo > 0)
        text = repaired.append(text, copiedTo, std::string::npos);
}

}  // namespace veskutil_settings
