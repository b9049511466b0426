// output.cpp - the results stream, error texts and the text forms of results.
#include "output.h"

#include "VeskSettings.h"
#include "tstr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tool {

namespace {

// The original standard output, owned from takeStandardOutput to finishResults; null when
// descriptor 1 was not open.
FILE* gResults = nullptr;
// The first error met while writing results (EBADF when there was no standard output).
int gResultsError = 0;

// Keeps the first error, which is nearest to the cause: after a full disk, a later failure to
// close does not replace ENOSPC in the message.
void noteResultsError(int error)
{
    if (gResultsError == 0)
        gResultsError = error;
}

// What to do about a failed system call, where the cause makes it plain.
const char* adviceFor(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "check the owner and modes of the file and of its folders (ls -ld), or run as a "
               "user who may use them";
    case EISDIR:
        return "that is a folder: give the path of a settings file";
    case ENOTDIR:
        return "a part of the path is a file, not a folder: check the path";
    case ELOOP:
        return "the path runs through too many symbolic links, or through one that is not "
               "followed (a link in a shared sticky folder owned by someone else): give the "
               "path of the file itself";
    case ENOENT:
        return "a folder on the way is missing: check the path";
    case ENAMETOOLONG:
        return "the path, or a name in it, is too long";
    case ENOSPC:
    case EDQUOT:
        return "the disk or your quota is full: free some space and try again";
    case EROFS:
        return "the file system is mounted read-only";
    case EIO:
        return "the device reported an error: check the disk";
    default:
        return "";
    }
}

// Appends text from begin to end as JSON string content; it holds only characters XML can
// hold, of which tab, line feed and carriage return are the controls.
void appendJsonCharacters(std::string& out, const char* begin, const char* end)
{
    // Bytes of multi-byte UTF-8 characters match no case and are copied one by one, which leaves
    // the characters whole.
    for (const char* c = begin; c != end; ++c) {
        switch (*c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += *c;
        }
    }
}

}  // namespace

// Copies descriptor 1 for the results before dup2 turns it into standard error; in the other order
// the original output would be lost.
void takeStandardOutput()
{
    // The 3 is the lowest number allowed for the copy, so it cannot land on a standard descriptor
    // that happens to be closed. The close-on-exec flag keeps it out of programs started from
    // here.
    const int results = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (results >= 0)
        gResults = ::fdopen(results, "w");
    if (!gResults)
        noteResultsError(results >= 0 ? errno : EBADF);
    ::dup2(2, 1);
    // Without a buffer, text printed through stdout appears at once, in order with what the tool
    // writes to stderr.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void writeResult(const std::string& bytes)
{
    // Errors are only noted, not thrown, so a command finishes its work and finishResults reports
    // the failure once.
    if (!gResults)
        noteResultsError(EBADF);
    else if (std::fwrite(bytes.data(), 1, bytes.size(), gResults) != bytes.size())
        noteResultsError(errno);
}

int printUsage(const char* usage)
{
    writeResult(usage);
    return kExitOk;
}

int finishResults(int status)
{
    if (gResults) {
        // Cleared because ferror may report a failure from an earlier write that leaves no errno
        // now; EIO then stands in for the unknown cause.
        errno = 0;
        if (std::fflush(gResults) != 0 || std::ferror(gResults))
            noteResultsError(errno != 0 ? errno : EIO);
        // Closing can fail on its own, as some file systems report a failed write only then.
        if (std::fclose(gResults) != 0)
            noteResultsError(errno);
        gResults = nullptr;
    }
    if (gResultsError == 0)
        return status;
    std::fprintf(stderr, "veskutil: could not write the results to standard output: %s\n",
                 std::strerror(gResultsError));
    // An earlier failure keeps its own status: 1 stays 1, and only 0 turns into 5.
    return status == kExitOk ? kExitCannotWrite : status;
}

std::string describeError(int error)
{
    // An error without advice gives the system's text alone, with no dangling "; ".
    const std::string advice = adviceFor(error);
    return std::string(std::strerror(error)) + (advice.empty() ? "" : "; " + advice);
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    const char* rest = text.data();
    const char* const end = rest + text.size();
    while (rest != end) {
        const long bad = VeskSettings::firstByteXmlCannotHold(rest, long(end - rest));
        const char* stop = bad < 0 ? end : rest + bad;
        appendJsonCharacters(out, rest, stop);
        if (stop == end)
            break;
        const unsigned char byte = static_cast<unsigned char>(*stop);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte < 0x20 ? byte : 0xfffd);
        out += escaped;
        // Goes on just one byte further, so three bad bytes in a row give three replacements, and
        // good text right after a bad byte is kept.
        rest = stop + 1;
    }
    return out + "\"";
}

// The backslash is escaped as well, so that a real line feed, written \n, differs from a backslash
// followed by n, written \\n. The key a=b becomes a\=b.
std::string lineText(const std::string& text, bool isKey)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=': out += isKey ? "\\=" : "="; break;
        default: out += c;
        }
    }
    return out;
}

std::string utf8Text(const TStr& value)
{
    // toUtf8 may give null, from which a std::string must not be built.
    const char* utf8 = value.toUtf8();
    return utf8 ? utf8 : "";
}

}  // namespace tool
