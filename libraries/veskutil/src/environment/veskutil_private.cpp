// veskutil_private.cpp - the helpers that the files of the veskutil module share, declared
// in veskutil_private.h: texts crossing between TStr and UTF-8 byte strings, the separator
// rules of folder texts, and the first load of the custom environment file.
#include "veskutil_private.h"

#include "veskutil.h"

namespace veskutil_detail {

TStr textOf(const std::string& text)
{
    return TStr(text.c_str());
}

char separatorFor(const std::string& path)
{
    return path.find('/') != std::string::npos ? '/' : '\\';
}

std::string withTrailing(std::string path, char sep)
{
    if (path.empty() || path.back() != sep)
        path += sep;
    return path;
}

void loadCustomEnvIfPending()
{
    if (gCustomEnvMgr.mLoadPending)
        gCustomEnvMgr.loadConfigFile();
}

}  // namespace veskutil_detail
