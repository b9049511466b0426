// custom_env_support.cpp - custom environment documents and standard output capture.
#include "custom_env_support.h"

#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace veskutil_test {

// toUtf8 may give null, and building a std::string from null is undefined, so both a null and an
// empty value come out as "".
std::string text(const TStr& value)
{
    const char* bytes = value.isEmpty() ? "" : value.toUtf8();
    return bytes != nullptr ? bytes : "";
}

std::string customEnvXml(const std::vector<CustomEnvKey>& keys)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VESKCUSTOMENV>\n"
                      "  <PLATFORM OS=\"Linux\">\n";
    for (const CustomEnvKey& key : keys)
        xml += "    <KEY ID=\"" + key.first + "\"><STRING>" + key.second + "</STRING></KEY>\n";
    xml += "  </PLATFORM>\n</VESKCUSTOMENV>\n";
    return xml;
}

StdoutCapture::StdoutCapture() : mSavedFd(-1), mCaptureFd(-1)
{
    // Text already waiting in the stdio buffer belongs to the old standard output; unflushed, it
    // would land in the capture.
    std::fflush(stdout);
    std::string name = temporaryFolder() + "/veskutil-stdout.XXXXXX";
    // mkstemp writes the final name over the X's. The name is unlinked right after, so the file
    // lives only as long as its descriptors and needs no cleanup.
    mCaptureFd = ::mkstemp(name.data());
    if (mCaptureFd < 0)
        std::abort();
    ::unlink(name.c_str());
    mSavedFd = ::dup(STDOUT_FILENO);
    if (mSavedFd < 0 || ::dup2(mCaptureFd, STDOUT_FILENO) < 0)
        std::abort();
}

StdoutCapture::~StdoutCapture()
{
    restore();
    ::close(mCaptureFd);
}

std::string StdoutCapture::text()
{
    // Restoring first flushes the last stdio text into the file. The descriptor shares its offset
    // with the redirected output and so stands at the end, hence the seek to 0 before reading.
    restore();
    std::string captured;
    char buffer[512];
    ssize_t got;
    ::lseek(mCaptureFd, 0, SEEK_SET);
    while ((got = ::read(mCaptureFd, buffer, sizeof buffer)) > 0)
        captured.append(buffer, static_cast<std::size_t>(got));
    return captured;
}

void StdoutCapture::restore()
{
    // -1 means the capture has already ended, so the destructor may follow text() without
    // restoring twice.
    if (mSavedFd < 0)
        return;
    // Must run while descriptor 1 is still the capture file, or the buffered text would go to the
    // real output.
    std::fflush(stdout);
    ::dup2(mSavedFd, STDOUT_FILENO);
    ::close(mSavedFd);
    mSavedFd = -1;
}

}  // namespace veskutil_test
