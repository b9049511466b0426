// Tests of the custom environment reader with real files in fresh temporary folders.  Every
// TEST runs in a process of its own, so gCustomEnvMgr is fresh (not yet loaded) in each.
#include "CVeskUtilCustomEnv.h"
#include "veskutil.h"

#include "custom_env_support.h"
#include "other_users.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

using veskutil_test::customEnvXml;
using veskutil_test::StdoutCapture;
using veskutil_test::TempDir;
using veskutil_test::text;
using veskutil_test::writeFile;

namespace {

// When both variables are set, the file named by this one is read and the other is left alone. The
// load result tells them apart: 2 when the thin client file fails, 3 when the custom one does, 1
// when neither variable is set.
const char* const kThinClient = veskutil_test::kThinClientVariable;
const char* const kCustomEnv = veskutil_test::kCustomEnvVariable;

// Each test starts with neither variable set and adds the files it needs. lookUp() chains the
// helpers: it writes the document, points the variable at it, loads a new reader and asks for one
// key.
class CustomEnv : public ::testing::Test {
protected:
    // Values inherited from the shell that runs the tests would make a reader load a file that the
    // test did not write.
    void SetUp() override
    {
        ::unsetenv(kThinClient);
        ::unsetenv(kCustomEnv);
    }

    // Writes a file into the temporary folder and returns its path.
    std::string file(const std::string& name, const std::string& content)
    {
        const std::string path = mDir.file(name);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
        // compile in a function that returns a string.
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }

    // Names a file holding content in variable.
    void useFile(const char* variable, const std::string& name, const std::string& content)
    {
        ::setenv(variable, file(name, content).c_str(), 1);
    }

    // The value of key in a fresh reader over a custom environment file holding document.
    std::string lookUp(const std::string& document, const std::string& key)
    {
        // The same name is written over at each call, so one test can look up many documents in
        // turn; the new reader keeps nothing of the document before.
        useFile(kCustomEnv, "custom.xml", document);
        CVeskUtilCustomEnv reader;
        // A document without the key, or with another root element, still loads with 0. An empty
        // answer from lookUp() therefore means that nothing was found for the key, not that the
        // load failed.
        EXPECT_EQ(reader.loadConfigFile(), 0);
        return text(reader.getStringValue(TStr(key.c_str())));
    }

    // A member, so that the files outlive every reader and reload within a test and go away with
    // the fixture.
    TempDir mDir;
};

// The state before a first load attempt. A status of -1 cannot be confused with a load result,
// which is 0 to 3 in these tests.
void expectNotYetLoaded(const CVeskUtilCustomEnv& reader)
{
    EXPECT_EQ(text(reader.mPlatform), "Linux");
    EXPECT_FALSE(reader.mLoaded);
    EXPECT_TRUE(reader.mLoadPending);
    EXPECT_FALSE(reader.mThinClient);
    EXPECT_EQ(reader.mLoadStatus, -1);
}

TEST_F(CustomEnv, ConstructionLoadsNothing)
{
    useFile(kCustomEnv, "custom.xml", customEnvXml({{"K", "/v"}}));
    expectNotYetLoaded(gCustomEnvMgr);
    // This reader is constructed while the variable already names a good file, so a constructor
    // that read it would show here as loaded.
    CVeskUtilCustomEnv local;
    expectNotYetLoaded(local);
}

TEST_F(CustomEnv, FirstLookupLoadsTheGlobalReader)
{
    useFile(kCustomEnv, "custom.xml", customEnvXml({{"VESK_LOG_FILE_LOCATION", "/srv/logs"}}));
    EXPECT_EQ(text(gCustomEnvMgr.getStringValue(TStr("VESK_LOG_FILE_LOCATION"))), "/srv/logs");
    // The lookup itself ran the load: nothing here calls loadConfigFile(), yet the reader is no
    // longer pending and has status 0.
    EXPECT_FALSE(gCustomEnvMgr.mLoadPending);
    EXPECT_TRUE(gCustomEnvMgr.mLoaded);
    EXPECT_FALSE(gCustomEnvMgr.mThinClient);
    EXPECT_EQ(gCustomEnvMgr.mLoadStatus, 0);
}

TEST_F(CustomEnv, EmptyKeyLoadsNothing)
{
    useFile(kCustomEnv, "custom.xml", customEnvXml({{"", "/v"}}));
    EXPECT_EQ(text(gCustomEnvMgr.getStringValue(TStr(""))), "");
    EXPECT_EQ(text(gCustomEnvMgr.getStringValue(TStr())), "");
    // Still pending after both lookups: without a key the reader answers before it reaches the
    // load that a real key sets off.
    EXPECT_TRUE(gCustomEnvMgr.mLoadPending);
}

TEST_F(CustomEnv, NoVariableLoadsNothing)
{
    CVeskUtilCustomEnv reader;
    EXPECT_EQ(text(reader.getStringValue(TStr("K"))), "");
    EXPECT_EQ(reader.mLoadStatus, 1);
    EXPECT_EQ(reader.loadConfigFile(), 1);
    EXPECT_FALSE(reader.mLoaded);
    // An attempt ends the pending state, not a success: mLoaded stays false while the status is 1.
    EXPECT_FALSE(reader.mLoadPending);
}

TEST_F(CustomEnv, ThinClientVariableWins)
{
    // Both files define K with different values, so the answer shows which file was read.
    useFile(kThinClient, "thin.xml", customEnvXml({{"K", "/thin"}}));
    useFile(kCustomEnv, "custom.xml", customEnvXml({{"K", "/custom"}}));
    CVeskUtilCustomEnv reader;
    EXPECT_EQ(reader.loadConfigFile(), 0);
    EXPECT_TRUE(reader.mThinClient);
    EXPECT_EQ(text(reader.getStringValue(TStr("K"))), "/thin");
}

// A failing file of the variable in charge gives its own result; the other file is not tried.
TEST_F(CustomEnv, UnreadableOrMalformedFiles)
{
    const std::string good = file("good.xml", customEnvXml({{"K", "/good"}}));
    const std::string malformed = file("bad.xml", "<VESKCUSTOMENV><PLATFORM OS=\"Linux\">");
    const std::string missing = mDir.file("missing.xml");
    struct Case {
        // nullptr leaves the variable unset, so the custom one is in charge. An empty text still
        // counts as set: it takes charge and fails with 2, although the custom file is good.
        const char* thinClient;
        const char* custom;
        int result;
    } cases[] = {
        {malformed.c_str(), good.c_str(), 2}, {missing.c_str(), good.c_str(), 2},
        {"", good.c_str(), 2},                 {nullptr, malformed.c_str(), 3},
        {nullptr, missing.c_str(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.thinClient ? c.thinClient : "-") + " / " + c.custom);
        // The environment carries over from case to case, so each round must set or unset both
        // variables before its reader loads.
        c.thinClient ? ::setenv(kThinClient, c.thinClient, 1) : ::unsetenv(kThinClient);
        ::setenv(kCustomEnv, c.custom, 1);
        CVeskUtilCustomEnv reader;
        // Started before the load, so that a message from the load or from the later lookup would
        // be caught; a failing file has to stay silent.
        StdoutCapture out;
        EXPECT_EQ(reader.loadConfigFile(), c.result);
        EXPECT_EQ(reader.mLoadStatus, c.result);
        EXPECT_FALSE(reader.mLoaded);
        // False also in the cases where the thin client variable was in charge: the mode is on
        // only after its file has loaded.
        EXPECT_FALSE(reader.mThinClient);
        EXPECT_EQ(text(reader.getStringValue(TStr("K"))), "");
        EXPECT_EQ(out.text(), "");
    }
}

// The load result of a custom environment file at path, from a child that a watchdog ends
// (exit status -1) should the load hang.
int loadResultInWatchedChild(const std::string& path)
{
    ::setenv(kCustomEnv, path.c_str(), 1);
    // The child inherits the variable set just above. Its exit status carries the load result, and
    // values from 0 to 3 pass through that unchanged.
    return veskutil_test::waitForExit(veskutil_test::startChild(
        [] {
            CVeskUtilCustomEnv reader;
            return reader.loadConfigFile();
        },
        60));
}

// Only a regular file is read: a FIFO there would block every program of the installation
// until someone wrote to it, a device could feed it without end.  The program goes on at
// once with the file reported unusable.
TEST_F(CustomEnv, OnlyARegularFileIsRead)
{
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would wait until
    // the watchdog ended the child, and -1 would come back instead of 3.
    ASSERT_EQ(::mkfifo(mDir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(loadResultInWatchedChild(mDir.file("fifo")), 3);
    EXPECT_EQ(loadResultInWatchedChild("/dev/zero"), 3);
    EXPECT_EQ(loadResultInWatchedChild(mDir.path()), 3);
}

// A link that another user planted in a folder shared by all is not followed, so a root
// program cannot be made to read a file of someone else's choosing as its environment.
TEST_F(CustomEnv, LinkPlantedInASharedFolderIsNotFollowed)
{
    // Empty when the test can run here; otherwise the reason, which becomes the skip message.
    const std::string why = veskutil_test::whyOtherUsersCannotBeTested();
    if (!why.empty())
        GTEST_SKIP() << why;
    veskutil_test::SharedFolders folders;
    const std::string target = file("custom.xml", customEnvXml({{"K", "/v"}}));
    const std::string link = folders.shared("custom.xml");
    ASSERT_TRUE(veskutil_test::plantLink(veskutil_test::kAttackerUid, target, link));
    EXPECT_EQ(loadResultInWatchedChild(link), 3);
    // The counterpart of the check above: the same file loads when named directly, so the 3 comes
    // from the link and not from the content.
    EXPECT_EQ(loadResultInWatchedChild(target), 0);
}

TEST_F(CustomEnv, ReloadSeesChangedVariablesOnlyWhenAsked)
{
    useFile(kCustomEnv, "first.xml", customEnvXml({{"K", "/first"}}));
    CVeskUtilCustomEnv reader;
    EXPECT_EQ(text(reader.getStringValue(TStr("K"))), "/first");
    useFile(kCustomEnv, "second.xml", customEnvXml({{"K", "/second"}}));
    // The variable already names the second file, but the reader has loaded once and answers from
    // what it holds; only the explicit loadConfigFile() below looks at the environment again.
    EXPECT_EQ(text(reader.getStringValue(TStr("K"))), "/first");
    EXPECT_EQ(reader.loadConfigFile(), 0);
    EXPECT_EQ(text(reader.getStringValue(TStr("K"))), "/second");
    ::unsetenv(kCustomEnv);
    // A reload that finds no variable also drops the values of the load before, so K is empty
    // afterwards and not "/second".
    EXPECT_EQ(reader.loadConfigFile(), 1);
    EXPECT_FALSE(reader.mLoaded);
    EXPECT_EQ(text(reader.getStringValue(TStr("K"))), "");
}

TEST_F(CustomEnv, ReloadClearsThinClientMode)
{
    useFile(kThinClient, "thin.xml", customEnvXml({{"K", "/thin"}}));
    CVeskUtilCustomEnv reader;
    ASSERT_EQ(reader.loadConfigFile(), 0);
    ASSERT_TRUE(reader.mThinClient);
    ::unsetenv(kThinClient);
    useFile(kCustomEnv, "custom.xml", customEnvXml({{"K", "/custom"}}));
    EXPECT_EQ(reader.loadConfigFile(), 0);
    // The flag describes the latest load, so a reload through the other variable has to take it
    // back.
    EXPECT_FALSE(reader.mThinClient);
    EXPECT_EQ(text(reader.getStringValue(TStr("K"))), "/custom");
}

// How documents map to the value of the key "K".
TEST_F(CustomEnv, DocumentShapes)
{
    // The three builders nest as root(platform(os, key(id, inner))). Keeping the levels apart lets
    // a case repeat, drop or misname one of them.
    auto platform = [](const char* os, const std::string& keys) {
        return std::string("<PLATFORM OS=\"") + os + "\">" + keys + "</PLATFORM>";
    };
    auto key = [](const char* id, const std::string& inner) {
        return std::string("<KEY ID=\"") + id + "\">" + inner + "</KEY>";
    };
    auto root = [](const std::string& inner) { return "<VESKCUSTOMENV>" + inner + "</VESKCUSTOMENV>"; };
    struct Case {
        const char* what;
        // Held by value, because the builders return temporaries that a plain pointer would
        // outlive.
        std::string document;
        std::string value;
    } cases[] = {
        {"plain", root(platform("Linux", key("K", "<STRING>/v</STRING>"))), "/v"},
        {"CDATA", root(platform("Linux", key("K", "<STRING><![CDATA[/a<b>&c]]></STRING>"))), "/a<b>&c"},
        {"entities", root(platform("Linux", key("K", "<STRING>/x&amp;y&lt;&#x41;&#66;&quot;</STRING>"))), "/x&y<AB\""},
        {"edge blanks kept", root(platform("Linux", key("K", "<STRING>  /p  </STRING>"))), "  /p  "},
        {"blank text dropped", root(platform("Linux", key("K", "<STRING>   </STRING>"))), ""},
        {"line ends", root(platform("Linux", key("K", "<STRING>a\r\nb\rc</STRING>"))), "a\nb\nc"},
        {"comment skipped", root(platform("Linux", key("K", "<STRING><!-- c -->/v</STRING>"))), "/v"},
        {"empty STRING", root(platform("Linux", key("K", "<STRING/>"))), ""},
        {"other system only", root(platform("Windows", key("K", "<STRING>/w</STRING>"))), ""},
        {"OS with case", root(platform("linux", key("K", "<STRING>/l</STRING>"))), ""},
        {"ID with case", root(platform("Linux", key("k", "<STRING>/l</STRING>"))), ""},
        {"later platform wins",
         root(platform("Linux", key("K", "<STRING>/one</STRING>")) +
              platform("Windows", key("K", "<STRING>/w</STRING>")) +
              platform("Linux", key("K", "<STRING>/two</STRING>"))),
         "/two"},
        {"later platform without the key",
         root(platform("Linux", key("K", "<STRING>/one</STRING>")) +
              platform("Linux", key("J", "<STRING>/j</STRING>"))),
         "/one"},
        {"first key wins",
         root(platform("Linux", key("K", "<STRING>/first</STRING>") + key("K", "<STRING>/second</STRING>"))),
         "/first"},
        {"key without STRING skipped",
         root(platform("Linux", key("K", "<TEXT>/t</TEXT>") + key("K", "<STRING>/second</STRING>"))),
         "/second"},
        {"first STRING of a key", root(platform("Linux", key("K", "<STRING>/a</STRING><STRING>/b</STRING>"))), "/a"},
        {"unknown parts ignored",
         root("<NOTE>x</NOTE>" + platform("Linux", "<X/>" + key("K", "<STRING a=\"1\">/v<B/></STRING>"))),
         "/v"},
        {"other root", "<CUSTOMENV>" + platform("Linux", key("K", "<STRING>/v</STRING>")) + "</CUSTOMENV>", ""},
        {"declaration and instruction",
         "<?xml version=\"1.0\"?><?app x?>" + root(platform("Linux", key("K", "<STRING>/v</STRING>"))), "/v"},
    };
    // Platforms and keys follow opposite rules: "/one" and "/two" in two Linux platforms give
    // "/two", but "/first" and "/second" under one platform give "/first". A later platform that
    // lacks the key does not hide an earlier value.
    for (const Case& c : cases)
        EXPECT_EQ(lookUp(c.document, "K"), c.value) << c.what;
}

std::string utf16Bytes(const std::u16string& units, bool bigEndian)
{
    std::string bytes;
    // The byte order mark goes in as an ordinary unit, so it gets the same byte order as the text:
    // FF FE for little endian, FE FF for big endian.
    for (char16_t unit : std::u16string(1, u'\xFEFF') + units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // The braces build a string from exactly two characters, so zero bytes are kept: U+00E9
        // becomes E9 00 or 00 E9.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST_F(CustomEnv, EncodingsAreDetected)
{
    // The declaration says UTF-16 without a byte order, so the same text serves both orders and
    // the mark in front tells them apart.
    const std::u16string document =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><VESKCUSTOMENV><PLATFORM OS=\"Linux\">"
        u"<KEY ID=\"K\"><STRING>/caf\u00E9/\u6570</STRING></KEY></PLATFORM></VESKCUSTOMENV>";
    // Values come back as UTF-8 whatever the file used: U+00E9 is C3 A9 and U+6570 is E6 95 B0.
    const std::string expected = "/caf\xC3\xA9/\xE6\x95\xB0";
    const std::string utf8 =
        "<VESKCUSTOMENV><PLATFORM OS=\"Linux\"><KEY ID=\"K\"><STRING>/caf\xC3\xA9/\xE6\x95\xB0"
        "</STRING></KEY></PLATFORM></VESKCUSTOMENV>";
    EXPECT_EQ(lookUp(utf16Bytes(document, false), "K"), expected) << "UTF-16LE";
    EXPECT_EQ(lookUp(utf16Bytes(document, true), "K"), expected) << "UTF-16BE";
    EXPECT_EQ(lookUp(utf8, "K"), expected) << "UTF-8";
    EXPECT_EQ(lookUp("\xEF\xBB\xBF" + utf8, "K"), expected) << "UTF-8 with a mark";
}

TEST_F(CustomEnv, NonAsciiKey)
{
    EXPECT_EQ(lookUp(customEnvXml({{"SCHL\xC3\x9C" "SSEL", "/k"}}), "SCHL\xC3\x9CSSEL"), "/k");
}

// ---- "$" references ----

struct Expansion {
    // The text stored for K, with its references not yet expanded.
    const char* value;
    const char* result;
    const char* output;  // what goes to standard output
};

class References : public CustomEnv {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so it must be called here for the two file
        // variables to be cleared.
        CustomEnv::SetUp();
        ::setenv("HOME", "/home/u", 1);
        ::setenv("VESK_T_EMPTY", "", 1);
        ::setenv("VESK_T_A", "/a", 1);
        ::setenv("VESK_T_NESTED", "n$VESK_T_A", 1);
        ::setenv("VESK_T_LEADING", "$VESK_T_A/l", 1);
        ::setenv("VESK_T_DOLLAR", "$", 1);
        ::setenv("VESK_T_SELF", "x$VESK_T_SELF", 1);
        ::unsetenv("VESK_T_UNSET");
    }

    void check(const Expansion& e)
    {
        // Must exist before lookUp(), which does both the load and the expansion, or the message
        // about an unset variable would escape the comparison.
        StdoutCapture out;
        const std::string value = lookUp(customEnvXml({{"K", e.value}}), "K");
        EXPECT_EQ(value, e.result) << e.value;
        EXPECT_EQ(out.text(), e.output) << e.value;
    }
};

TEST_F(References, Expanded)
{
    // "$VESK_T_NESTED/x" becomes "n$VESK_T_A/x"; the scan goes on at index 1, finds the new "$"
    // there and ends with "n/a/x". "$VESK_T_LEADING/x" becomes "$VESK_T_A/l/x", whose "$" at index
    // 0 is already behind the scan and stays.
    const Expansion cases[] = {
        {"$HOME/x", "/home/u/x", ""},
        {"$HOME", "/home/u", ""},
        {"/pre/$VESK_T_A", "/pre//a", ""},
        {"$VESK_T_EMPTY/x", "/x", ""},
        {"$VESK_T_A/$HOME/$VESK_T_A", "/a//home/u//a", ""},
        // Text brought in is scanned after the reference's "$" only.
        {"$VESK_T_NESTED/x", "n/a/x", ""},
        {"$VESK_T_LEADING/x", "$VESK_T_A/l/x", ""},
        {"$VESK_T_DOLLAR/x", "$/x", ""},
        {"/x/$", "/x/$", ""},
        {"$", "$", ""},
        {"caf\xC3\xA9/$VESK_T_A", "caf\xC3\xA9//a", ""},
    };
    for (const Expansion& e : cases)
        check(e);
}

TEST_F(References, UnsetVariableIsReportedAndKept)
{
    // In the last case the known reference stands at index 11, but its text "$VESK_T_A" first
    // occurs at index 0, within "$VESK_T_AB". "/a" goes in there, leaving "/aB/" and the real
    // reference unexpanded.
    const Expansion cases[] = {
        {"$VESK_T_UNSET/x", "$VESK_T_UNSET/x", "Environment variable VESK_T_UNSET could not be found\n"},
        // The name runs to the next "/": HOME$VESK_T_A; the "$" inside starts a reference too.
        {"$HOME$VESK_T_A/x", "$HOME/a/x", "Environment variable HOME$VESK_T_A could not be found\n"},
        {"${HOME}/x", "${HOME}/x", "Environment variable {HOME} could not be found\n"},
        {"$/x", "$/x", "Environment variable  could not be found\n"},
        {"$VESK_T_UNSET/$HOME", "$VESK_T_UNSET//home/u", "Environment variable VESK_T_UNSET could not be found\n"},
        // The first occurrence of a reference in the whole value is the one replaced.
        {"$VESK_T_AB/$VESK_T_A", "/aB/$VESK_T_A", "Environment variable VESK_T_AB could not be found\n"},
    };
    for (const Expansion& e : cases)
        check(e);
}

TEST_F(References, SelfReferenceStopsExpanding)
{
    // Each expansion puts in one "x" and the same reference one place further on, which would
    // never end. It stops after 256 rounds, keeps the last reference as text and prints nothing.
    const std::string expected = std::string(256, 'x') + "$VESK_T_SELF/y";
    check({"$VESK_T_SELF/y", expected.c_str(), ""});
}

// ---- findString ----

TEST(FindString, Table)
{
    struct Case {
        const char* text;
        const char* pattern;
        // Where the search begins, counted in characters. A negative start acts as 0 (-5 finds the
        // "a" at 0), and one at or past the end finds nothing.
        int start;
        // Counted from the beginning of the text, not from start: "c" in "abcabc" from 3 gives 5.
        // It counts characters, not bytes, so "y" after a three-byte character is at 2, not 4. An
        // empty pattern gives -1.
        int result;
    } cases[] = {
        {"abcabc", "c", 3, 5},   {"abcabc", "c", 0, 2},    {"abcabc", "a", 1, 3},
        {"abc", "abcd", 0, -1},  {"abc", "c", 4, -1},      {"abc", "c", 3, -1},
        {"abcabc", "a", -5, 0},  {"abcabc", "bc", -1, 1},  {"abc", "x", 0, -1},
        {"", "a", 0, -1},        {"abc", "", 0, -1},       {"abc", "abc", 0, 0},
        {"abcabc", "abc", 2, 3}, {"abcab", "abc", 3, -1},
        {"\xC3\xA9" "a\xC3\xA9", "\xC3\xA9", 1, 2},        {"x\xE6\x95\xB0y", "y", 0, 2},
    };
    CVeskUtilCustomEnv reader;
    for (const Case& c : cases) {
        EXPECT_EQ(reader.findString(TStr(c.text), TStr(c.pattern), c.start), c.result)
            << c.text << " / " << c.pattern << " from " << c.start;
    }
    // One reader serves all cases and is still pending: findString() works on its arguments and
    // sets off no load.
    EXPECT_TRUE(reader.mLoadPending);
}

}  // namespace
