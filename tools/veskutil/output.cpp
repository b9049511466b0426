// output.cpp - argument helpers and JSON text of the veskutil tool.
#include "output.h"

#include "tstr.h"

#include <algorithm>
#include <cstdio>

namespace tool {

bool printedHelp(const Arguments& args, const char* usage)
{
    const bool asked = std::any_of(args.begin(), args.end(),
                                   [](const std::string& a) { return a == "-h" || a == "--help"; });
    if (asked)
        std::fputs(usage, stdout);
    return asked;
}

bool takeFlag(Arguments& args, const std::string& flag)
{
    auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

std::string takeOption(Arguments& args, const std::string& command, const std::string& name)
{
    const std::string joined = name + "=";
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (it->compare(0, joined.size(), joined) == 0) {
            std::string value = it->substr(joined.size());
            args.erase(it);
            return value;
        }
        if (*it == name) {
            if (it + 1 == args.end())
                throw UsageError(command, name + " needs a value");
            std::string value = *(it + 1);
            args.erase(it, it + 2);
            return value;
        }
    }
    return std::string();
}

void refuseUnknownOptions(const Arguments& args, const std::string& command)
{
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-')
            throw UsageError(command, "unknown option " + a);
    }
}

std::string utf8Text(const TStr& value)
{
    const char* utf8 = value.toUtf8();
    return utf8 ? utf8 : "";
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace tool
