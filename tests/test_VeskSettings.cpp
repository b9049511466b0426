// test_VeskSettings.cpp - the settings store within one process and between two: the file
// format, the read rules, pending changes, opening, saving and its file handling.
//
// Many processes at once, killed writers and SIGALRM timers are in
// test_VeskSettings_processes.cpp.
#include "VeskSettings.h"

#include "c_str.h"

#include "growth.h"
#include "settings_file.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using veskutil_test::entriesOf;
using veskutil_test::exitStatusOf;
using veskutil_test::permissionsOf;
using veskutil_test::readFile;
using veskutil_test::runInChild;
using veskutil_test::SettingsFile;
using veskutil_test::Signal;
using veskutil_test::TempDir;
using veskutil_test::writeFile;

namespace {

// The declaration line with its line end, 56 characters in all. Expected texts are built from it
// byte for byte, and the repair test cuts it to its first 55 characters to leave the line end out.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A settings document in the file format: the declaration, the root and the given body.
std::string settingsText(const std::string& body)
{
    // The body goes in unchanged, so it must bring its own indentation and line ends when the
    // result is compared with a saved file.
    return kDeclaration + "<VeskSettings>\n" + body + "</VeskSettings>\n";
}

// A settings document holding one value, name/key, as the store writes it.
std::string oneValueText(const std::string& name, const std::string& key,
                         const std::string& value)
{
    // Nothing is escaped here: name, key and value must already be in the form they have inside
    // XML. That lets a test pass "a&#1;b" and get a character reference into the file. The indents
    // of four and eight spaces are part of the format the saved files are compared with.
    return settingsText("    <Section Name=\"" + name + "\">\n"
                        "        <Data Key=\"" + key + "\">" + value + "</Data>\n"
                        "    </Section>\n");
}

// The value of name/key as the object sees it, or "<absent>".
std::string valueOf(VeskSettings& settings, const char* name, const char* key)
{
    // A value that exists but is empty gives "", while a missing one gives "<absent>", so a test
    // can tell the two apart. The null check matters because building a std::string from a null
    // pointer is undefined.
    TStr value;
    if (!settings.getData(name, key, value))
        return "<absent>";
    return value.toUtf8() ? value.toUtf8() : "";
}

// A section's pairs as "k=v;" in key order.
std::string sectionOf(VeskSettings& settings, const char* name)
{
    // "<refused>" stands for a false return of getSection. A section that is merely unknown is
    // expected to return true with no pairs, which gives "".
    VeskSettings::KeyValuePairs pairs;
    if (!settings.getSection(name, pairs))
        return "<refused>";
    std::string text;
    for (const auto& pair : pairs)
        text += std::string(pair.first.toUtf8()) + "=" + pair.second.toUtf8() + ";";
    return text;
}

}  // namespace

// ---- the file format ----

TEST(VeskSettingsFormat, SavedFileIsTheFormatByteForByte)
{
    SettingsFile file;
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    // Net is set first but expected last. The sections come out as General, Net and the keys as
    // Language, Theme, so the order of the setData calls does not show in a new file.
    settings.setData("Net", "Port", "80");
    settings.setData("General", "Language", "en");
    settings.setData("General", "Theme", "dark");
    ASSERT_TRUE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), settingsText("    <Section Name=\"General\">\n"
                                                  "        <Data Key=\"Language\">en</Data>\n"
                                                  "        <Data Key=\"Theme\">dark</Data>\n"
                                                  "    </Section>\n"
                                                  "    <Section Name=\"Net\">\n"
                                                  "        <Data Key=\"Port\">80</Data>\n"
                                                  "    </Section>\n"));
}

// Document order is kept; new data go to the end of their section, new sections to the end
// of the root; what the store does not read (comments, other elements) is not written back
// except other elements, which stay where they were.
TEST(VeskSettingsFormat, SaveKeepsDocumentOrderAndAppendsNewElements)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), "<?xml version=\"1.0\"?>\n<!-- by hand -->\n"
                                       "<VeskSettings><Section Name=\"B\"><Data Key=\"z\">1</Data>"
                                       "<Data Key=\"a\">2</Data></Section><Other/>"
                                       "<Section Name=\"A\"><Data Key=\"m\">3</Data></Section>"
                                       "</VeskSettings>"));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    // The three calls cover the three cases: A/b is a new key in a known section and lands after m
    // although it sorts before it, C/c needs a new section at the end of the root, and B/z changes
    // an existing value in place. The short declaration of the input is also replaced by the full
    // one.
    settings.setData("A", "b", "4");
    settings.setData("C", "c", "5");
    settings.setData("B", "z", "6");
    ASSERT_TRUE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), settingsText("    <Section Name=\"B\">\n"
                                                  "        <Data Key=\"z\">6</Data>\n"
                                                  "        <Data Key=\"a\">2</Data>\n"
                                                  "    </Section>\n"
                                                  "    <Other />\n"
                                                  "    <Section Name=\"A\">\n"
                                                  "        <Data Key=\"m\">3</Data>\n"
                                                  "        <Data Key=\"b\">4</Data>\n"
                                                  "    </Section>\n"
                                                  "    <Section Name=\"C\">\n"
                                                  "        <Data Key=\"c\">5</Data>\n"
                                                  "    </Section>\n"));
}

TEST(VeskSettingsFormat, SpecialCharactersAreEscapedAndReadBackUnchanged)
{
    // Each text is tried as an element's text and, through tag, inside the Name and Key
    // attributes, since the two places have different escaping needs. An XML reader may turn a raw
    // CR or CR LF into a single LF, so "cr\rlf\r\n" comes back equal only if the CR is written in
    // escaped form. None of the texts holds "/", which setData would refuse.
    const std::vector<std::string> texts = {
        "a&b", "<tag>", "say \"hi\"", "it's", "tab\there", "two\nlines", "cr\rlf\r\n",
        " padded ", "caf\xc3\xa9 \xe2\x82\xac", "]]>", "&amp; literal"};
    SettingsFile file;
    VeskSettings writer;
    ASSERT_TRUE(writer.open(file.path().c_str()));
    for (size_t i = 0; i < texts.size(); ++i) {
        // The index keeps names and keys distinct and makes them easy to find in the file: text 0
        // gives the tag "n0a&b", which the check below looks for as Key="n0a&amp;b".
        const std::string tag = "n" + std::to_string(i) + texts[i];
        ASSERT_TRUE(writer.setData(tag.c_str(), tag.c_str(), texts[i].c_str())) << i;
    }
    ASSERT_TRUE(writer.save(file.path().c_str()));
    const std::string saved = readFile(file.path());
    EXPECT_THAT(saved, testing::HasSubstr("Key=\"n0a&amp;b\">a&amp;b</Data>"));
    EXPECT_THAT(saved, testing::HasSubstr(">&lt;tag&gt;</Data>"));
    EXPECT_THAT(saved, testing::HasSubstr("Name=\"n2say &quot;hi&quot;\""));

    // A second object is needed here: the writer still has its pending values and would answer
    // from them, which would say nothing about the file.
    VeskSettings reader;
    ASSERT_TRUE(reader.open(file.path().c_str()));
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string tag = "n" + std::to_string(i) + texts[i];
        EXPECT_EQ(valueOf(reader, tag.c_str(), tag.c_str()), texts[i]) << i;
    }
}

// ---- the read rules ----

struct ReadCase {
    // One row of the read rules: body is the XML to read, name and key are what is asked for, and
    // expected is compared with the result of valueOf, so "" means present but empty.
    const char* what;
    const char* body;         // inside <VeskSettings>
    const char* name;
    const char* key;
    const char* expected;     // "<absent>" when not read
};

// GoogleTest finds this overload by argument lookup and prints the short description for a failing
// parameter instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.what;
}

class VeskSettingsRead : public testing::TestWithParam<ReadCase> {};

TEST_P(VeskSettingsRead, ReadsTheValueAsTheRulesSay)
{
    const ReadCase& c = GetParam();
    VeskSettings settings;
    // The extra section Z gives every document one readable value. Without it, a case such as data
    // without "Key" would leave a document with sections but no data, for which parse returns
    // false, and the test would stop before it looked at the value.
    ASSERT_TRUE(settings.parse((std::string("<VeskSettings>") + c.body +
                                "<Section Name=\"Z\"><Data Key=\"z\">z</Data></Section>"
                                "</VeskSettings>").c_str()));
    EXPECT_EQ(valueOf(settings, c.name, c.key), c.expected) << c.what;
}

// In the whitespace case the name is written a&#9;b, then a literal tab, then c. XML turns a
// literal tab in an attribute into a space but keeps one given as a reference, so the section is
// found as "a\tb c". The duplicate cases show that a later section of the same name can add key j
// but cannot replace key k.
INSTANTIATE_TEST_SUITE_P(
    Rules, VeskSettingsRead,
    testing::Values(
        ReadCase{"plain", "<Section Name=\"A\"><Data Key=\"k\">v</Data></Section>", "A", "k", "v"},
        ReadCase{"first data of a key wins",
                 "<Section Name=\"A\"><Data Key=\"k\">1</Data><Data Key=\"k\">2</Data></Section>",
                 "A", "k", "1"},
        ReadCase{"first section of a name wins",
                 "<Section Name=\"A\"><Data Key=\"k\">1</Data></Section>"
                 "<Section Name=\"A\"><Data Key=\"k\">2</Data><Data Key=\"j\">3</Data></Section>",
                 "A", "k", "1"},
        ReadCase{"a later section of the name adds keys",
                 "<Section Name=\"A\"><Data Key=\"k\">1</Data></Section>"
                 "<Section Name=\"A\"><Data Key=\"j\">3</Data></Section>",
                 "A", "j", "3"},
        ReadCase{"blanks read as empty", "<Section Name=\"A\"><Data Key=\"k\">   </Data></Section>",
                 "A", "k", ""},
        ReadCase{"no text reads as empty", "<Section Name=\"A\"><Data Key=\"k\"/></Section>", "A",
                 "k", ""},
        ReadCase{"CDATA is text",
                 "<Section Name=\"A\"><Data Key=\"k\"><![CDATA[<b>&amp;</b>]]></Data></Section>", "A",
                 "k", "<b>&amp;</b>"},
        ReadCase{"references are expanded",
                 "<Section Name=\"A\"><Data Key=\"k\">&#65;&#x42;&amp;&lt;&gt;&quot;&apos;</Data>"
                 "</Section>",
                 "A", "k", "AB&<>\"'"},
        ReadCase{"whitespace in a name becomes spaces",
                 "<Section Name=\"a&#9;b\tc\"><Data Key=\"k\">v</Data></Section>", "a\tb c", "k",
                 "v"},
        ReadCase{"a section without \"Name\" is ignored",
                 "<Section name=\"A\"><Data Key=\"k\">v</Data></Section>", "A", "k", "<absent>"},
        ReadCase{"data without \"Key\" are ignored",
                 "<Section Name=\"A\"><Data key=\"k\">v</Data></Section>", "A", "k", "<absent>"},
        ReadCase{"other elements are ignored",
                 "<Other Name=\"A\"><Data Key=\"k\">v</Data></Other>"
                 "<Section Name=\"A\"><Value Key=\"k\">v</Value></Section>",
                 "A", "k", "<absent>"},
        ReadCase{"nested sections are not read",
                 "<Section Name=\"A\"><Section Name=\"B\"><Data Key=\"k\">v</Data></Section>"
                 "</Section>",
                 "B", "k", "<absent>"}));

TEST(VeskSettingsRead, GetSectionReadsOneSectionOnly)
{
    VeskSettings settings;
    ASSERT_TRUE(settings.parse("<VeskSettings><Section Name=\"A\"><Data Key=\"k\">v</Data>"
                               "<Data Key=\"j\">w</Data></Section><Section Name=\"BA\"><Data "
                               "Key=\"x\">1</Data></Section><Section Name=\"A/B\"><Data "
                               "Key=\"y\">2</Data></Section></VeskSettings>"));
    // BA ends with the name asked for, and A/B starts with it followed by the separator, so a
    // search that matches part of a composite key would mix their values into A. The document
    // lists k before j, while the pairs come back sorted as j, k.
    EXPECT_EQ(sectionOf(settings, "A"), "j=w;k=v;");
    EXPECT_EQ(sectionOf(settings, "BA"), "x=1;");
    EXPECT_EQ(sectionOf(settings, "Absent"), "");
}

TEST(VeskSettingsRead, WhatCountsAsLoaded)
{
    struct Case {
        const char* text;
        bool loaded;
    };
    // A root with no content counts as loaded, but a root whose section has no data does not. A
    // Data element with a key and no text is enough to make the same section count.
    for (const Case& c : std::vector<Case>{
             {"<VeskSettings/>", true},
             {"<VeskSettings><Section Name=\"A\"/></VeskSettings>", false},
             {"<VeskSettings><Section Name=\"A\"><Data Key=\"k\"/></Section></VeskSettings>", true},
             {"<Other><Section Name=\"A\"><Data Key=\"k\">v</Data></Section></Other>", false},
             {"<VeskSettings><Section Name=\"A\">", false},
             {"not xml at all", false}}) {
        VeskSettings settings;
        EXPECT_EQ(settings.parse(c.text), c.loaded) << c.text;
    }
}

// ---- pending changes ----

TEST(VeskSettingsPending, SetsAndRemovalsOverlayTheValuesRead)
{
    VeskSettings settings;
    ASSERT_TRUE(settings.parse("<VeskSettings><Section Name=\"A\"><Data Key=\"k\">file</Data>"
                               "<Data Key=\"j\">file</Data></Section></VeskSettings>"));
    ASSERT_TRUE(settings.setData("A", "k", "set"));
    EXPECT_EQ(valueOf(settings, "A", "k"), "set");
    // Key j comes from the document, so its removal has to be remembered as a pending change that
    // hides the value read. Key new below exists only as a pending set, and removing it must
    // succeed as well.
    ASSERT_TRUE(settings.removeData("A", "j"));
    EXPECT_EQ(valueOf(settings, "A", "j"), "<absent>");
    ASSERT_TRUE(settings.setData("A", "new", "x"));
    ASSERT_TRUE(settings.removeData("A", "new"));
    // The old content checks that a failed getData also clears its output, so a caller that
    // ignores the result does not go on with a value from an earlier call.
    TStr value("stale");
    EXPECT_FALSE(settings.getData("A", "new", value));
    EXPECT_TRUE(value.isEmpty());
    // Removing a key that was neither read nor set gives false, unlike removeSection, which is
    // expected to return true for an unknown section.
    EXPECT_FALSE(settings.removeData("A", "never"));
    EXPECT_EQ(sectionOf(settings, "A"), "k=set;");
    // A set after a removal replaces the removal. The section therefore shows j again, with the
    // new value and not the one from the document.
    ASSERT_TRUE(settings.setData("A", "j", "back"));
    EXPECT_EQ(sectionOf(settings, "A"), "j=back;k=set;");
}

TEST(VeskSettingsPending, ConstObjectsReadWhatTheObjectReads)
{
    VeskSettings settings;
    ASSERT_TRUE(settings.parse("<VeskSettings><Section Name=\"A\"><Data Key=\"k\">file</Data>"
                               "<Data Key=\"j\">file</Data></Section></VeskSettings>"));
    ASSERT_TRUE(settings.setData("A", "k", "set"));
    ASSERT_TRUE(settings.removeData("A", "j"));
    // Through a const reference the compiler can choose only const members. The loop compares
    // their answers with those of the non-const object for a pending set (k), a pending removal
    // (j) and an unknown key.
    const VeskSettings& reader = settings;
    for (const char* key : {"k", "j", "absent"}) {
        TStr value("stale");
        const bool found = reader.getData("A", key, value);
        EXPECT_EQ(found ? std::string(value.toUtf8()) : "<absent>", valueOf(settings, "A", key));
    }
    VeskSettings::KeyValuePairs pairs;
    ASSERT_TRUE(reader.getSection("A", pairs));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs.begin()->first, "k");
    EXPECT_EQ(pairs.begin()->second, "set");
}

TEST(VeskSettingsPending, ChangesNeedNoDocumentAndEndOnlyWithRefresh)
{
    VeskSettings settings;
    ASSERT_TRUE(settings.setData("A", "k", "v"));
    EXPECT_EQ(valueOf(settings, "A", "k"), "v");
    // The second argument true keeps the pending changes across the new document. The call below
    // leaves it out, and the default drops them, so k disappears with it.
    ASSERT_TRUE(settings.parse("<VeskSettings/>", true));
    EXPECT_EQ(valueOf(settings, "A", "k"), "v");
    ASSERT_TRUE(settings.parse("<VeskSettings/>"));
    EXPECT_EQ(valueOf(settings, "A", "k"), "<absent>");
}

TEST(VeskSettingsPending, RemoveSectionRemovesWhatTheObjectKnows)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), settingsText("    <Section Name=\"A\">\n"
                                                    "        <Data Key=\"a\">1</Data>\n"
                                                    "        <Data Key=\"b\">2</Data>\n"
                                                    "    </Section>\n"
                                                    "    <Section Name=\"BA\">\n"
                                                    "        <Data Key=\"c\">3</Data>\n"
                                                    "    </Section>\n")));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    // Section A now has two values from the file and one that is only pending, and removeSection
    // must take all three. BA gets a pending value too, to show that a section whose name merely
    // ends in A keeps both kinds.
    settings.setData("A", "p", "pending");
    settings.setData("BA", "d", "4");
    ASSERT_TRUE(settings.removeSection("A"));
    EXPECT_EQ(sectionOf(settings, "A"), "");
    EXPECT_EQ(sectionOf(settings, "BA"), "c=3;d=4;");
    // Setting b after the section was removed cancels the removal for that key alone. The save
    // then keeps section A with b as its one value, while a stays removed and p is not written.
    ASSERT_TRUE(settings.setData("A", "b", "again"));
    ASSERT_TRUE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), settingsText("    <Section Name=\"A\">\n"
                                                  "        <Data Key=\"b\">again</Data>\n"
                                                  "    </Section>\n"
                                                  "    <Section Name=\"BA\">\n"
                                                  "        <Data Key=\"c\">3</Data>\n"
                                                  "        <Data Key=\"d\">4</Data>\n"
                                                  "    </Section>\n"));
    EXPECT_TRUE(settings.removeSection("Absent"));
}

TEST(VeskSettingsPending, RemovingTheLastValueOfASectionRemovesTheSection)
{
    SettingsFile file;
    const std::string before = settingsText("    <Section Name=\"A\">\n"
                                            "        <Data Key=\"a\">1</Data>\n"
                                            "    </Section>\n"
                                            "    <Section Name=\"B\">\n"
                                            "        <Data Key=\"b\">2</Data>\n"
                                            "    </Section>\n");
    ASSERT_TRUE(writeFile(file.path(), before));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    // The save must drop the whole Section element of A and not leave an empty one behind. A file
    // whose sections hold no data would not count as loaded the next time it is opened.
    settings.removeData("A", "a");
    ASSERT_TRUE(settings.save(file.path().c_str()));
    const std::string onlyB = oneValueText("B", "b", "2");
    EXPECT_EQ(readFile(file.path()), onlyB);
    // Removing every value would leave no section: nothing is written.
    settings.removeData("B", "b");
    EXPECT_FALSE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), onlyB);
}

// Names and keys holding "/" cannot be told apart inside a composite key; they are refused.
TEST(VeskSettingsPending, NamesAndKeysWithSlashAreRefused)
{
    VeskSettings settings;
    ASSERT_TRUE(settings.parse("<VeskSettings><Section Name=\"a\"><Data Key=\"b\">1</Data>"
                               "</Section><Section Name=\"a/b\"><Data Key=\"c\">2</Data>"
                               "</Section></VeskSettings>"));
    // All calls that change something refuse the slash, but reading does not: getData still finds
    // the hand-written a/b with key c below. The first two calls would both lead to the composite
    // key a/b/c, which shows why they cannot be told apart.
    EXPECT_FALSE(settings.setData("a/b", "c", "x"));
    EXPECT_FALSE(settings.setData("a", "b/c", "x"));
    EXPECT_FALSE(settings.removeData("a", "b/c"));
    EXPECT_FALSE(settings.removeData("a/b", "c"));
    EXPECT_FALSE(settings.removeSection("a/b"));
    EXPECT_EQ(valueOf(settings, "a/b", "c"), "2");
    // The hand-written section a/b is not part of section a.
    ASSERT_TRUE(settings.removeSection("a"));
    EXPECT_EQ(valueOf(settings, "a", "b"), "<absent>");
    EXPECT_EQ(valueOf(settings, "a/b", "c"), "2");
    EXPECT_EQ(sectionOf(settings, "a"), "");
}

// The first byte XML 1.0 cannot hold, for texts a caller might hand over.
struct XmlTextCase {
    // A std::string and not a C string, because one case holds a NUL byte in the middle and its
    // length has to be kept.
    std::string text;
    long firstBadByte;  // -1: XML can hold the whole text
};

// The expected number is the offset of the character's first byte, not of the byte that proves it
// wrong. In "ok\xed\xa0\x80" the byte \xed could begin a legal character and \xa0 is what makes it
// a surrogate, yet the result is 2, where \xed stands. In the same way "x\xe2\x82" gives 1,
// although the fault is the missing third byte.
const XmlTextCase kXmlTextCases[] = {
    {"plain text", -1},
    {"tab\tline feed\ncarriage return\r", -1},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", -1},  // 2-, 3- and 4-byte characters
    {"\x7f \xc2\x85 \xef\xbf\xbd \xf4\x8f\xbf\xbf", -1},  // DEL, NEL, U+FFFD, U+10FFFF
    {"a\x01b", 1},
    {"ab\x1f", 2},
    {std::string("a\0b", 3), 1},
    {"caf\xe9", 3},                   // a Latin-1 byte
    {"x\xe2\x82", 1},                 // cut short
    {"\x80", 0},                      // a stray continuation byte
    {"\xc0\xaf", 0},                  // overlong
    {"\xe0\x80\xaf", 0},              // overlong
    {"ok\xed\xa0\x80", 2},            // an encoded surrogate
    {"ab\xef\xbf\xbe", 2},            // U+FFFE
    {"\xef\xbf\xbf", 0},              // U+FFFF
    {"\xf4\x90\x80\x80", 0},          // above U+10FFFF
    {"\xf8\x88\x80\x80\x80", 0},      // five bytes
};

TEST(VeskSettingsPending, FirstByteXmlCannotHoldIsTheStartOfTheFirstBadCharacter)
{
    // The length is passed separately, so the check goes past a NUL byte: for the three bytes a,
    // NUL, b it must report 1 and not stop as if the text had ended.
    for (const XmlTextCase& c : kXmlTextCases)
        EXPECT_EQ(VeskSettings::firstByteXmlCannotHold(c.text.data(), long(c.text.size())),
                  c.firstBadByte) << testing::PrintToString(c.text);
}

// Other XML readers reject a whole file for one such character: setData records nothing,
// in the name, the key or the value.
TEST(VeskSettingsPending, TextXmlCannotHoldIsRefused)
{
    SettingsFile file;
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    ASSERT_TRUE(settings.setData("S", "k", "kept"));
    for (const XmlTextCase& c : kXmlTextCases) {
        // Texts that XML can hold are skipped, and so is the one with the NUL byte: c_str() would
        // end it after "a", and setData would rightly accept that.
        if (c.firstBadByte < 0 || c.text.find('\0') != std::string::npos)
            continue;
        const char* bad = c.text.c_str();
        EXPECT_FALSE(settings.setData(bad, "k", "v")) << testing::PrintToString(c.text);
        EXPECT_FALSE(settings.setData("S", bad, "v")) << testing::PrintToString(c.text);
        EXPECT_FALSE(settings.setData("S", "k", bad)) << testing::PrintToString(c.text);
        EXPECT_EQ(sectionOf(settings, bad), "");
    }
    // The last setData of each round aimed at this same key, so the value still being "kept" shows
    // that a refused set does not disturb an earlier pending one.
    EXPECT_EQ(sectionOf(settings, "S"), "k=kept;");
    ASSERT_TRUE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), oneValueText("S", "k", "kept"));

    // A subclass writing into its document directly is refused the same text.
    struct DocumentWriter : VeskSettings {
        using VeskSettings::setupEmptyXmlDoc;
        using VeskSettings::setXmlData;
    } writer;
    // The empty document has to exist before setXmlData can add elements to it. The valid call at
    // the end shows that the two refusals before it come from the text and not from the state of
    // the document.
    ASSERT_TRUE(writer.setupEmptyXmlDoc());
    EXPECT_FALSE(writer.setXmlData("S", "k", "a\x01"));
    EXPECT_FALSE(writer.setXmlData("S\xff", "k", "v"));
    EXPECT_TRUE(writer.setXmlData("S", "k", "v"));
}

// What a file already holds is read and written back as the XML library gives it: the store
// refuses only what a caller hands it.
TEST(VeskSettingsPending, TextAlreadyInTheFileIsKept)
{
    SettingsFile file;
    // The file holds a reference to character 1 and a lone Latin-1 byte, both of which setData
    // would refuse. The reader is expected to hand over the bytes \x01 and \xe9 for them.
    ASSERT_TRUE(writeFile(file.path(), oneValueText("S", "old", "a&#1;b caf\xe9")));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    // The literal is split after \x01 because a hexadecimal escape takes every hex digit that
    // follows, so the b would become part of the number.
    EXPECT_EQ(valueOf(settings, "S", "old"), "a\x01" "b caf\xe9");
    ASSERT_TRUE(settings.setData("S", "new", "v"));
    ASSERT_TRUE(settings.save(file.path().c_str()));
    VeskSettings reader;
    ASSERT_TRUE(reader.open(file.path().c_str()));
    EXPECT_EQ(valueOf(reader, "S", "old"), "a\x01" "b caf\xe9");
    EXPECT_EQ(valueOf(reader, "S", "new"), "v");
    EXPECT_TRUE(reader.removeData("S", "old"));
}

// The names getSection shows a value of: read or pending, not removed, each once, ascending;
// a hand-written name holding "/" is none of them.
TEST(VeskSettingsPending, SectionNamesAreThoseWithAValue)
{
    VeskSettings settings;
    ASSERT_TRUE(settings.parse("<VeskSettings><Section Name=\"B\"><Data Key=\"b\">1</Data>"
                               "</Section><Section Name=\"A\"><Data Key=\"a\">2</Data>"
                               "<Data Key=\"x\">3</Data></Section><Section Name=\"B\"><Data "
                               "Key=\"c\">4</Data></Section><Section Name=\"Gone\"><Data "
                               "Key=\"g\">5</Data></Section><Section Name=\"h/i\"><Data "
                               "Key=\"j\">6</Data></Section></VeskSettings>"));
    // What is left after these changes: A keeps x after losing a, B is listed once although the
    // document has it twice, and C exists only as a pending set. Gone lost its value, D was set
    // and removed again, and h/i holds a slash, so the list is A, B, C.
    ASSERT_TRUE(settings.removeSection("Gone"));
    ASSERT_TRUE(settings.removeData("A", "a"));
    ASSERT_TRUE(settings.setData("C", "c", "7"));
    ASSERT_TRUE(settings.setData("D", "d", "8"));
    ASSERT_TRUE(settings.removeData("D", "d"));
    // The vector starts with an entry of its own to check that getSectionNames replaces the
    // content and does not append to it.
    std::vector<TStr> names{TStr("stale")};
    settings.getSectionNames(names);
    std::vector<std::string> texts;
    for (const TStr& name : names)
        texts.push_back(name.toUtf8());
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "C"}));
}

// A document that is never re-read (no stored path) is committed again by every save: the
// elements removed by the first commit must not be handed out again by the caches.
TEST(VeskSettingsPending, RemovedElementsNeverComeBackFromTheCaches)
{
    SettingsFile file;
    VeskSettings settings;
    ASSERT_TRUE(settings.parse("<VeskSettings><Section Name=\"A\"><Data Key=\"k\">1</Data>"
                               "</Section><Section Name=\"B\"><Data Key=\"b\">2</Data><Data "
                               "Key=\"c\">3</Data></Section></VeskSettings>"));
    settings.removeData("A", "k");
    settings.removeData("B", "b");
    ASSERT_TRUE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), oneValueText("B", "c", "3"));
    // The first save took out the whole section A and the element of B/b. These sets need both
    // again, so new elements must be created: A now follows B, and b follows c. A cached pointer
    // to a removed element would send the new value to a place that is no longer in the document.
    settings.setData("A", "j", "new");
    settings.setData("B", "b", "set");
    ASSERT_TRUE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), settingsText("    <Section Name=\"B\">\n"
                                                  "        <Data Key=\"c\">3</Data>\n"
                                                  "        <Data Key=\"b\">set</Data>\n"
                                                  "    </Section>\n"
                                                  "    <Section Name=\"A\">\n"
                                                  "        <Data Key=\"j\">new</Data>\n"
                                                  "    </Section>\n"));
}

// A key or section the file holds twice: a removal takes every occurrence, so no older
// value comes back from the duplicate.
struct DuplicateCase {
    // One way of holding a value twice, together with the call that removes it. The body may be
    // written without indentation, but sectionLeft must be in the exact saved format, since it is
    // compared as text.
    const char* what;
    const char* body;                                  // the root's content in the file
    std::function<bool(VeskSettings&)> remove;
    const char* sectionLeft;                           // the section A left, "" for none
};

void PrintTo(const DuplicateCase& c, std::ostream* out)
{
    *out << c.what;
}

class VeskSettingsDuplicates : public testing::TestWithParam<DuplicateCase> {};

TEST_P(VeskSettingsDuplicates, RemovedKeyIsGoneFromTheFile)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), settingsText(GetParam().body)));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    // The removal must report success in each case, also where the first section A has no key k
    // and the value comes from the second one.
    ASSERT_TRUE(GetParam().remove(settings));
    ASSERT_TRUE(settings.save(file.path().c_str()));
    const std::string keep = "    <Section Name=\"Keep\">\n"
                             "        <Data Key=\"x\">1</Data>\n"
                             "    </Section>\n";
    // The saved file is the remaining part of A, if there is one, followed by Keep. In the third
    // case the first A keeps j and stays, while the second A loses its only value k and is dropped
    // as a whole.
    EXPECT_EQ(readFile(file.path()), settingsText(GetParam().sectionLeft + keep));
    // Reading the file afresh checks the point of the test: had one occurrence been left, the
    // value "old" would now be returned for k.
    VeskSettings reread;
    ASSERT_TRUE(reread.open(file.path().c_str()));
    EXPECT_EQ(valueOf(reread, "A", "k"), "<absent>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VeskSettingsDuplicates,
    testing::Values(
        DuplicateCase{"key twice in one section",
                      "<Section Name=\"A\"><Data Key=\"k\">new</Data><Data Key=\"k\">old</Data>"
                      "</Section><Section Name=\"Keep\"><Data Key=\"x\">1</Data></Section>",
                      [](VeskSettings& s) { return s.removeData("A", "k"); }, ""},
        DuplicateCase{"key in both sections of one name",
                      "<Section Name=\"A\"><Data Key=\"k\">new</Data></Section>"
                      "<Section Name=\"Keep\"><Data Key=\"x\">1</Data></Section>"
                      "<Section Name=\"A\"><Data Key=\"k\">old</Data></Section>",
                      [](VeskSettings& s) { return s.removeData("A", "k"); }, ""},
        DuplicateCase{"key only in the second section of its name",
                      "<Section Name=\"A\"><Data Key=\"j\">1</Data></Section>"
                      "<Section Name=\"Keep\"><Data Key=\"x\">1</Data></Section>"
                      "<Section Name=\"A\"><Data Key=\"k\">old</Data></Section>",
                      [](VeskSettings& s) { return s.removeData("A", "k"); },
                      "    <Section Name=\"A\">\n"
                      "        <Data Key=\"j\">1</Data>\n"
                      "    </Section>\n"},
        DuplicateCase{"section twice, removed whole",
                      "<Section Name=\"A\"><Data Key=\"k\">new</Data><Data Key=\"j\">1</Data>"
                      "</Section><Section Name=\"Keep\"><Data Key=\"x\">1</Data></Section>"
                      "<Section Name=\"A\"><Data Key=\"j\">2</Data><Data Key=\"k\">old</Data>"
                      "</Section>",
                      [](VeskSettings& s) { return s.removeSection("A"); }, ""}));

// ---- caller errors ----

#ifdef NDEBUG
const bool kAssertionsCompiledIn = false;
#else
// The standard macro NDEBUG turns assert off, so this tells the tests whether a wrong call ends
// the process or returns false. It reflects how this test was built, so the library has to be
// built with the same setting.
const bool kAssertionsCompiledIn = true;
#endif

TEST(VeskSettingsCallerErrors, AreAssertedWithTheConditionOrRefused)
{
    struct Case {
        std::function<bool(VeskSettings&)> call;
        const char* condition;
    };
    const TStr empty("");
    // Each condition must repeat the text of the assertion exactly, because the test searches for
    // it in the message. Whoever rewords an assertion in VeskSettings has to change it here too.
    // The save case passes a proper path, so the part of its condition that fails is _bIsLoaded.
    const std::vector<Case> cases = {
        {[&](VeskSettings& s) { return s.setData("A", "k", empty); },
         "!name.isEmpty() && !key.isEmpty() && !value.isEmpty()"},
        {[&](VeskSettings& s) { return s.setData(empty, "k", "v"); },
         "!name.isEmpty() && !key.isEmpty() && !value.isEmpty()"},
        {[&](VeskSettings& s) { TStr v; return s.getData("A", empty, v); },
         "!name.isEmpty() && !key.isEmpty()"},
        {[&](VeskSettings& s) { return s.removeData(empty, "k"); },
         "!name.isEmpty() && !key.isEmpty()"},
        {[&](VeskSettings& s) { return s.removeSection(empty); }, "!name.isEmpty()"},
        {[&](VeskSettings& s) { VeskSettings::KeyValuePairs p; return s.getSection(empty, p); },
         "!name.isEmpty()"},
        {[&](VeskSettings& s) { return s.open(TPath("")); }, "!pathname.isEmpty()"},
        {[&](VeskSettings& s) { return s.parse(empty); }, "!xmlStr.isEmpty()"},
        {[&](VeskSettings& s) { return s.save(TPath("/tmp/x.xml")); },
         "_bIsLoaded && !outFile.isEmpty()"},
        {[&](VeskSettings& s) { return s.commit(); }, "_bIsLoaded"},
    };
    for (const Case& c : cases) {
        // A fresh object for each call has no document, which is what makes save and commit fail
        // their check. In a build with assertions the call runs in a child process, so its abort
        // does not end the test run.
        VeskSettings settings;
        if (kAssertionsCompiledIn) {
            // glibc prints a failed assertion with the expression between a backquote and an
            // apostrophe. Searching for both marks ensures that the whole condition is matched, so
            // "!name.isEmpty()" cannot pass as part of a longer one.
            EXPECT_DEATH(c.call(settings),
                         testing::AllOf(testing::HasSubstr("libraries/veskutil/VeskSettings"),
                                        testing::HasSubstr(std::string("`") + c.condition + "'")))
                << c.condition;
        } else {
            EXPECT_FALSE(c.call(settings)) << c.condition;
        }
    }
}

// ---- opening ----

TEST(VeskSettingsOpen, MissingFileReadsAsEmptyAndCreatesNothing)
{
    SettingsFile file;
    VeskSettings settings;
    EXPECT_TRUE(settings.open(file.path().c_str()));
    EXPECT_EQ(sectionOf(settings, "A"), "");
    // The folder must be completely empty: opening a missing file leaves neither a settings file
    // nor a lock file behind.
    EXPECT_TRUE(entriesOf(file.folder()).empty());
    // Without a stored path a missing file gives false, although the document is set up.
    VeskSettings fresh;
    EXPECT_FALSE(fresh.open(file.path().c_str(), true));
    fresh.setData("A", "k", "v");
    EXPECT_TRUE(fresh.save(file.path().c_str()));
}

TEST(VeskSettingsOpen, UnreadableOrDamagedFilesGiveFalse)
{
    struct Case {
        const char* what;
        std::string content;
    };
    // The text cut short keeps 60 characters: the declaration line takes 56 of them, so the file
    // ends after "<Ves", inside the root's start tag.
    for (const Case& c : std::vector<Case>{
             {"empty", ""},
             {"not XML", "settings=1\n"},
             {"cut short", settingsText("    <Section Name=\"A\">\n").substr(0, 60)},
             {"another root", "<Settings><Section Name=\"A\"><Data Key=\"k\">v</Data></Section>"
                              "</Settings>"},
             {"only a section without data", settingsText("    <Section Name=\"A\" />\n")}}) {
        SettingsFile file;
        ASSERT_TRUE(writeFile(file.path(), c.content));
        VeskSettings settings;
        // This change is made before the open to show that an open without the second argument
        // drops pending changes even when it fails. The file itself must stay as it was, damaged
        // or not.
        settings.setData("P", "p", "pending");
        EXPECT_FALSE(settings.open(file.path().c_str())) << c.what;
        EXPECT_EQ(valueOf(settings, "P", "p"), "<absent>") << c.what;
        EXPECT_EQ(readFile(file.path()), c.content) << c.what;
    }
}

TEST(VeskSettingsOpen, KeepPendingKeepsChangesOverTheNewValues)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), settingsText("    <Section Name=\"A\">\n"
                                                    "        <Data Key=\"k\">old</Data>\n"
                                                    "        <Data Key=\"j\">old</Data>\n"
                                                    "    </Section>\n")));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    settings.setData("A", "k", "mine");
    settings.removeData("A", "j");
    ASSERT_TRUE(writeFile(file.path(), settingsText("    <Section Name=\"A\">\n"
                                                    "        <Data Key=\"k\">theirs</Data>\n"
                                                    "        <Data Key=\"j\">theirs</Data>\n"
                                                    "        <Data Key=\"i\">theirs</Data>\n"
                                                    "    </Section>\n")));
    ASSERT_TRUE(settings.open(file.path().c_str(), true));
    // Each key shows one rule: i is new in the file and is read, k keeps the pending value over
    // "theirs", and j stays hidden because its removal is still pending although the file holds it
    // again.
    EXPECT_EQ(sectionOf(settings, "A"), "i=theirs;k=mine;");
}

TEST(VeskSettingsOpen, DoubledDeclarationIsRepaired)
{
    const std::string body = "<VeskSettings>\n    <Section Name=\"A\">\n        <Data "
                             "Key=\"k\">v</Data>\n    </Section>\n</VeskSettings>\n";
    struct Case {
        std::string text;
        bool readable;
    };
    // The readable cases vary what may surround the damaged declaration: other blanks between its
    // parts, a CR LF line end, and other text on the same line. In each of them the root starts on
    // a later line, so it survives when the damaged line is replaced.
    for (const Case& c : std::vector<Case>{
             {"<?<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + body, true},
             {"<?<?xml  version=\"1.0\"\tencoding=\"UTF-8\"   standalone=\"yes\"?>\r\n" + body, true},
             {"junk <?<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?> junk\n" + body,
              true},
             // The root on the damaged line goes with it.
             {"<?<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><VeskSettings>"
              "<Section Name=\"A\"><Data Key=\"k\">v</Data></Section></VeskSettings>",
              false}}) {
        SettingsFile file;
        ASSERT_TRUE(writeFile(file.path(), c.text));
        VeskSettings settings;
        EXPECT_EQ(settings.open(file.path().c_str()), c.readable) << c.text;
        if (c.readable) {
            EXPECT_EQ(valueOf(settings, "A", "k"), "v");
        }
        EXPECT_EQ(readFile(file.path()), c.text) << "open never writes";
    }
}

// The repair is defined by the expression below: every line holding the damaged declaration
// (whose blanks may run over line ends) becomes the declaration line.  open must read each
// file as parse reads the text that the expression makes of it.
TEST(VeskSettingsOpen, DeclarationRepairFollowsTheExpression)
{
    // In this expression a dot matches any character except a line end, while \s matches line ends
    // too. The leading and trailing .* therefore take in the rest of the line, and the
    // declaration's own blanks may cross into the next one. The dot in 1.0 is not escaped, so
    // "1x0" is repaired as well, but "1\n0" is not.
    const std::regex damaged(
        R"(.*<\?<\?xml\s+version="1.0"\s+encoding="UTF-8"\s+standalone="yes"\?>.*)");
    const std::string declaration = "version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    const std::string root = "<VeskSettings><Section Name=\"A\"><Data Key=\"k\">v</Data>"
                             "</Section></VeskSettings>";
    // Some of these texts are expected to stay unreadable, for example where the root follows the
    // declaration on the same line and is replaced with it. The test does not list which: both
    // ways of reading must agree, whatever the result is.
    for (const std::string& text : std::vector<std::string>{
             "<?<?xml " + declaration + "\n" + root,
             "<?<?xml " + declaration + "\r" + root,
             "<?<?xml " + declaration + root,
             "<?<?xml version=\"1x0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + root,
             "<?<?xml version=\"1\n0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + root,
             "<?<?xml version=\"1.0\"\nencoding=\"UTF-8\" standalone=\"yes\"?>\n" + root,
             "<?<?xml version=\"1.0\"\nencoding=\"UTF-8\" standalone=\"yes\"?>" + root,
             "<?<?xml\v\fversion=\"1.0\"\r\n encoding=\"UTF-8\"\t standalone=\"yes\"?>\n" + root,
             "<?<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root,
             "<?<?xml junk <?<?xml " + declaration + " junk\n" + root,
             "<?<?xml " + declaration + " <?<?xml version=\"1.0\"\nencoding=\"UTF-8\" "
                 "standalone=\"yes\"?>\n" + root,
             "<?<?xml " + declaration + " <?<?xml version=\"1.0\"\nencoding=\"UTF-8\" "
                 "standalone=\"yes\"?>" + root,
             "<?xml " + declaration + "\n<?<?xml " + declaration + "\n" + root,
             "<?<?xml " + declaration + "\n<?<?xml " + declaration + "\n" + root + "\n",
             "<?<?xml " + declaration}) {
        SettingsFile file;
        ASSERT_TRUE(writeFile(file.path(), text));
        // The match stops before the line end, which stays in the text, so the replacement must
        // not bring one of its own. The first 55 characters are the declaration without its final
        // "\n".
        const std::string repaired = std::regex_replace(text, damaged, kDeclaration.substr(0, 55));
        VeskSettings fromFile;
        VeskSettings fromText;
        EXPECT_EQ(fromFile.open(file.path().c_str()), fromText.parse(repaired.c_str())) << text;
        // Comparing the return values alone would miss a repair that loads but loses data, so the
        // values read from section A are compared too.
        EXPECT_EQ(sectionOf(fromFile, "A"), sectionOf(fromText, "A")) << text;
    }
}

// A hand-made file may hold its whole document on one line.  The repair takes time in
// proportion to the text and no stack in proportion to a line, also while it holds the mutex.
TEST(VeskSettingsOpen, DeclarationRepairOfALongLine)
{
    std::string text = "<?<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<VeskSettings><Section Name=\"A\">";
    // This puts more than 500,000 characters on a single line. A matcher that calls itself once
    // per character could run out of stack here, and one that starts again at each position would
    // take very long.
    for (int i = 0; i < 20000; ++i)
        text += "<Data Key=\"k" + std::to_string(i) + "\">v</Data>";
    text += "</Section></VeskSettings>";
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), text));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    // The last key is asked for, which shows that the line was read to its end.
    EXPECT_EQ(valueOf(settings, "A", "k19999"), "v");
}

TEST(VeskSettingsOpen, MutexNameIsUserAndFileName)
{
    // For user id 1000 the expected name is "/1000Settings.xml". The folder is not part of it, so
    // files of the same name in different folders share one mutex for a user. A path without a
    // file name gives an empty result.
    const std::string uid = std::to_string(::getuid());
    EXPECT_STREQ(VeskSettings::formatMutexName("/any/folder/Settings.xml").toUtf8(),
                 ("/" + uid + "Settings.xml").c_str());
    EXPECT_STREQ(VeskSettings::formatMutexName("Settings.xml").toUtf8(),
                 ("/" + uid + "Settings.xml").c_str());
    EXPECT_TRUE(VeskSettings::formatMutexName("").isEmpty());
    EXPECT_TRUE(VeskSettings::formatMutexName("/any/folder/").isEmpty());
}

// ---- saving ----

TEST(VeskSettingsSave, PendingChangesStayAndTheDestructorWritesNothing)
{
    SettingsFile file;
    {
        VeskSettings settings;
        ASSERT_TRUE(settings.open(file.path().c_str()));
        settings.setData("A", "k", "1");
        ASSERT_TRUE(settings.save(file.path().c_str()));
        EXPECT_EQ(valueOf(settings, "A", "k"), "1");
        // This value is set after the save and not saved itself. The file is read after the object
        // is gone, so finding only k there shows that the destructor wrote nothing.
        settings.setData("A", "j", "2");
    }
    EXPECT_EQ(readFile(file.path()), oneValueText("A", "k", "1"));
}

TEST(VeskSettingsSave, StoredFileDeletedMeanwhileGetsOnlyThePendingChanges)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), oneValueText("A", "old", "1")));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    settings.setData("A", "new", "2");
    // The save reads the stored file again, and a missing one counts as empty. The value "old" was
    // only read and never set by this object, so it is not brought back; the pending "new" is all
    // there is to write.
    ASSERT_EQ(::unlink(file.path().c_str()), 0);
    ASSERT_TRUE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), oneValueText("A", "new", "2"));
}

TEST(VeskSettingsSave, StoredFileDamagedMeanwhileIsNotOverwritten)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), oneValueText("A", "k", "1")));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    settings.setData("A", "k", "2");
    // An empty file is not the same as a missing one: it cannot be read as a settings document, so
    // the save must fail and leave it alone. The pending value stays readable from the object.
    ASSERT_TRUE(writeFile(file.path(), ""));
    EXPECT_FALSE(settings.save(file.path().c_str()));
    EXPECT_EQ(readFile(file.path()), "");
    EXPECT_EQ(valueOf(settings, "A", "k"), "2");
    // The failed read has left the object without a loaded document, so another save breaks the
    // precondition of save and ends in its assertion. The call runs in a child process, and
    // without assertions there is nothing to check here.
    if (kAssertionsCompiledIn) {
        EXPECT_DEATH(settings.save(file.path().c_str()), "_bIsLoaded");
    }
}

// Saving to another file merges the stored file's content into it; the stored path stays.
TEST(VeskSettingsSave, ToAnotherFileWritesTheMergedDocument)
{
    SettingsFile stored("stored");
    SettingsFile other("other");
    ASSERT_TRUE(writeFile(stored.path(), oneValueText("A", "k", "1")));
    const std::string storedBefore = readFile(stored.path());
    VeskSettings settings;
    ASSERT_TRUE(settings.open(stored.path().c_str()));
    settings.setData("A", "j", "2");
    ASSERT_TRUE(settings.save(other.path().c_str()));
    EXPECT_EQ(readFile(other.path()), settingsText("    <Section Name=\"A\">\n"
                                                   "        <Data Key=\"k\">1</Data>\n"
                                                   "        <Data Key=\"j\">2</Data>\n"
                                                   "    </Section>\n"));
    EXPECT_EQ(readFile(stored.path()), storedBefore);
    // The change to j was already written to the other file but is still pending, so saving to the
    // stored path writes it there as well.
    ASSERT_TRUE(settings.save(stored.path().c_str()));
    EXPECT_THAT(readFile(stored.path()), testing::HasSubstr("<Data Key=\"j\">2</Data>"));
}

TEST(VeskSettingsSave, MissingFoldersAreCreatedAndModesFollowAllUsers)
{
    ::umask(022);
    struct Case {
        bool allUsers;
        mode_t folderMode;
        mode_t fileMode;
    };
    // With a umask of 022, new files would get at most 0644 and new folders 0755. The modes 0666
    // and 0777 for all users can therefore not come from creation alone and have to be set
    // explicitly.
    for (const Case& c : std::vector<Case>{{false, 0750, 0644}, {true, 0777, 0666}}) {
        SettingsFile file;
        const std::string path = file.folder() + "/x/y/" + file.fileName();
        VeskSettings settings(c.allUsers);
        ASSERT_TRUE(settings.open(path.c_str()));
        settings.setData("A", "k", "v");
        ASSERT_TRUE(settings.save(path.c_str()));
        // The folder x is created on the way to y and is expected to have 0750 in both cases; the
        // wider mode applies to the folder that holds the file.
        EXPECT_EQ(permissionsOf(file.folder() + "/x"), 0750u) << c.allUsers;
        EXPECT_EQ(permissionsOf(file.folder() + "/x/y"), c.folderMode) << c.allUsers;
        EXPECT_EQ(permissionsOf(path), c.fileMode) << c.allUsers;
        // The file must be alone in its new folder, with no temporary file beside it. No lock file
        // is expected either, unlike in the tests that open and save a file that already exists.
        EXPECT_EQ(entriesOf(file.folder() + "/x/y"), std::vector<std::string>{file.fileName()});
    }
}

TEST(VeskSettingsSave, ReplacedFileKeepsItsModes)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), oneValueText("A", "k", "1")));
    // 0604 differs from the 0644 that a new file gets, so finding it after the save shows that the
    // mode was taken over from the old file.
    ASSERT_EQ(::chmod(file.path().c_str(), 0604), 0);
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    settings.setData("A", "k", "2");
    ASSERT_TRUE(settings.save(file.path().c_str()));
    EXPECT_EQ(permissionsOf(file.path()), 0604u);
}

TEST(VeskSettingsSave, ReplacedFileKeepsItsOwnerWhereTheProcessMaySetIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), oneValueText("A", "k", "1")));
    // A file newly made by root would belong to root, so these two ids are still there after the
    // save only if it carries them over.
    ASSERT_EQ(::chown(file.path().c_str(), 12345, 23456), 0);
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    settings.setData("A", "k", "2");
    ASSERT_TRUE(settings.save(file.path().c_str()));
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 12345u);
    EXPECT_EQ(status.st_gid, 23456u);
}

// Saves read the umask without changing it: files that other threads create while saves
// make new files all get the modes the umask gives them.
TEST(VeskSettingsSave, UmaskIsReadWithoutChangingIt)
{
    const int kSaves = 500;
    SettingsFile file;
    TempDir other;
    // With this umask a file created with 0666 gets 0644. The umask belongs to the whole process,
    // and the umask call can read it only by setting another one. If a save did that, a file
    // created by another thread at that moment would get other modes, for example 0666 under a
    // umask of 0.
    const mode_t previous = ::umask(022);
    std::atomic<bool> saving{true};
    std::atomic<long> created{0};
    std::atomic<long> wrongModes{0};
    auto createFiles = [&](const std::string& prefix) {
        for (long n = 0; saving; ++n) {
            const std::string path = other.file(prefix + std::to_string(n));
            // O_EXCL together with the counter in the name makes sure that each file is new and
            // its mode comes from this very call. The prefixes a and b keep the two threads from
            // using the same names.
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            struct stat status {};
            // A file that could not be created or examined counts as wrong too, so a final count
            // of zero also means that every creation worked.
            if (fd < 0 || ::fstat(fd, &status) != 0 || (status.st_mode & 0777) != 0644)
                ++wrongModes;
            if (fd >= 0)
                ::close(fd);
            ::unlink(path.c_str());
            ++created;
        }
    };
    std::thread first(createFiles, "a");
    std::thread second(createFiles, "b");
    VeskSettings settings;
    // The document comes from parse, so there is no stored path to read again. Had it been opened
    // from the file, the unlink in the loop below would leave the next save with nothing but
    // pending changes.
    ASSERT_TRUE(settings.parse(oneValueText("S", "k", "v").c_str()));
    int saved = 0;
    for (int n = 0; n < kSaves; ++n) {
        ::unlink(file.path().c_str());
        // The file was deleted just before, so each of the 500 saves has to create a new one.
        // Replacing an existing file would keep its modes and give no reason to read the umask.
        saved += settings.save(file.path().c_str()) ? 1 : 0;
    }
    // The flag must be cleared before the joins, because both threads run until they see it.
    saving = false;
    first.join();
    second.join();
    ::umask(previous);
    EXPECT_EQ(saved, kSaves);
    EXPECT_EQ(wrongModes, 0) << "of " << created << " files created during the saves";
    EXPECT_EQ(permissionsOf(file.path()), 0644u);
}

TEST(VeskSettingsSave, SymbolicLinkStaysALink)
{
    SettingsFile file;
    TempDir linkFolder;
    // The link has the same file name as its target but lies in another folder, so the two folders
    // can be checked separately for what the save leaves in them.
    const std::string link = linkFolder.file(file.fileName());
    ASSERT_TRUE(writeFile(file.path(), oneValueText("A", "k", "1")));
    ASSERT_EQ(::symlink(file.path().c_str(), link.c_str()), 0);
    VeskSettings settings;
    ASSERT_TRUE(settings.open(link.c_str()));
    settings.setData("A", "k", "2");
    ASSERT_TRUE(settings.save(link.c_str()));
    struct stat status {};
    // lstat looks at the link itself. With stat the check would see the target and could not tell
    // whether the link had been replaced by a regular file.
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_THAT(readFile(file.path()), testing::HasSubstr("<Data Key=\"k\">2</Data>"));
    EXPECT_EQ(entriesOf(linkFolder.path()), std::vector<std::string>{file.fileName()});
    // The lock file sits beside the file the link names, not beside the link.
    EXPECT_EQ(entriesOf(file.folder()),
              (std::vector<std::string>{"." + file.fileName() + ".lock", file.fileName()}));
}

// A failed write leaves the old file whole, no temporary file, and the changes pending.
TEST(VeskSettingsSave, UnwritableFolderLeavesTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into folders without write permission";
    SettingsFile file;
    const std::string before = oneValueText("A", "k", "1");
    ASSERT_TRUE(writeFile(file.path(), before));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    settings.setData("A", "k", "2");
    // Without write permission on the folder no new file can be created in it, although the
    // settings file itself is still writable. The lock file found below must therefore date from
    // the open, which ran before this change.
    ASSERT_EQ(::chmod(file.folder().c_str(), 0500), 0);
    EXPECT_FALSE(settings.save(file.path().c_str()));
    ASSERT_EQ(::chmod(file.folder().c_str(), 0700), 0);
    EXPECT_EQ(readFile(file.path()), before);
    EXPECT_EQ(entriesOf(file.folder()),
              (std::vector<std::string>{"." + file.fileName() + ".lock", file.fileName()}));
    // Nothing was set again after the failure, so this save works from the changes that the failed
    // one left pending.
    EXPECT_TRUE(settings.save(file.path().c_str()));
}

// ---- a full file system ----

// Runs in a child with a private mount namespace: a tmpfs of 64 KiB holds the file, and a
// filler takes the rest of its room.
int saveOntoAFullFileSystem(const std::string& mountPoint, const std::string& fileName)
{
    // The new namespace starts with a copy of the mounts, which may still be linked to the
    // original ones. Marking them private keeps the tmpfs from appearing outside this process, and
    // the mount goes away when the child ends. The value 77 tells the caller to skip the test.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 77;
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        return 77;
    const std::string path = mountPoint + "/" + fileName;
    const std::string before = oneValueText("A", "k", "old");
    EXPECT_TRUE(writeFile(path, before));
    VeskSettings settings;
    EXPECT_TRUE(settings.open(path.c_str()));
    const std::string filler = mountPoint + "/filler";
    // Writing 128 KiB into a file system of 64 KiB has to fail, and this failure is what uses up
    // the remaining room. The 16 KiB value set next then finds no space for the new file.
    EXPECT_FALSE(writeFile(filler, std::string(128 * 1024, 'f')));
    settings.setData("A", "k", std::string(16 * 1024, 'n').c_str());
    EXPECT_FALSE(settings.save(path.c_str()));
    EXPECT_EQ(readFile(path), before);
    // The list has no temporary file in it: a save that runs out of space must remove what it had
    // begun to write.
    EXPECT_EQ(entriesOf(mountPoint),
              (std::vector<std::string>{"." + fileName + ".lock", "filler", fileName}));
    EXPECT_EQ(valueOf(settings, "A", "k"), std::string(16 * 1024, 'n'));
    ::unlink(filler.c_str());
    EXPECT_TRUE(settings.save(path.c_str()));
    EXPECT_THAT(readFile(path), testing::HasSubstr(std::string(16 * 1024, 'n')));
    // Checks that fail in the child are recorded in the child's memory and would be lost when it
    // ends, so the exit status has to carry them to the parent.
    return testing::Test::HasFailure() ? 1 : 0;
}

TEST(VeskSettingsSave, FullFileSystemLeavesTheOldFileAndKeepsTheChanges)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs in a private mount namespace needs root";
    SettingsFile file;
    const int status =
        exitStatusOf(runInChild([&] { return saveOntoAFullFileSystem(file.folder(), file.fileName()); }));
    if (status == 77)
        GTEST_SKIP() << "this machine does not allow a private mount namespace with a tmpfs";
    EXPECT_EQ(status, 0);
}

// ---- two processes ----

// This process opens the file (and may save once) before a child process opens, changes and
// saves it; then this process saves.
struct TwoProcessCase {
    // ownKey is set by this process and childKey by the child, each to a value naming its writer,
    // so expected shows who won each key.
    const char* what;
    const char* ownKey;
    bool saveBeforeChild;
    const char* childKey;
    const char* expected;   // section A at the end
};

TEST(VeskSettingsTwoProcesses, SavesMergeAndTheLaterSaveWins)
{
    // In the third case the parent has already saved k when the child overwrites it. The parent's
    // set is still pending and is written again by its second save, so the result is "parent"
    // although nothing new was set in between.
    for (const TwoProcessCase& c : std::vector<TwoProcessCase>{
             {"different keys", "k2", false, "k1", "k1=child;k2=parent;"},
             {"the same key", "k", false, "k", "k=parent;"},
             {"a pending set is saved again", "k", true, "k", "k=parent;"}}) {
        SettingsFile file;
        VeskSettings settings;
        ASSERT_TRUE(settings.open(file.path().c_str()));
        settings.setData("A", c.ownKey, "parent");
        if (c.saveBeforeChild) {
            ASSERT_TRUE(settings.save(file.path().c_str()));
        }
        // The child has finished by the time its status is known, so the order is fixed: the
        // child's save comes first and the parent's second. The child opens the file on its own
        // and knows nothing of the parent's pending change.
        const int status = exitStatusOf(runInChild([&] {
            VeskSettings child;
            child.open(file.path().c_str());
            child.setData("A", c.childKey, "child");
            return child.save(file.path().c_str()) ? 0 : 1;
        }));
        ASSERT_EQ(status, 0) << c.what;
        ASSERT_TRUE(settings.save(file.path().c_str())) << c.what;
        VeskSettings reader;
        ASSERT_TRUE(reader.open(file.path().c_str()));
        EXPECT_EQ(sectionOf(reader, "A"), c.expected) << c.what;
    }
}

// A save waits for the file's mutex before it re-reads: a change saved by the holder while
// the save waits is merged, not overwritten.
TEST(VeskSettingsTwoProcesses, SaveReReadsUnderTheMutex)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), oneValueText("A", "k", "1")));
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.path().c_str()));
    settings.setData("A", "mine", "2");
    // The test takes the part of another process by using the semaphore under the same name as a
    // save does. If it does not exist yet it is created with the value 1, free, and the wait below
    // takes it to 0.
    sem_t* mutex = ::sem_open(file.mutexName().c_str(), O_CREAT, 0644, 1);
    ASSERT_NE(mutex, SEM_FAILED);
    ASSERT_EQ(::sem_wait(mutex), 0);
    Signal started;
    // The child gets a copy of settings with the pending change already in it. It leaves through
    // _exit, so the destructors of the copied test objects do not run a second time in the child.
    const pid_t saver = ::fork();
    if (saver == 0) {
        started.notify();
        ::_exit(settings.save(file.path().c_str()) ? 0 : 1);
    }
    ASSERT_TRUE(started.wait());
    // Whether or not the child waits already, it cannot re-read before the post.
    ASSERT_TRUE(writeFile(file.path(), settingsText("    <Section Name=\"A\">\n"
                                                    "        <Data Key=\"k\">1</Data>\n"
                                                    "        <Data Key=\"theirs\">3</Data>\n"
                                                    "    </Section>\n")));
    ASSERT_EQ(::sem_post(mutex), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    EXPECT_EQ(exitStatusOf(status), 0);
    ::sem_close(mutex);
    VeskSettings reader;
    ASSERT_TRUE(reader.open(file.path().c_str()));
    // The value "theirs" was written while the semaphore was held, after settings had read the
    // file. It survives only if the save reads the file again once it has the mutex; a save based
    // on the earlier read would lose it.
    EXPECT_EQ(sectionOf(reader, "A"), "k=1;mine=2;theirs=3;");
}

// ---- size ----

namespace {

// A settings file of one section holding keys values, "k0" to "k<keys - 1>".
std::string bigSectionText(long keys)
{
    std::string body = "    <Section Name=\"Big\">\n";
    for (long i = 0; i < keys; ++i)
        body += "        <Data Key=\"k" + std::to_string(i) + "\">v</Data>\n";
    return settingsText(body + "    </Section>\n");
}

// Opens file, written with keys values, and changes every one, adds as many and removes
// one in a hundred: the object a save then commits.
std::shared_ptr<VeskSettings> changedBigSection(const SettingsFile& file, long keys)
{
    // Shared ownership lets the size test copy the object into the function that saves it later. A
    // null result means that the file could not be written or opened, and callers check for it.
    auto settings = std::make_shared<VeskSettings>();
    if (!writeFile(file.path(), bigSectionText(keys)) || !settings->open(file.path().c_str()))
        return nullptr;
    for (long i = 0; i < keys; ++i) {
        const std::string n = std::to_string(i);
        settings->setData("Big", ("k" + n).c_str(), ("changed" + n).c_str());
        settings->setData("Big", ("n" + n).c_str(), "new");
    }
    // This removes k0, k7, k14 and so on, after all of them have been set, so pending sets turn
    // into removals. For 10,000 keys these are 100 different keys, the last one k693.
    for (long i = 0; i < keys / 100; ++i)
        settings->removeData("Big", ("k" + std::to_string(i * 7)).c_str());
    return settings;
}

}  // namespace

// A save of 10,000 keys read, 10,000 changed, 10,000 added and 100 removed writes each
// change once.
TEST(VeskSettingsSize, TenThousandKeysChangedAddedAndRemovedAreSaved)
{
    const long keys = 10000;
    SettingsFile file;
    const std::shared_ptr<VeskSettings> settings = changedBigSection(file, keys);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->save(file.path().c_str()));
    VeskSettings reader;
    ASSERT_TRUE(reader.open(file.path().c_str()));
    VeskSettings::KeyValuePairs pairs;
    ASSERT_TRUE(reader.getSection("Big", pairs));
    // Of 10,000 changed and 10,000 added keys 100 are removed, which leaves 19,900. A change
    // written twice would not alter this count, since a repeated key is read once, but a lost or
    // revived key would.
    EXPECT_EQ(pairs.size(), static_cast<size_t>(2 * keys - keys / 100));
    EXPECT_EQ(valueOf(reader, "Big", "k9999"), "changed9999");
    EXPECT_EQ(valueOf(reader, "Big", "k7"), "<absent>");
    EXPECT_EQ(valueOf(reader, "Big", "n0"), "new");
}

// Such a save finds every element through the caches: 10,000 keys take about ten times as
// long as 1,000, where a walk over the section per key would take a hundred times as long.
TEST(VeskSettingsSize, TenThousandKeysAreSavedWithoutWalkingPerKey)
{
    SettingsFile file;
    const double growth = veskutil_test::tenfoldGrowthOfPrepared(
        [&](long keys) {
            // The costly preparation happens here, and the function returned below does nothing
            // but save, so the two steps stay apart. It holds its own copy of the shared pointer,
            // because this local one is gone before the save runs.
            const std::shared_ptr<VeskSettings> settings = changedBigSection(file, keys);
            return [settings, &file] {
                EXPECT_TRUE(settings && settings->save(file.path().c_str()));
            };
        },
        1000);
    EXPECT_LT(growth, veskutil_test::kMostLinearGrowth);
}
