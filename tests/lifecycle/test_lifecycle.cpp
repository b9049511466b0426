// The library's static objects are made in a fixed order and destroyed in the reverse
// order, at process exit and when the library is unloaded; the exit hooks run once, newest
// first, after the custom environment reader (whose document the XML library frees) and
// the installation path are gone and while TStr::null and the timer registries still
// exist.  Runs the lifecycle programs (see recorder.cpp) and checks what they printed.
#include "custom_env_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct ProgramRun {
    int status = -1;
    Lines lines;
};

// Runs a program with arguments; its exit status and standard output, line by line.
ProgramRun runProgram(const std::vector<std::string>& command)
{
    veskutil_test::Pipe out;
    const pid_t pid = veskutil_test::startChild([&] {
        ::dup2(out.fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : command)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return 127;
    });
    out.closeWrite();
    std::istringstream stream(out.readAll());
    ProgramRun run;
    run.status = veskutil_test::waitForChild(pid);
    for (std::string line; std::getline(stream, line);)
        run.lines.push_back(line);
    return run;
}

Lines linesStartingWith(const Lines& lines, const std::string& prefix)
{
    Lines found;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    }
    return found;
}

// The library's ordered objects, made before any object of the default order.
const Lines kMade = {
    "made TStr::null",
    "made TTimer::mTimers",
    "made TTimer::mTimersToBeDeleted",
    "made (hidden #4)",  // the object manager's owner
    "made gCustomEnvMgr",
    "made (hidden #6)",  // the custom installation path
};

// The last destructions, in reverse, with the hooks run by the owner's destructor.
Lines lastDestructions(const Lines& hooks)
{
    Lines lines = {
        "destroy (hidden #6) (xml held)",
        "destroy gCustomEnvMgr (xml held)",
        "destroy (hidden #4) (xml freed)",
    };
    lines.insert(lines.end(), hooks.begin(), hooks.end());
    lines.insert(lines.end(), {"destroy TTimer::mTimersToBeDeleted (xml freed)",
                               "destroy TTimer::mTimers (xml freed)", "destroy TStr::null (xml freed)"});
    return lines;
}

struct Scenario {
    const char* name;
    std::vector<std::string> command;  // the custom environment file is appended
    std::string registered;
    Lines end;
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class Lifecycle : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        const std::string file = mDir.file("custom.xml");
        ASSERT_TRUE(veskutil_test::writeFile(
            file, veskutil_test::customEnvXml({{"VESK_LOG_FILE_LOCATION", "/srv/logs"}})));
        std::vector<std::string> command = GetParam().command;
        command.push_back(file);
        mRun = runProgram(command);
        ASSERT_EQ(veskutil_test::exitStatusOf(mRun.status), 0);
    }

    veskutil_test::TempDir mDir;
    ProgramRun mRun;
};

TEST_P(Lifecycle, StaticObjectsAreMadeInOrder)
{
    const Lines made = linesStartingWith(mRun.lines, "made ");
    ASSERT_GE(made.size(), kMade.size());
    EXPECT_EQ(Lines(made.begin(), made.begin() + kMade.size()), kMade);
}

TEST_P(Lifecycle, DestroyedInReverseWithTheHooksRunOnceInBetween)
{
    const Lines& lines = mRun.lines;
    const Lines& end = GetParam().end;
    const auto registered = std::find(lines.begin(), lines.end(), GetParam().registered);
    ASSERT_NE(registered, lines.end());
    ASSERT_GE(lines.end() - registered, static_cast<long>(end.size()));
    EXPECT_EQ(Lines(lines.end() - end.size(), lines.end()), end);
    EXPECT_EQ(linesStartingWith(lines, "hook ").size(), linesStartingWith(end, "hook ").size())
        << "each hook runs once";
}

INSTANTIATE_TEST_SUITE_P(
    AtExitAndUnload, Lifecycle,
    ::testing::Values(
        Scenario{"exit",
                 {LIFECYCLE_EXIT_ORDER},
                 "registered 0 0 0 0 -1 0",
                 lastDestructions({"cleanup object: param", "cleanup object deleted", "hook marker",
                                   "hook C", "hook C registers: -1", "hook B", "hook A"})},
        Scenario{"unload",
                 {LIFECYCLE_UNLOAD_ORDER, LIFECYCLE_LIBRARY},
                 "registered 0 0 0 0 -1",
                 [] {
                     Lines end = lastDestructions({"hook marker", "hook C", "hook C registers: -1",
                                                   "hook B", "hook A"});
                     end.push_back("unloaded");
                     return end;
                 }()}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The SIGALRM clock does not outlive the library: closing it cancels the alarm and gives
// the signal back to the handler that was there before, unless the program installed one
// of its own over the library's meanwhile, which stays with its alarm.
struct TimerUnloadCase {
    const char* mode;
    const char* printed;
};

void PrintTo(const TimerUnloadCase& unloadCase, std::ostream* out)
{
    *out << unloadCase.mode;
}

class TimerUnload : public ::testing::TestWithParam<TimerUnloadCase> {};

TEST_P(TimerUnload, AlarmAfterUnloadReachesAHandlerThatStillExists)
{
    const ProgramRun run = runProgram({LIFECYCLE_TIMER_UNLOAD, LIFECYCLE_LIBRARY, GetParam().mode});
    ASSERT_EQ(veskutil_test::exitStatusOf(run.status), 0) << "raw wait status " << run.status;
    EXPECT_EQ(run.lines, Lines{GetParam().printed});
}

INSTANTIATE_TEST_SUITE_P(
    ClockHandler, TimerUnload,
    ::testing::Values(TimerUnloadCase{"kept", "alarm cancelled, handled by the earlier handler"},
                      TimerUnloadCase{"replaced", "alarm pending, handled by the later handler"}),
    [](const ::testing::TestParamInfo<TimerUnloadCase>& info) {
        return std::string(info.param.mode);
    });

}  // namespace
