// custom_env_support.h - custom environment files, TStr texts and standard output capture
// for tests.
#ifndef VESKUTIL_CUSTOM_ENV_SUPPORT_H
#define VESKUTIL_CUSTOM_ENV_SUPPORT_H

#include "tstr.h"

#include <string>
#include <utility>
#include <vector>

namespace veskutil_test {

// The variables that name the custom environment file.
constexpr const char* kThinClientVariable = "BRIMVALE_VESK_THINCLIENT_ENV";
constexpr const char* kCustomEnvVariable = "BRIMVALE_VESK_CUSTOM_ENV";

// The UTF-8 text of value as a string; empty for a value without text.
std::string text(const TStr& value);

// One key of a custom environment file: its "ID" and the text of its "STRING" element,
// written into the XML as it stands (so it may hold entities or a CDATA section).
using CustomEnvKey = std::pair<std::string, std::string>;

// A custom environment document with one "PLATFORM" element for "Linux" holding keys.
std::string customEnvXml(const std::vector<CustomEnvKey>& keys);

// Collects what is written to standard output (the descriptor and stdio) from construction
// until text() is called; text() restores the previous standard output.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written so far; ends the capture.
    std::string text();

private:
    void restore();

    int mSavedFd;
    int mCaptureFd;
};

}  // namespace veskutil_test

#endif
