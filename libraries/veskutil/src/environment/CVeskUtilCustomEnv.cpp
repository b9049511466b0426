// CVeskUtilCustomEnv.cpp - loading the custom environment file, lookups, "$" expansion.
#include "CVeskUtilCustomEnv.h"

#include "paths/path_open_internal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kThinClientVariable[] = "BRIMVALE_VESK_THINCLIENT_ENV";
const char kCustomEnvVariable[] = "BRIMVALE_VESK_CUSTOM_ENV";

enum LoadResult { kLoaded = 0, kNoVariable = 1, kThinClientFailed = 2, kCustomEnvFailed = 3 };

// A value whose expansions keep bringing in new references (a variable that refers to
// itself) stops expanding after this many replacements instead of growing forever.
const int kMaxExpansions = 256;

bool loadRegularFile(pugi::xml_document& document, const char* path);
TStr valueOfKey(const pugi::xml_node& root, const TStr& platform, const TStr& key);
std::string expandReferences(std::string value);

}  // namespace

CVeskUtilCustomEnv::CVeskUtilCustomEnv()
    : mPlatform("Linux"),
      mDocument(),
      mLoaded(false),
      mLoadPending(true),
      mThinClient(false),
      mLoadStatus(-1)
{
}

CVeskUtilCustomEnv::~CVeskUtilCustomEnv() = default;

// The thin-client variable wins whenever it is set, even when its file fails to load.
int CVeskUtilCustomEnv::loadConfigFile()
{
    mLoadPending = false;
    if (mLoaded) {
        mDocument.reset();
        mLoaded = false;
        mThinClient = false;
        mLoadStatus = -1;
    }
    const char* thinClientFile = std::getenv(kThinClientVariable);
    const char* customEnvFile = std::getenv(kCustomEnvVariable);
    const char* file = thinClientFile != nullptr ? thinClientFile : customEnvFile;
    if (file == nullptr) {
        mLoadStatus = kNoVariable;
        return mLoadStatus;
    }
    if (!loadRegularFile(mDocument, file)) {
        mLoadStatus = thinClientFile != nullptr ? kThinClientFailed : kCustomEnvFailed;
        return mLoadStatus;
    }
    mLoaded = true;
    mThinClient = thinClientFile != nullptr;
    mLoadStatus = kLoaded;
    return mLoadStatus;
}

TStr CVeskUtilCustomEnv::getStringValue(const TStr& key)
{
    if (key.isEmpty())
        return TStr("");
    if (mLoadPending)
        loadConfigFile();
    if (!mLoaded)
        return TStr("");
    TStr value = valueOfKey(mDocument.child("VESKCUSTOMENV"), mPlatform, key);
    if (value.isEmpty())
        return value;
    return TStr(expandReferences(value.toUtf8()).c_str());
}

int CVeskUtilCustomEnv::findString(const TStr& text, const TStr& pattern, int start)
{
    if (text.isEmpty() || pattern.isEmpty())
        return -1;
    const long n = text.utf8CharCount();
    const long m = pattern.utf8CharCount();
    if (n < start || n < m)
        return -1;
    const int s = start > 0 ? start : 0;
    TStr rest = s > 0 ? text.right(static_cast<int>(n - s)) : text;
    if (rest.utf8CharCount() < m)
        return -1;
    for (int i = 0; !rest.isEmpty(); ++i) {
        if (rest.left(static_cast<int>(m)) == pattern)
            return s + i;
        rest = rest.mid(1);
    }
    return -1;
}

namespace {

// The file is read as every file a caller names is: a regular file only (a FIFO or device
// named there would block every program or feed it without end), never through a link
// planted in a shared sticky folder; it is then parsed as load_file parses (default options,
// the encoding detected).
bool loadRegularFile(pugi::xml_document& document, const char* path)
{
    std::string text;
    if (!veskutil_paths::readRegularFile(path, text))
        return false;
    return document.load_buffer(text.data(), text.size());
}

// The value of key among the "PLATFORM" elements of root for platform: within one element
// the first "KEY" with this "ID" and a "STRING" child wins; a later element overrides.
TStr valueOfKey(const pugi::xml_node& root, const TStr& platform, const TStr& key)
{
    TStr value("");
    for (const pugi::xml_node& element : root.children("PLATFORM")) {
        if (!(platform == element.attribute("OS").value()))
            continue;
        for (const pugi::xml_node& entry : element.children("KEY")) {
            const pugi::xml_node text = entry.child("STRING");
            if (key == entry.attribute("ID").value() && text) {
                value = TStr(text.text().as_string());
                break;
            }
        }
    }
    return value;
}

// The reference starting at the "$" at p: up to the next "/" or the end of the value.
std::string referenceAt(const std::string& value, std::string::size_type p)
{
    const std::string::size_type slash = value.find('/', p);
    return value.substr(p, slash == std::string::npos ? std::string::npos : slash - p);
}

// Replaces "$NAME" references (NAME runs up to the next "/") by the variables' values.
// Positions are byte offsets.  The first occurrence of the reference in the whole value is
// the one replaced, and text brought in by a variable is scanned in turn when it lies after
// the reference's "$".  An unset variable is reported and its reference stays.
std::string expandReferences(std::string value)
{
    std::string::size_type p = value.find('$');
    for (int expansions = 0; p != std::string::npos && expansions < kMaxExpansions;) {
        if (p + 1 >= value.size())
            break;
        const std::string reference = referenceAt(value, p);
        const std::string name = reference.substr(1);
        const char* replacement = std::getenv(name.c_str());
        if (replacement == nullptr) {
            std::printf("Environment variable %s could not be found\n", name.c_str());
        } else {
            value.replace(value.find(reference), reference.size(), replacement);
            ++expansions;
        }
        if (value.empty() || p >= value.size())
            break;
        p = value.find('$', p + 1);
    }
    return value;
}

}  // namespace
