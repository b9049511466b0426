// Tests of the VeskUtil functions: folder locations with and without a custom environment
// file, locales, veskSTRING records, the library search path and the installation location.
// Every TEST runs in a process of its own, so the first load of gCustomEnvMgr is fresh.
#include "veskutil.h"

#include "c_memory.h"
#include "custom_env_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

using veskutil_test::CustomEnvKey;
using veskutil_test::customEnvXml;
using veskutil_test::TempDir;
using veskutil_test::text;
using veskutil_test::writeFile;
using namespace VeskUtil;

namespace {

const char* const kThinClient = veskutil_test::kThinClientVariable;
const char* const kCustomEnv = veskutil_test::kCustomEnvVariable;

// The index is the numeric value of VeskFileType, 0 to 10, so the order here must follow the
// enumeration; the loops below look keys up as kKeys[type].
const char* const kKeys[] = {
    "VESK_COMMON_BIN_LOCATION",         "VESK_COMMON_LIB_LOCATION",
    "VESK_COMMON_LOCALIZED_DATA_LOCATION", "VESK_COMMON_DATA_LOCATION",
    "VESK_LOG_FILE_LOCATION",           "VESK_ERROR_TABLE_LOCATION",
    "VESK_ASR_FILE_LOCATION",           "VESK_PIT_FILE_LOCATION",
    "VESK_CASCADE_FILE_LOCATION",       "VESK_WEBDEPOT_FILE_LOCATION",
    "VESK_USER_SETTINGS_FILE_LOCATION"};

// Tells the expected-value code which kinds, 2 and 9 of the eleven, get a locale folder below
// their own; for the others the locale argument makes no difference.
bool isLocalized(int type)
{
    return type == kCommonLocalizedDataLocation || type == kWebDepotFileLocation;
}

// Gives each test a known HOME and neither custom environment variable. Nothing is put back
// afterwards, since each test has its own process.
class Environment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv(kThinClient);
        ::unsetenv(kCustomEnv);
        ::setenv("HOME", "/home/u", 1);
    }

    // Names a custom environment file holding keys in variable and loads it again (a
    // reload, so that tables of cases can change the file between rows).
    void useKeys(const std::vector<CustomEnvKey>& keys, const char* variable = kCustomEnv)
    {
        // The counter gives every call a new file name, env0.xml, env1.xml and so on, so no row
        // can see the contents of an earlier one.
        const std::string path = mDir.file("env" + std::to_string(mFiles++) + ".xml");
        ASSERT_TRUE(writeFile(path, customEnvXml(keys)));
        ::setenv(variable, path.c_str(), 1);
        // 0 is the result for a file that was loaded. A failed ASSERT returns from useKeys()
        // alone; the calling test goes on with its checks.
        ASSERT_EQ(gCustomEnvMgr.loadConfigFile(), 0);
    }

    TempDir mDir;
    int mFiles = 0;
};

// ---- defaults ----

TEST_F(Environment, DefaultFoldersWithoutAFile)
{
    // Indexed by type like kKeys. The locale passed in is "de-de", and entries 2 and 9 show it
    // turned into the internal form de_DE.
    const char* const expected[] = {
        "/opt/Brimvale/Vesk/R36/bin/",      "/opt/Brimvale/Vesk/R36/lib64/",
        "/var/opt/Brimvale/Vesk/R36/de_DE/", "/var/opt/Brimvale/Vesk/R36/",
        "/var/log/Brimvale/Vesk/R36/",      "/var/opt/Brimvale/Vesk/R36/",
        "/var/opt/Brimvale/Vesk/ASR/",      "/var/opt/Brimvale/Vesk/.config/",
        "/var/opt/Brimvale/Vesk/.config/",  "/var/opt/Brimvale/Vesk/R36/de_DE/",
        "/home/u/Vesk/"};
    for (int type = 0; type <= 10; ++type) {
        EXPECT_EQ(text(getVeskFileLocation(VeskFileType(type), TStr("de-de"))), expected[type])
            << "type " << type;
    }
    // Asking for a location attempts the load even when no variable names a file: the pending flag
    // is cleared and the result 1 is stored.
    EXPECT_FALSE(gCustomEnvMgr.mLoadPending);
    EXPECT_EQ(gCustomEnvMgr.mLoadStatus, 1);
    // An empty locale leaves the locale folder off, while a well-formed but unsupported one such
    // as nl-NL is replaced by en_US.
    EXPECT_EQ(text(getVeskFileLocation(kCommonLocalizedDataLocation, TStr(""))), "/var/opt/Brimvale/Vesk/R36/");
    EXPECT_EQ(text(getVeskFileLocation(kWebDepotFileLocation, TStr("nl-NL"))), "/var/opt/Brimvale/Vesk/R36/en_US/");
    // 11 and -1 lie just outside the known types on either side and give an empty text instead of
    // some default folder.
    EXPECT_EQ(text(getVeskFileLocation(VeskFileType(11), TStr(""))), "");
    EXPECT_EQ(text(getVeskFileLocation(VeskFileType(-1), TStr(""))), "");
}

TEST_F(Environment, DefaultFunctions)
{
    EXPECT_EQ(text(getVeskCommonBinLocation()), "/opt/Brimvale/Vesk/R36/bin/");
    EXPECT_EQ(text(getVeskCommonLibLocation()), "/opt/Brimvale/Vesk/R36/lib64/");
    EXPECT_EQ(text(getVeskCommonDataLocation()), "/var/opt/Brimvale/Vesk/R36/");
    EXPECT_EQ(text(getVeskErrorTableLocation()), "/var/opt/Brimvale/Vesk/R36/");
    EXPECT_EQ(text(getVeskLogFileLocation()), "/var/log/Brimvale/Vesk/R36/");
    EXPECT_EQ(text(getVeskASRFileLocation()), "/var/opt/Brimvale/Vesk/ASR/");
    EXPECT_EQ(text(getVeskPITFileLocation()), "/var/opt/Brimvale/Vesk/.config/");
    EXPECT_EQ(text(getVeskCascadeFileLocation()), "/var/opt/Brimvale/Vesk/.config/");
    EXPECT_EQ(text(getVeskWebDepotFileLocation(TStr("fr_FR"))), "/var/opt/Brimvale/Vesk/R36/fr_FR/");
    // The Windows folders have no counterpart here and come back empty.
    EXPECT_EQ(text(getVeskWinCommonFilesFolder()), "");
    EXPECT_EQ(text(getVeskWinAllUsersProfileFolder()), "");
    EXPECT_EQ(text(getVeskWinLocalUserDataFolder()), "");
    EXPECT_EQ(text(getFolderVersionName()), "R36");
    EXPECT_TRUE(gCustomEnvMgr.mLoadPending) << "the defaults never look at the custom environment";
}

TEST_F(Environment, DefaultsIgnoreALoadedFile)
{
    useKeys({{"VESK_COMMON_BIN_LOCATION", "/elsewhere"}});
    // The dedicated function keeps its built-in folder even with a file loaded.
    // getVeskFileLocation() takes the folder from the file and adds the closing separator to it.
    EXPECT_EQ(text(getVeskCommonBinLocation()), "/opt/Brimvale/Vesk/R36/bin/");
    EXPECT_EQ(text(getVeskFileLocation(kCommonBinLocation, TStr(""))), "/elsewhere/");
}

TEST_F(Environment, UserDataFolderFromHome)
{
    // A separator is put before Vesk when HOME does not end in one, so /home/u and /home/u/ give
    // the same folder, and two slashes at the end are kept as written. An empty, unset or root
    // HOME gives no folder.
    struct Case {
        const char* home;  // null: unset
        const char* folder;
    } cases[] = {{"/home/u", "/home/u/Vesk/"}, {"/home/u/", "/home/u/Vesk/"},
                 {"/", ""},                     {"", ""},
                 {nullptr, ""},                 {"/home/u//", "/home/u//Vesk/"}};
    for (const Case& c : cases) {
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(text(getVeskLocalUserDataLocation()), c.folder) << (c.home ? c.home : "unset");
        // Type 10 takes the same route from HOME when no custom file is loaded, so both calls must
        // agree in each row.
        EXPECT_EQ(text(getVeskFileLocation(kUserSettingsFileLocation, TStr(""))), c.folder);
    }
}

TEST_F(Environment, TempFolder)
{
    // A second existing folder, different from mDir, lets the result show which of two variables
    // was used.
    TempDir other;
    const std::string missing = mDir.file("missing");
    const std::string plainFile = mDir.file("plain");
    ASSERT_TRUE(writeFile(plainFile, "x"));
    // TMPDIR is preferred to TMP, and TEMP to TEMPDIR. Empty values and names that do not exist
    // are passed over, and /tmp/ is the last resort. The slash is added without looking at the end
    // of the value, so a folder given with one ends in two.
    struct Case {
        std::string tmpdir, tmp, temp, tempdir;  // "-": unset
        std::string folder;
    } cases[] = {
        {"-", "-", "-", "-", "/tmp/"},
        {mDir.path(), other.path(), "-", "-", mDir.path() + "/"},
        {missing, other.path(), "-", "-", other.path() + "/"},
        {"", "-", "-", other.path(), other.path() + "/"},
        {"-", "-", other.path(), mDir.path(), other.path() + "/"},
        {mDir.path() + "/", "-", "-", "-", mDir.path() + "//"},
        {plainFile, "-", "-", "-", plainFile + "/"},
        {missing, missing, missing, missing, "/tmp/"},
    };
    for (const Case& c : cases) {
        const std::pair<const char*, const std::string*> vars[] = {
            {"TMPDIR", &c.tmpdir}, {"TMP", &c.tmp}, {"TEMP", &c.temp}, {"TEMPDIR", &c.tempdir}};
        // All four variables are set or removed in every row, so nothing is left over from the row
        // before. "-" stands for unset because the empty string is a case of its own.
        for (const auto& v : vars)
            *v.second == "-" ? ::unsetenv(v.first) : ::setenv(v.first, v.second->c_str(), 1);
        EXPECT_EQ(text(getTempFolder()), c.folder) << c.tmpdir << " " << c.tmp << " " << c.temp;
    }
}

TEST_F(Environment, Keys)
{
    for (int type = 0; type <= 10; ++type)
        EXPECT_EQ(text(getVeskCustEnvFileTypeKey(VeskFileType(type))), kKeys[type]);
    // 11 here, and 2 for the API kinds below, are the first values past the end of their
    // enumerations and have no key.
    EXPECT_EQ(text(getVeskCustEnvFileTypeKey(VeskFileType(11))), "");
    EXPECT_EQ(text(getVeskCustEnvAPIFileTypeKey(kApplicationVeskResourceLocation)),
              "VESK_APPLICATION_VESK_RESOURCE_LOCATION");
    EXPECT_EQ(text(getVeskCustEnvAPIFileTypeKey(kApplicationErrorLogFile)), "VESK_APPLICATION_ERROR_LOG_FILE");
    EXPECT_EQ(text(getVeskCustEnvAPIFileTypeKey(VeskAPIFileType(2))), "");
}

// ---- with a custom environment file ----

// Every kind takes its folder from the file and gets the separator its value uses.
TEST_F(Environment, EveryKindFromAFile)
{
    // The separator follows the value in the file, not the platform: a Windows-style folder is
    // completed with backslashes on Linux too.
    struct Style {
        std::string prefix;
        char sep;
    } styles[] = {{"/srv/kind", '/'}, {"C:\\data\\kind", '\\'}};
    for (const Style& style : styles) {
        std::vector<CustomEnvKey> keys;
        // Each kind gets a different folder, /srv/kind0 to /srv/kind10, so two kinds that were
        // mixed up would show.
        for (int type = 0; type <= 10; ++type)
            keys.push_back({kKeys[type], style.prefix + std::to_string(type)});
        useKeys(keys);
        for (int type = 0; type <= 10; ++type) {
            const std::string folder = style.prefix + std::to_string(type) + style.sep;
            const std::string localized = isLocalized(type) ? folder + "fr_FR" + style.sep : folder;
            EXPECT_EQ(text(getVeskFileLocation(VeskFileType(type), TStr("fr-fr"))), localized)
                << "type " << type;
            EXPECT_EQ(text(getVeskFileLocation(VeskFileType(type), TStr(""))), folder)
                << "type " << type;
        }
        EXPECT_EQ(text(getVeskFileLocation(VeskFileType(11), TStr(""))), "");
    }
}

TEST_F(Environment, FileValuesAndTheirSeparators)
{
    struct Case {
        const char* value;
        const char* folder;
    } cases[] = {{"/srv/logs", "/srv/logs/"}, {"/srv/logs/", "/srv/logs/"},
                 {"C:\\data", "C:\\data\\"},   {"C:\\data\\", "C:\\data\\"},
                 {"logs", "logs\\"},            {"C:\\data/x\\", "C:\\data/x\\/"},
                 {"$HOME/logs", "/home/u/logs/"}};
    for (const Case& c : cases) {
        useKeys({{"VESK_LOG_FILE_LOCATION", c.value}});
        EXPECT_EQ(text(getVeskFileLocation(kLogFileLocation, TStr(""))), c.folder) << c.value;
    }
}

TEST_F(Environment, LoadedFileWithoutTheKeyGivesNoFolder)
{
    // Once a file is loaded it is the only source: a key it lacks gives an empty text, not the
    // built-in folder. No locale folder is added to such an empty path either.
    useKeys({{"VESK_COMMON_DATA_LOCATION", "/srv/data"}});
    EXPECT_EQ(text(getVeskFileLocation(kLogFileLocation, TStr(""))), "");
    EXPECT_EQ(text(getVeskFileLocation(kCommonLocalizedDataLocation, TStr("de-de"))), "");
    EXPECT_EQ(text(getVeskFileLocation(kCommonDataLocation, TStr(""))), "/srv/data/");
}

TEST_F(Environment, UnreadableFileFallsBackToDefaults)
{
    ::setenv(kCustomEnv, mDir.file("missing.xml").c_str(), 1);
    // This call makes the first load attempt. Because that fails, the built-in folders stay in
    // force, unlike a loaded file that merely lacks the key.
    EXPECT_EQ(text(getVeskFileLocation(kLogFileLocation, TStr(""))), "/var/log/Brimvale/Vesk/R36/");
    // 3 is the stored result of that attempt, for a file named by the custom environment variable
    // that could not be loaded.
    EXPECT_EQ(loadCustomEnvSettings(), 3);
    EXPECT_FALSE(hasCustomSettings());
}

TEST_F(Environment, FirstLocationCallLoadsTheFile)
{
    // The file is set up by hand because useKeys() would load it at once, and here the location
    // call has to do that itself.
    const std::string path = mDir.file("env.xml");
    ASSERT_TRUE(writeFile(path, customEnvXml({{"VESK_LOG_FILE_LOCATION", "/srv/logs"}})));
    ::setenv(kCustomEnv, path.c_str(), 1);
    // If something had already loaded the settings, the next call would prove nothing about
    // loading on first use.
    ASSERT_TRUE(gCustomEnvMgr.mLoadPending);
    EXPECT_EQ(text(getVeskFileLocation(kLogFileLocation, TStr(""))), "/srv/logs/");
    EXPECT_FALSE(gCustomEnvMgr.mLoadPending);
    // Later changes of the variable are not seen until a reload.
    ::unsetenv(kCustomEnv);
    EXPECT_EQ(text(getVeskFileLocation(kLogFileLocation, TStr(""))), "/srv/logs/");
}

TEST_F(Environment, APILocationOverrides)
{
    // An empty result means there is no override. The call still uses up the pending load, as the
    // location functions do.
    EXPECT_EQ(text(getVeskAPIFileLocationOverride(kApplicationErrorLogFile, TStr(""))), "");
    EXPECT_FALSE(gCustomEnvMgr.mLoadPending);
    useKeys({{"VESK_APPLICATION_VESK_RESOURCE_LOCATION", "/srv/res"},
             {"VESK_APPLICATION_ERROR_LOG_FILE", "$HOME/err.log"}});
    // An override is returned without a closing separator, and the locale "x" has no effect on it;
    // $HOME is still replaced, as the next line shows.
    EXPECT_EQ(text(getVeskAPIFileLocationOverride(kApplicationVeskResourceLocation, TStr("x"))), "/srv/res");
    EXPECT_EQ(text(getVeskAPIFileLocationOverride(kApplicationErrorLogFile, TStr(""))), "/home/u/err.log");
    EXPECT_EQ(text(getVeskAPIFileLocationOverride(VeskAPIFileType(2), TStr(""))), "");
}

TEST_F(Environment, APILocationOverrideLoadsFirst)
{
    const std::string path = mDir.file("env.xml");
    ASSERT_TRUE(writeFile(path, customEnvXml({{"VESK_APPLICATION_ERROR_LOG_FILE", "/e.log"}})));
    ::setenv(kCustomEnv, path.c_str(), 1);
    // The pending load is carried out by this call itself; nothing before it has touched
    // gCustomEnvMgr.
    EXPECT_EQ(text(getVeskAPIFileLocationOverride(kApplicationErrorLogFile, TStr(""))), "/e.log");
}

// ---- queries about the custom environment ----

TEST_F(Environment, LoadResultIsStored)
{
    // With neither variable set the result is 1, and the one pending load is used up. The variable
    // set afterwards therefore comes too late for the second call.
    EXPECT_EQ(loadCustomEnvSettings(), 1);
    const std::string path = mDir.file("env.xml");
    ASSERT_TRUE(writeFile(path, customEnvXml({{"K", "/v"}})));
    ::setenv(kCustomEnv, path.c_str(), 1);
    EXPECT_EQ(loadCustomEnvSettings(), 1) << "the environment is not read again";
    EXPECT_FALSE(hasCustomSettings());
}

TEST_F(Environment, LoadResults)
{
    const std::string good = mDir.file("good.xml");
    const std::string bad = mDir.file("bad.xml");
    ASSERT_TRUE(writeFile(good, customEnvXml({{"K", "/v"}})));
    // An element that is opened but never closed is not well-formed XML, so the file can be read
    // but not parsed.
    ASSERT_TRUE(writeFile(bad, "<VESKCUSTOMENV>"));
    // The result also tells which variable named the failing file: 2 for the thin client variable,
    // 3 for the custom environment one. Only 0 counts as having custom settings.
    struct Case {
        const char* variable;
        const std::string* file;
        int result;
        bool loaded;
    } cases[] = {{kCustomEnv, &good, 0, true}, {kThinClient, &bad, 2, false}, {kCustomEnv, &bad, 3, false}};
    // Both variables are removed first, so that a row never picks up the file named by the row
    // before it.
    for (const Case& c : cases) {
        ::unsetenv(kThinClient);
        ::unsetenv(kCustomEnv);
        ::setenv(c.variable, c.file->c_str(), 1);
        gCustomEnvMgr.mLoadPending = true;  // as a fresh process would have it
        EXPECT_EQ(loadCustomEnvSettings(), c.result) << c.variable << " " << *c.file;
        EXPECT_EQ(hasCustomSettings(), c.loaded);
    }
    gCustomEnvMgr.mLoadStatus = 7;
    EXPECT_EQ(loadCustomEnvSettings(), 1) << "a stored result outside 0 to 3";
}

TEST_F(Environment, ThinClientKnownOnlyAfterALoad)
{
    const std::string path = mDir.file("thin.xml");
    ASSERT_TRUE(writeFile(path, customEnvXml({{"K", "/v"}})));
    ::setenv(kThinClient, path.c_str(), 1);
    // The order matters: isThinClient() does not load anything, so it answers false although the
    // variable is set. hasCustomSettings() does load, and after it the answer is true.
    EXPECT_FALSE(isThinClient());
    EXPECT_TRUE(gCustomEnvMgr.mLoadPending);
    EXPECT_TRUE(hasCustomSettings());
    EXPECT_TRUE(isThinClient());
}

// ---- locales ----

TEST(Locales, Supported)
{
    const char* const supported[] = {"cs_CZ", "de_DE", "en_US", "es_ES", "fr_FR",
                                     "hu_HU", "it_IT", "ja_JP", "ko_KR", "pl_PL",
                                     "pt_BR", "pt_PT", "ru_RU", "zh_CN", "zh_TW"};
    for (const char* locale : supported) {
        EXPECT_TRUE(isValidInternalLocale(TStr(locale))) << locale;
        // With false no default is put in, so getting the same text back shows that the locale
        // itself was accepted.
        EXPECT_EQ(text(getVeskInternalLocale(TStr(locale), false)), locale);
    }
    // The match is exact in case and separator and covers the whole text. "cs_CZ;de_DE" and "de"
    // are there because a plain search in a joined list of names could accept them.
    for (const char* locale : {"en_us", "EN_US", "en-US", "nl_NL", "", "en_US ", "cs_CZ;de_DE", "de"})
        EXPECT_FALSE(isValidInternalLocale(TStr(locale))) << locale;
    EXPECT_FALSE(isValidInternalLocale(TStr()));
    EXPECT_EQ(text(getVeskDefaultLocale()), "en_US");
}

TEST(Locales, InternalForm)
{
    // The accepted form is two ASCII letters, "-" or "_", and two more letters; the case is then
    // corrected, so DE_de becomes de_DE. Anything longer, such as en_US.UTF-8, or with a digit or
    // another separator is malformed.
    struct Case {
        const char* locale;
        const char* withDefault;
        const char* without;
    } cases[] = {
        {"en-us", "en_US", "en_US"}, {"DE_de", "de_DE", "de_DE"}, {"zh-tw", "zh_TW", "zh_TW"},
        {"nl-NL", "en_US", "nl_NL"}, {"english", "en_US", ""},    {"en.US", "en_US", ""},
        {"en US", "en_US", ""},      {"e1_US", "en_US", ""},      {"en_U1", "en_US", ""},
        {"en-US1", "en_US", ""},     {"en_US.UTF-8", "en_US", ""}, {"", "en_US", ""},
        {"\xC3\xA9n_US", "en_US", ""},
    };
    for (const Case& c : cases) {
        // With the default asked for, both malformed and unsupported locales become en_US.
        EXPECT_EQ(text(getVeskInternalLocale(TStr(c.locale), true)), c.withDefault) << c.locale;
        // Without the default just the form is judged: nl-NL comes back as nl_NL although it is
        // not supported, while a malformed text gives an empty one.
        EXPECT_EQ(text(getVeskInternalLocale(TStr(c.locale), false)), c.without) << c.locale;
        EXPECT_EQ(text(getVeskLocaleDir(TStr(c.locale))), c.withDefault) << c.locale;
    }
}

TEST(Locales, Folders)
{
    // An empty locale means the base folder itself, whereas one that is malformed or unsupported
    // is sent to en_US.
    struct Case {
        const char* locale;
        const char* folder;
    } cases[] = {{"de-de", "/var/opt/Brimvale/Vesk/R36/de_DE/"},
                 {"", "/var/opt/Brimvale/Vesk/R36/"},
                 {"nl-NL", "/var/opt/Brimvale/Vesk/R36/en_US/"},
                 {"english", "/var/opt/Brimvale/Vesk/R36/en_US/"}};
    for (const Case& c : cases)
        EXPECT_EQ(text(getVeskLocalizedDataLocation(TStr(c.locale))), c.folder) << c.locale;
    EXPECT_EQ(text(getVeskLocalizedDataLocation(TStr())), "/var/opt/Brimvale/Vesk/R36/");
}

TEST(Locales, AddedFolder)
{
    // The separator is chosen from the path, so "data" without any "/" gets backslashes. With an
    // empty locale the path comes back unchanged, without even a closing separator, and an empty
    // path stays empty.
    struct Case {
        const char* path;
        const char* locale;
        const char* result;
    } cases[] = {
        {"/data/", "fr-fr", "/data/fr_FR/"}, {"/data", "fr-fr", "/data/fr_FR/"},
        {"C:\\data", "fr_FR", "C:\\data\\fr_FR\\"}, {"C:\\data\\", "fr_FR", "C:\\data\\fr_FR\\"},
        {"data", "xx", "data\\en_US\\"},    {"/data", "", "/data"},
        {"", "fr_FR", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(addVeskLocaleFolder(TStr(c.path), TStr(c.locale))), c.result) << c.path << " " << c.locale;
}

// ---- veskSTRING ----

std::vector<unsigned short> unitsOf(const veskSTRING& record, int count)
{
    // The record must hold at least count units. The count comes from the caller because nLength
    // may be -1 and then says nothing about the size.
    return std::vector<unsigned short>(record.pText, record.pText + count);
}

TEST(ApiStrings, FromTStr)
{
    // Lengths are in UTF-16 units, not characters: the last row's first character lies beyond
    // 0xFFFF and takes the pair 0xD83D 0xDE00, so its two characters make three units and the
    // terminator.
    struct Case {
        TStr text;
        std::vector<unsigned short> units;  // with the terminator
    } cases[] = {
        {TStr("ab"), {'a', 'b', 0}},
        {TStr(""), {0}},
        {TStr(), {0}},
        {TStr::null, {0}},
        {TStr("\xC3\xA9"), {0xE9, 0}},
        {TStr("\xF0\x9F\x98\x80z"), {0xD83D, 0xDE00, 'z', 0}},
    };
    // The count is taken after the table is built, since the texts in it hold counted blocks of
    // their own.
    const long blocks = memory_allocated_count();
    for (const Case& c : cases) {
        for (bool terminated : {false, true}) {
            // Both fields start with values that no row expects, so a field left unwritten would
            // fail the checks.
            veskSTRING record{nullptr, 99};
            EXPECT_TRUE(TStrToveskSTRING(c.text, &record, terminated));
            ASSERT_NE(record.pText, nullptr);
            EXPECT_EQ(unitsOf(record, static_cast<int>(c.units.size())), c.units);
            // -1 tells the reader to go by the terminator. Otherwise the length leaves it out, 2
            // for "ab", although the terminator is written in both cases.
            EXPECT_EQ(record.nLength, terminated ? -1 : static_cast<int>(c.units.size()) - 1);
            EXPECT_EQ(memory_allocated_count(), blocks + 1) << "one counted block for the caller";
            // The block belongs to the caller. Left unfreed, it would also throw off the count in
            // the next round, as blocks is not taken again.
            memory_free(record.pText);
        }
    }
}

// What is expected depends on the build: with NDEBUG defined the call reports failure by returning
// false, otherwise the process has to end with the failed condition in its error output.
TEST(ApiStrings, MissingRecordIsAProgrammingError)
{
#ifdef NDEBUG
    EXPECT_FALSE(TStrToveskSTRING(TStr("a"), nullptr, false));
#else
    EXPECT_DEATH(TStrToveskSTRING(TStr("a"), nullptr, false), "pszVeskText != NULL");
#endif
}

TEST(ApiStrings, ToTStr)
{
    unsigned short ab[] = {'a', 'b', 0};
    unsigned short marked[] = {0xFEFF, 'h', 'i', 0};
    unsigned short surrogates[] = {0xD83D, 0xDE00, 0};
    unsigned short empty[] = {0};
    // A length of -1 reads up to the terminator, and a longer count still gives nothing past it,
    // so 3 yields "ab". Other negative lengths are refused. A null pointer is accepted with length
    // 0 alone, and a leading byte order mark is dropped.
    struct Case {
        veskSTRING record;
        bool ok;
        const char* text;
    } cases[] = {
        {{ab, -1}, true, "ab"},          {{ab, 1}, true, "a"},          {{ab, 2}, true, "ab"},
        {{ab, 3}, true, "ab"},           {{ab, 0}, true, ""},           {{ab, -2}, false, ""},
        {{marked, -1}, true, "hi"},      {{surrogates, -1}, true, "\xF0\x9F\x98\x80"},
        {{empty, -1}, true, ""},         {{nullptr, 0}, true, ""},      {{nullptr, 2}, false, ""},
        {{nullptr, -1}, false, ""},
    };
    for (const Case& c : cases) {
        // The old content shows that out is overwritten on failure too, with an empty text.
        TStr out("stale");
        EXPECT_EQ(veskSTRINGToTStr(&c.record, out), c.ok) << c.text;
        EXPECT_EQ(text(out), c.text);
        // The form with one argument has no way to report failure: a refused record and an empty
        // one both give an empty text.
        EXPECT_EQ(text(veskSTRINGToTStr(&c.record)), c.text);
    }
    TStr out("stale");
    EXPECT_FALSE(veskSTRINGToTStr(nullptr, out));
    EXPECT_EQ(text(out), "");
    EXPECT_EQ(text(veskSTRINGToTStr(nullptr)), "");
}

TEST(ApiStrings, Measuring)
{
    unsigned short ab[] = {'a', 'b', 0};
    unsigned short one[] = {'x', 0};
    unsigned short empty[] = {0};
    // The count includes the terminator, so "ab" gives 3, yet an empty text gives 0 and not 1.
    EXPECT_EQ(getNumChars(ab), 3);
    EXPECT_EQ(getNumChars(one), 2);
    EXPECT_EQ(getNumChars(empty), 0);
    EXPECT_EQ(getNumChars(nullptr), 0);
    // -1 measures the text with its terminator, 3 units of 2 bytes. A length of 0 or more is taken
    // as given and doubled, unless the text is empty or null, which gives 0.
    EXPECT_EQ(getNumBytes(ab, -1), 6);
    EXPECT_EQ(getNumBytes(ab, 2), 4);
    EXPECT_EQ(getNumBytes(ab, 0), 0);
    EXPECT_EQ(getNumBytes(ab, -2), 0);
    EXPECT_EQ(getNumBytes(empty, 3), 0);
    EXPECT_EQ(getNumBytes(nullptr, 3), 0);
    // The length is not checked against the array: 2^30 - 1 units make 2^31 - 2 bytes, the largest
    // even number an int holds. One unit more would make 2^31.
    EXPECT_EQ(getNumBytes(ab, (1 << 30) - 1), INT_MAX - 1);
    EXPECT_EQ(getNumBytes(ab, 1 << 30), 0) << "a size that does not fit the result";
}

TEST(ApiStrings, CountingStopsAtTheLimit)
{
    // Has to equal the library's own limit, 1048576 units. A larger one there would make the first
    // count run past the end of the vector.
    constexpr int kLimit = 1 << 20;
    // Exactly the limit of units without a terminator: nothing beyond them is read.
    std::vector<unsigned short> units(kLimit, 'u');
    EXPECT_EQ(getNumChars(units.data()), kLimit);
    EXPECT_EQ(getNumBytes(units.data(), -1), 2 * kLimit);
    // With the terminator at index kLimit - 2 the count including it is kLimit - 1, so a text
    // ending just below the limit is still measured exactly.
    units[kLimit - 2] = 0;
    EXPECT_EQ(getNumChars(units.data()), kLimit - 1);
}

TEST(ApiStrings, NoMultiByteForm)
{
    // The buffer has no terminator, so it is compared through an explicit length of 4; it must
    // come back unchanged from every call.
    char buffer[4] = {'s', 'e', 'n', 't'};
    int size = 42;
    // No bytes are produced: size becomes 0 whatever it was, and the return value just says
    // whether the text was non-empty.
    EXPECT_TRUE(makeMultiByteString(TStr("abc"), buffer, size));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(std::string(buffer, 4), "sent");
    // Set again so that the second call has to write the 0 itself.
    size = 42;
    EXPECT_FALSE(makeMultiByteString(TStr(""), buffer, size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(makeMultiByteString(TStr(), nullptr, size));
    EXPECT_EQ(std::string(buffer, 4), "sent");
}

// ---- library search path ----

struct PathCase {
    const char* before;  // null: unset
    const char* after;   // null: unset
};

class LibraryPath : public Environment {
protected:
    // Sets the variable anew on each call, so rows do not build on the result of earlier ones.
    // Unset and empty are kept apart, because a call that changes nothing must not turn one into
    // the other.
    void check(const PathCase& c)
    {
        c.before ? ::setenv("LD_LIBRARY_PATH", c.before, 1) : ::unsetenv("LD_LIBRARY_PATH");
        setCustomEnvPathVars();
        const char* after = std::getenv("LD_LIBRARY_PATH");
        if (c.after == nullptr)
            EXPECT_EQ(after, nullptr) << (c.before ? c.before : "unset");
        else
            EXPECT_STREQ(after, c.after) << (c.before ? c.before : "unset");
    }
};

TEST_F(LibraryPath, UnchangedWithoutAFile)
{
    // With no file there is nothing to add, and an unset variable must stay unset instead of
    // becoming an empty one.
    for (const PathCase& c : {PathCase{nullptr, nullptr}, PathCase{"/x", "/x"}, PathCase{"", ""}})
        check(c);
    EXPECT_FALSE(gCustomEnvMgr.mLoadPending) << "the first call loads";
}

TEST_F(LibraryPath, LoadsTheFileOnFirstUse)
{
    // /b/lib64 does not lie beside /a/bin, so it needs an entry. The file is not loaded
    // beforehand; the check relies on setCustomEnvPathVars() doing it.
    const std::string path = mDir.file("env.xml");
    ASSERT_TRUE(writeFile(path, customEnvXml({{"VESK_COMMON_BIN_LOCATION", "/a/bin"},
                                              {"VESK_COMMON_LIB_LOCATION", "/b/lib64"}})));
    ::setenv(kCustomEnv, path.c_str(), 1);
    check({nullptr, "/b/lib64"});
}

TEST_F(LibraryPath, AppendsTheLibraryFolderUnlessListed)
{
    // The library folder is given with a closing slash, but the entry that is added has none.
    useKeys({{"VESK_COMMON_BIN_LOCATION", "/a/bin"}, {"VESK_COMMON_LIB_LOCATION", "/b/lib64/"}});
    // An entry counts as listed with or without a closing slash, but its case and full length must
    // match. After a near miss such as /b/lib64x the search has to go on, as /b/lib64/ may follow
    // it. New entries go last, and "/x:" does not get a second colon.
    const PathCase cases[] = {
        {nullptr, "/b/lib64"},
        {"", "/b/lib64"},
        {"/x", "/x:/b/lib64"},
        {"/x:", "/x:/b/lib64"},
        {"/x/", "/x/:/b/lib64"},
        {"/b/lib64", "/b/lib64"},
        {"/b/lib64/", "/b/lib64/"},
        {"/y:/b/lib64:/z", "/y:/b/lib64:/z"},
        {"/y:/b/lib64", "/y:/b/lib64"},
        {"/b/lib64x", "/b/lib64x:/b/lib64"},
        {"/b/lib64x:/b/lib64/:/z", "/b/lib64x:/b/lib64/:/z"},
        {"/b/lib64/x", "/b/lib64/x:/b/lib64"},
        {"/B/LIB64", "/B/LIB64:/b/lib64"},
        // Only a whole entry counts: a longer folder ending in the same text does not.
        {"/x/b/lib64", "/x/b/lib64:/b/lib64"},
        {"/y:/x/b/lib64/", "/y:/x/b/lib64/:/b/lib64"},
    };
    for (const PathCase& c : cases)
        check(c);
}

TEST_F(LibraryPath, FoldersThatNeedNoEntry)
{
    // No entry is added when the library folder is lib64 beside the program folder, when both are
    // the same folder, or when either key is missing. Here case is ignored, so /A/LIB64 counts as
    // beside /a/bin, unlike in the comparison with listed entries.
    const std::vector<CustomEnvKey> layouts[] = {
        {{"VESK_COMMON_BIN_LOCATION", "/a/bin"}, {"VESK_COMMON_LIB_LOCATION", "/A/LIB64"}},
        {{"VESK_COMMON_BIN_LOCATION", "/a/bin/"}, {"VESK_COMMON_LIB_LOCATION", "/a/lib64"}},
        {{"VESK_COMMON_BIN_LOCATION", "/same"}, {"VESK_COMMON_LIB_LOCATION", "/same/"}},
        // The program folder's parent drops the "/" before the last component with every
        // "/" directly before it, so /a//bin sits beside /a/lib64.
        {{"VESK_COMMON_BIN_LOCATION", "/a//bin"}, {"VESK_COMMON_LIB_LOCATION", "/a/lib64"}},
        {{"VESK_COMMON_BIN_LOCATION", "/a/bin"}},
        {{"VESK_COMMON_LIB_LOCATION", "/b/lib64"}},
        {},
    };
    for (const auto& keys : layouts) {
        useKeys(keys);
        // Both starting states are tried, as an unset variable must not be created and an existing
        // one must not be touched.
        check({nullptr, nullptr});
        check({"/x", "/x"});
    }
}

TEST_F(LibraryPath, BackslashFoldersAreTextToo)
{
    useKeys({{"VESK_COMMON_BIN_LOCATION", "C:\\a\\bin"}, {"VESK_COMMON_LIB_LOCATION", "C:\\b\\lib64"}});
    // The location gains a closing backslash when it is read, and that one stays in the entry; a
    // closing "/" is the one that gets dropped.
    check({"/x", "/x:C:\\b\\lib64\\"});
    // A program folder without "/" has no parent to cut off: its sibling is not /lib64.
    useKeys({{"VESK_COMMON_BIN_LOCATION", "C:\\bin"}, {"VESK_COMMON_LIB_LOCATION", "/lib64"}});
    check({"/x", "/x:/lib64"});
    // Likewise a doubled "/" does not make a sibling of a folder that is not one.
    useKeys({{"VESK_COMMON_BIN_LOCATION", "/a//bin"}, {"VESK_COMMON_LIB_LOCATION", "/a//lib64"}});
    // The parent of /a//bin is /a, which makes /a/lib64 the folder beside it. /a//lib64 is a
    // different text and is added.
    check({"/x", "/x:/a//lib64"});
}

// ---- installation location ----

TEST(InstallLocation, FlagAndPath)
{
    // The flag and path belong to the whole process, and the steps below build on one another, so
    // their order cannot be changed freely.
    EXPECT_FALSE(isCustomInstallLocation());
    EXPECT_EQ(text(getCustomInstallLocationPath()), "");
    setCustomInstallLocation(true);
    EXPECT_TRUE(isCustomInstallLocation());
    setCustomInstallLocation(false);
    EXPECT_FALSE(isCustomInstallLocation());
    // Setting a path turns the flag on as well, and setting an empty one further down turns it off
    // again.
    setCustomInstallLocationPath(TStr("/opt/x"));
    EXPECT_TRUE(isCustomInstallLocation());
    EXPECT_EQ(text(getCustomInstallLocationPath()), "/opt/x");
    // Neither of these two calls may reset a path that has already been set, nor the flag that
    // goes with it.
    initInstallLocationPath();
    customInstallLocationPathAnchor();
    EXPECT_EQ(text(getCustomInstallLocationPath()), "/opt/x");
    EXPECT_TRUE(isCustomInstallLocation());
    setCustomInstallLocationPath(TStr(""));
    EXPECT_FALSE(isCustomInstallLocation());
    EXPECT_EQ(text(getCustomInstallLocationPath()), "");
    EXPECT_EQ(text(getVeskCommonBinLocation()), "/opt/Brimvale/Vesk/R36/bin/") << "not consulted";
}

}  // namespace
