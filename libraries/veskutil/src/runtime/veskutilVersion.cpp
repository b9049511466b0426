// veskutilVersion.cpp - version strings and build information.
//
// The numbers come from the build (the project's version, passed in as compile definitions),
// so the strings and the record cannot drift apart from the package version.
#include "veskutilVersion.h"

#define VESKUTIL_TEXT_OF(x) #x
#define VESKUTIL_TEXT(x) VESKUTIL_TEXT_OF(x)
#define VESKUTIL_VERSION_MODIFIER "a"

namespace {

const char kVersion[] = VESKUTIL_TEXT(VESKUTIL_VERSION_MAJOR) "." VESKUTIL_TEXT(
    VESKUTIL_VERSION_MINOR) "." VESKUTIL_TEXT(VESKUTIL_VERSION_PATCH) "." VESKUTIL_TEXT(VESKUTIL_VERSION_TWEAK);
const char kModifier[] = VESKUTIL_VERSION_MODIFIER;
const char kFrameworkVersion[] = VESKUTIL_TEXT(VESKUTIL_VERSION_MAJOR) VESKUTIL_VERSION_MODIFIER;

const VeskUtilBuildInformation sBuildInformation = {
    VESKUTIL_VERSION_MAJOR, VESKUTIL_VERSION_MINOR, VESKUTIL_VERSION_PATCH, VESKUTIL_VERSION_TWEAK};

}  // namespace

extern "C" const char* veskUtilVersionString()
{
    return kVersion;
}

extern "C" const char* veskUtilVersionModifierString()
{
    return kModifier;
}

extern "C" const char* veskUtilFrameworkVersionString()
{
    return kFrameworkVersion;
}

extern "C" const VeskUtilBuildInformation* veskUtilBuildInformation()
{
    return &sBuildInformation;
}
