// VeskSettings_file.cpp - the settings store and its file: opening under the file's mutex,
// the mutex name, and saving by re-reading, committing and replacing the file.
//
// A save holds the mutexes of its stored file and its output file from the re-read through
// the replacement, so no other process's save can complete in between and be overwritten.
// The mutex does not nest, so the re-read (open, inside the save) must not wait on a mutex
// that its own save holds: the holds of this process form a chain that open consults.  Two
// different names are taken in ascending byte order, so two saves that need the same pair
// cannot each hold one and wait for the other.  Waits resume after a signal interrupts them.
#include "VeskSettings.h"

#include "VeskMutex.h"
#include "VeskSettings_private.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kDeclarationLine = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// The UTF-8 bytes of a text; empty for a value without text.
std::string utf8Of(const TStr& text)
{
    const char* bytes = text.toUtf8();
    return bytes ? bytes : "";
}

// The settings mutexes held by this process for the lifetime of one object: one for open,
// one or two for save.  Names already held by an enclosing hold (the save around its own
// re-read) are not taken again.  The library starts no threads, so one chain per process
// records the holds; each hold lives on the stack of the call that made it.
class MutexHold {
public:
    explicit MutexHold(std::vector<std::string> names);
    ~MutexHold();
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    bool heldByEnclosingHold(const std::string& name) const;

    static const MutexHold* sInnermost;
    const MutexHold* mEnclosing;                        // the hold this one is nested in
    std::vector<std::string> mNames;                    // the names this hold covers
    std::vector<std::unique_ptr<VeskMutex>> mMutexes;   // the mutexes it opened, in order
};

const MutexHold* MutexHold::sInnermost = nullptr;

// Waits for the mutex without limit.  Lock(-1) gives up when a signal interrupts the wait
// (a timer's SIGALRM, for one); the store waits again instead of going on unlocked.  A mutex
// that fails to lock for another reason leaves the caller going on without it.
void lockResumingAfterSignals(VeskMutex& mutex)
{
    for (;;) {
        errno = 0;
        if (mutex.Lock(-1) || errno != EINTR)
            return;
    }
}

// Empty names stand for files without a mutex (no path, no last component).
MutexHold::MutexHold(std::vector<std::string> names) : mEnclosing(sInnermost)
{
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        if (heldByEnclosingHold(name))
            continue;
        auto mutex = std::make_unique<VeskMutex>();
        if (mutex->Open(TStr(name.c_str())))
            lockResumingAfterSignals(*mutex);
        mMutexes.push_back(std::move(mutex));
    }
    mNames = std::move(names);
    sInnermost = this;
}

// Released in the reverse order of taking; the mutexes are closed as they are destroyed.
MutexHold::~MutexHold()
{
    sInnermost = mEnclosing;
    while (!mMutexes.empty()) {
        if (mMutexes.back()->IsLocked())
            mMutexes.back()->UnLock();
        mMutexes.pop_back();
    }
}

bool MutexHold::heldByEnclosingHold(const std::string& name) const
{
    for (const MutexHold* hold = mEnclosing; hold; hold = hold->mEnclosing) {
        if (std::binary_search(hold->mNames.begin(), hold->mNames.end(), name))
            return true;
    }
    return false;
}

// The whole file as bytes; false when it cannot be opened or read.
bool readWholeFile(const char* path, std::string& text)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char block[65536];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return got == 0;
}

// A known damage of settings files: a doubled "<?" in front of the declaration.  The rule is
// the expression
//     .*<\?<\?xml\s+version="1.0"\s+encoding="UTF-8"\s+standalone="yes"\?>.*
// replaced by the declaration line: every line holding the declaration so damaged becomes
// the declaration line.  Its dots stop at line ends ("\n", "\r"), so the version's middle
// character is any other; its blanks may run over line ends, and the match then runs to the
// end of the line where the damaged declaration ends.  The rule is applied by a scan in
// linear time: the expression engine takes time in the square of a line's length and stack
// in proportion to it, which on one long line would hold the file's mutex for minutes or
// crash the process while it holds the mutex.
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

// The file's folder and any missing parents, made with mode 0770 (less the umask).
bool createMissingFolder(const TPath& file)
{
    TPath folder = TPath(file).dirName();
    return folder.isEmpty() || folder.exists() || folder.mkpath(0770);
}

// Sets the attribute, adding it when the element lacks it.
void setAttribute(pugi::xml_node& element, const char* name, const char* value)
{
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        attribute = element.append_attribute(name);
    attribute.set_value(value);
}

// Gives the document the declaration of a settings file as its first node.
bool writeDeclaration(pugi::xml_document& document)
{
    pugi::xml_node declaration = document.first_child();
    if (declaration.type() != pugi::node_declaration)
        declaration = document.prepend_child(pugi::node_declaration);
    if (!declaration)
        return false;
    setAttribute(declaration, VeskSettings::kXmlAttrVersion, "1.0");
    setAttribute(declaration, VeskSettings::kXmlAttrEncoding, "UTF-8");
    setAttribute(declaration, VeskSettings::kXmlAttrStandalone, "yes");
    return true;
}

// Collects what the XML library writes.
class TextWriter : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override
    {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

// The XML library writes a carriage return inside a text value as it is, and every reader
// turns it into a line feed; as the reference "&#13;" it reads back as itself.  Inside CDATA
// no reference is possible, so CDATA sections are copied unchanged.
std::string escapeCarriageReturns(const std::string& text)
{
    static const std::string cdataOpen = "<![CDATA[";
    static const std::string cdataClose = "]]>";
    std::string escaped;
    size_t from = 0;
    size_t cdata = text.find(cdataOpen);
    size_t carriageReturn;
    while ((carriageReturn = text.find('\r', from)) != std::string::npos) {
        if (cdata < carriageReturn) {
            const size_t close = text.find(cdataClose, cdata);
            const size_t end = close == std::string::npos ? text.size() : close + cdataClose.size();
            escaped.append(text, from, end - from);
            from = end;
            cdata = text.find(cdataOpen, from);
            continue;
        }
        escaped.append(text, from, carriageReturn - from).append("&#13;");
        from = carriageReturn + 1;
    }
    return from == 0 ? text : escaped.append(text, from, std::string::npos);
}

// The file text of a settings document: four spaces of indentation per level, "\n" line ends,
// UTF-8.
std::string serialise(const pugi::xml_document& document)
{
    TextWriter writer;
    document.save(writer, "    ", pugi::format_indent, pugi::encoding_utf8);
    return escapeCarriageReturns(writer.text);
}

}  // namespace

TStr VeskSettings::formatMutexName(const TStr& path)
{
    if (path.isEmpty())
        return TStr("");
    const TStr lastComponent = TPath(path).baseName();
    if (lastComponent.isEmpty())
        return TStr("");
    return TStr("/%1%2").arg(static_cast<long>(::getuid())).arg(lastComponent);
}

// A missing file takes no mutex and reads as an empty document; nothing is ever written here
// (a repaired declaration reaches the disk with the next save).
bool VeskSettings::open(const TPath& pathname, bool keepPending)
{
    if (!VESK_SETTINGS_HOLDS(!pathname.isEmpty()))
        return false;
    refresh(keepPending);
    const char* pPath = pathname.toUtf8();
    if (!VESK_SETTINGS_HOLDS(pPath != NULL))
        return false;
    if (!pathname.exists()) {
        if (setupEmptyXmlDoc() && !keepPending)
            _filePath = pathname;
        return !_filePath.isEmpty();
    }
    const MutexHold hold({utf8Of(formatMutexName(pathname))});
    std::string text;
    if (!readWholeFile(pPath, text))
        return false;
    repairDoubledDeclaration(text);
    const bool loaded = loadText(text.c_str(), keepPending);
    if (loaded && !keepPending)
        _filePath = pathname;
    return loaded;
}

// The pending changes stay recorded whatever the outcome, so a failed save can be retried.
bool VeskSettings::save(const TPath& outFile)
{
    if (!VESK_SETTINGS_HOLDS(_bIsLoaded && !outFile.isEmpty()))
        return false;
    const MutexHold hold({utf8Of(formatMutexName(_filePath)), utf8Of(formatMutexName(outFile))});
    if (!_filePath.isEmpty() && !open(_filePath, true))
        return false;
    if (!commit())
        return false;
    if (_pXmlRoot && !_pXmlRoot.first_child())
        return false;
    if (!createMissingFolder(outFile) || !writeDeclaration(_xmlDoc))
        return false;
    return veskutil_settings::replaceFile(utf8Of(outFile), serialise(_xmlDoc), _bAllUsers);
}
