// A program of the product family, built against the installed library only.
#include "VeskSettings.h"
#include "tstr.h"
#include "veskutilVersion.h"

#include <cstdio>
#include <cstring>

int main()
{
    TStr greeting("hello");
    greeting += " world";
    VeskSettings settings(false);
    if (!settings.parse(TStr("<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Data>"
                             "</Section></VeskSettings>"), false))
        return 1;
    TStr value;
    if (!settings.getData(TStr("S"), TStr("k"), value) || !(value == "v"))
        return 2;
    if (std::strcmp(veskUtilVersionString(), "36.0.11.0") != 0)
        return 3;
    std::printf("%s, settings value %s, version %s\n", greeting.toUtf8(), value.toUtf8(),
                veskUtilVersionString());
    return 0;
}
