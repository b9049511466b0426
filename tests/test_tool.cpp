// Tests of the veskutil tool: the built binary run as a real child process.
#include "settings_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using veskutil_test::Pipe;
using veskutil_test::readFile;
using veskutil_test::SettingsFile;
using veskutil_test::startChild;
using veskutil_test::TempDir;
using veskutil_test::waitForExit;
using veskutil_test::writeFile;

namespace {

const char kTool[] = VESKUTIL_BINARY_DIR "/tools/veskutil/veskutil";

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool with args in the test's environment, with HOME set to home when given and
// the custom environment file customEnvironment (none when empty).
ToolRun runTool(const std::vector<std::string>& args, const std::string& home = "",
                const std::string& customEnvironment = "")
{
    Pipe out, err;
    const pid_t pid = startChild([&] {
        ::dup2(out.fds[1], 1);
        ::dup2(err.fds[1], 2);
        if (!home.empty())
            ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("BRIMVALE_VESK_THINCLIENT_ENV");
        if (customEnvironment.empty())
            ::unsetenv("BRIMVALE_VESK_CUSTOM_ENV");
        else
            ::setenv("BRIMVALE_VESK_CUSTOM_ENV", customEnvironment.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(kTool)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kTool, argv.data());
        return 127;
    });
    out.closeWrite();
    err.closeWrite();
    // stderr is read after stdout; both stay far below a pipe's capacity in these tests.
    ToolRun run{-1, out.readAll(), err.readAll()};
    run.status = waitForExit(pid);
    return run;
}

// A settings file of a name private to the test, in a folder the first save creates.
class ToolSettings : public ::testing::Test {
protected:
    SettingsFile settings{"tool"};
    std::string file = settings.folder() + "/sub/" + settings.fileName();
};

}  // namespace

TEST_F(ToolSettings, SetGetListRemoveRoundTrip)
{
    ASSERT_EQ(runTool({"settings", "set", file, "General", "Language", "de_DE"}).status, 0);
    ASSERT_EQ(runTool({"settings", "set", file, "General", "Theme", "-dark & <light>"}).status, 0);
    ASSERT_EQ(runTool({"settings", "set", file, "Net", "Proxy", "p:8080"}).status, 0);

    ToolRun get = runTool({"settings", "get", file, "General", "Theme"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "-dark & <light>\n");

    ToolRun list = runTool({"settings", "list", file});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "[General]\nLanguage=de_DE\nTheme=-dark & <light>\n[Net]\nProxy=p:8080\n");

    ToolRun json = runTool({"settings", "list", file, "Net", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\n  \"Net\": {\"Proxy\": \"p:8080\"}\n}\n");

    ASSERT_EQ(runTool({"settings", "remove", file, "General", "Theme"}).status, 0);
    ASSERT_EQ(runTool({"settings", "remove", file, "Net"}).status, 0);
    EXPECT_EQ(runTool({"settings", "list", file}).out, "[General]\nLanguage=de_DE\n");
    EXPECT_EQ(readFile(file).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0), 0u);
}

TEST_F(ToolSettings, AbsentKeyFailsSilently)
{
    ASSERT_EQ(runTool({"settings", "set", file, "S", "k", "v"}).status, 0);
    ToolRun get = runTool({"settings", "get", file, "S", "missing"});
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.out, "");
    EXPECT_EQ(get.err, "");
}

TEST_F(ToolSettings, BareNameUsesPerUserFolder)
{
    const std::string& home = settings.folder();
    const std::string& bare = settings.fileName();
    ASSERT_EQ(runTool({"settings", "set", bare, "S", "k", "v"}, home).status, 0);
    EXPECT_NE(readFile(home + "/Vesk/" + bare).find("<Data Key=\"k\">v</Data>"), std::string::npos);
    EXPECT_EQ(runTool({"settings", "get", bare, "S", "k"}, home).out, "v\n");
}

TEST_F(ToolSettings, FailuresSayWhatToDoAndTouchNothing)
{
    SettingsFile damagedFile("damaged");
    const std::string& damaged = damagedFile.path();
    const std::string content = "<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Section>";
    ASSERT_TRUE(writeFile(damaged, content));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errorPart;
    } cases[] = {
        {{"settings", "get", damaged, "S", "k"}, 1, "not a readable settings file"},
        {{"settings", "set", damaged, "S", "k", "w"}, 1, "left unchanged"},
        {{"settings", "list", settings.folder() + "/none.xml"}, 1, "there is no settings file"},
        {{"settings", "remove", damaged, "S"}, 1, "repair it or move it away"},
        {{"settings", "set", damaged, "S/T", "k", "w"}, 2, "must not contain '/'"},
        {{"settings", "set", damaged, "S", "k"}, 2, "missing arguments"},
        {{"settings", "frobnicate", damaged}, 2, "unknown action"},
        {{"settings", "list", damaged, "--xml"}, 2, "unknown option --xml"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"locale"}, 2, "missing the locale name"},
        {{"locale", "nl-NL", "--strict"}, 1, "not a supported locale"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[1];
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.args[1];
    }
    EXPECT_EQ(readFile(damaged), content);
}

TEST_F(ToolSettings, LastValueIsNotRemoved)
{
    ASSERT_EQ(runTool({"settings", "set", file, "S", "k", "v"}).status, 0);
    const std::string before = readFile(file);
    ToolRun run = runTool({"settings", "remove", file, "S", "k"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("delete the file"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(file), before);
}

TEST_F(ToolSettings, TwoToolsSavingAtOnceLoseNothing)
{
    ASSERT_EQ(runTool({"settings", "set", file, "S", "seed", "0"}).status, 0);
    constexpr int kWriters = 2, kKeys = 15;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(startChild([&, w] {
            int failures = 0;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
                failures += runTool({"settings", "set", file, "S", key, "v"}).status != 0;
            }
            return failures;
        }));
    }
    for (pid_t pid : writers)
        EXPECT_EQ(waitForExit(pid), 0);
    const std::string listed = runTool({"settings", "list", file}).out;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_NE(listed.find("w" + std::to_string(w) + "k" + std::to_string(k) + "=v\n"),
                      std::string::npos) << "lost w" << w << "k" << k;
}

TEST(Tool, HelpOnEveryLevel)
{
    for (const char* command : {"settings", "locations", "locale", "version"}) {
        ToolRun run = runTool({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.out.rfind("usage: veskutil " + std::string(command), 0), 0u) << run.out;
    }
    ToolRun top = runTool({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Commands:"), std::string::npos);
    EXPECT_EQ(runTool({}).status, 2);
}

TEST(Tool, LocationsLocaleAndVersion)
{
    ToolRun locations = runTool({"locations", "--locale", "de-de"}, "/home/u");
    EXPECT_EQ(locations.status, 0);
    EXPECT_NE(locations.out.find("/opt/Brimvale/Vesk/R36/bin/"), std::string::npos);
    EXPECT_NE(locations.out.find("/var/opt/Brimvale/Vesk/R36/de_DE/"), std::string::npos);
    EXPECT_NE(locations.out.find("/home/u/Vesk/"), std::string::npos);
    EXPECT_NE(locations.out.find("default"), std::string::npos);

    ToolRun json = runTool({"locations", "--json"}, "/home/u");
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("{\"kind\": \"log-file\", \"key\": \"VESK_LOG_FILE_LOCATION\", "
                            "\"path\": \"/var/log/Brimvale/Vesk/R36/\"}"), std::string::npos)
        << json.out;

    EXPECT_EQ(runTool({"locale", "DE_de"}).out, "de_DE\n");
    EXPECT_EQ(runTool({"locale", "english"}).out, "en_US\n");
    EXPECT_EQ(runTool({"version"}).out, "libveskutil 36.0.11.0\nmodifier a\nframework 36a\n");
}

TEST(Tool, LocationsFromCustomEnvironmentFile)
{
    TempDir dir;
    const std::string env = dir.file("env.xml");
    ASSERT_TRUE(writeFile(env, "<?xml version=\"1.0\"?>\n<VESKCUSTOMENV><PLATFORM OS=\"Linux\">"
                               "<KEY ID=\"VESK_LOG_FILE_LOCATION\"><STRING>/srv/logs</STRING></KEY>"
                               "</PLATFORM></VESKCUSTOMENV>\n"));
    ToolRun run = runTool({"locations", "--json"}, "", env);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"source\": \"custom environment file\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"path\": \"/srv/logs/\""), std::string::npos) << run.out;
}
