// A program of the product family, built against the installed library only.
#include "VeskSettings.h"
#include "tstr.h"
#include "veskutilVersion.h"

// The install test hands pugixml over from a prefix of its own, which only the veskutil
// package's dependency on pugixml puts on the include path.
#ifndef VESKUTIL_TEST_PUGIXML_FROM_ITS_PREFIX
#error "pugixml.hpp did not come from the pugixml prefix that the veskutil package requires"
#endif

#include <cstdio>
#include <cstring>

namespace {

// A settings store that also reads its document's elements, through pugixml itself: the
// consumer needs pugixml's headers and its library, both of which the package must bring.
class SectionReader : public VeskSettings {
public:
    const char* nameOfSection(const char* name)
    {
        return findXmlSection(TStr(name)).attribute(kXmlTagSectionName).value();
    }
};

}  // namespace

int main()
{
    TStr greeting("hello");
    greeting += " world";
    SectionReader settings;
    if (!settings.parse(TStr("<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Data>"
                             "</Section></VeskSettings>"), false))
        return 1;
    TStr value;
    if (!settings.getData(TStr("S"), TStr("k"), value) || !(value == "v"))
        return 2;
    if (std::strcmp(veskUtilVersionString(), "36.0.11.0") != 0)
        return 3;
    if (std::strcmp(settings.nameOfSection("S"), "S") != 0)
        return 4;
    std::printf("%s, settings value %s, version %s\n", greeting.toUtf8(), value.toUtf8(),
                veskUtilVersionString());
    return 0;
}
