// Tests of the version strings and the build information record.
#include "veskutilVersion.h"

#include <gtest/gtest.h>

#include <string>

// Checks the version strings, the stability of their pointers and the numeric record, which must
// spell the same version, so a version change has to update both the text and the number
// expectations.
TEST(Version, Strings)
{
    EXPECT_STREQ(veskUtilVersionString(), "36.0.11.0");
    EXPECT_STREQ(veskUtilVersionModifierString(), "a");
    EXPECT_STREQ(veskUtilFrameworkVersionString(), "36a");
}

TEST(Version, SamePointerEveryCall)
{
    // EXPECT_EQ on these pointers compares addresses, not text, so a function that built a new
    // copy on each call would fail.
    EXPECT_EQ(veskUtilVersionString(), veskUtilVersionString());
    EXPECT_EQ(veskUtilVersionModifierString(), veskUtilVersionModifierString());
    EXPECT_EQ(veskUtilFrameworkVersionString(), veskUtilFrameworkVersionString());
    EXPECT_EQ(veskUtilBuildInformation(), veskUtilBuildInformation());
}

TEST(Version, BuildInformationHoldsTheVersionNumbers)
{
    const VeskUtilBuildInformation* info = veskUtilBuildInformation();
    ASSERT_NE(info, nullptr);
    static_assert(sizeof(VeskUtilBuildInformation) == 4 * 8, "four 64-bit integers");
    const std::string joined = std::to_string(info->major) + "." + std::to_string(info->minor) +
                               "." + std::to_string(info->patch) + "." +
                               std::to_string(info->build);
    EXPECT_EQ(joined, veskUtilVersionString());
    EXPECT_EQ(info->major, 36);
    EXPECT_EQ(info->minor, 0);
    EXPECT_EQ(info->patch, 11);
    EXPECT_EQ(info->build, 0);
}
