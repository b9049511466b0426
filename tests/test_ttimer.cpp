// test_ttimer.cpp - the timer registry and clock passes.
//
// Manual clocking runs on a controlled clock: this executable interposes time(), which the
// library reads for the seconds, so the tests step through periods without waiting.  One
// test runs the real SIGALRM clock with a one-second period.
#include "ttimer.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using veskutil_test::Signal;

namespace {

bool gClockControlled = false;
time_t gNow = 0;

}  // namespace

// The library's clock: the controlled time while a test sets it, else the real time.
extern "C" time_t time(time_t* out)
{
    time_t now = gNow;
    if (!gClockControlled) {
        timespec real;
        clock_gettime(CLOCK_REALTIME, &real);
        now = real.tv_sec;
    }
    if (out != nullptr)
        *out = now;
    return now;
}

namespace {

const time_t kStart = 1000000;

// What the callbacks did, in order: each appends its timer's label.
std::vector<std::string> gRuns;

struct Action {
    std::string label;
    std::function<void()> inside;   // extra work the callback does while it runs
};

int record(void* data)
{
    auto* action = static_cast<Action*>(data);
    gRuns.push_back(action->label);
    if (action->inside)
        action->inside();
    return 0;
}

class TTimerManual : public ::testing::Test {
protected:
    void SetUp() override
    {
        gClockControlled = true;
        gNow = kStart;
        gRuns.clear();
    }
    void TearDown() override
    {
        TTimer::removeAll();
        TTimer::mTimersToBeDeleted.clear();
        gClockControlled = false;
    }
    // Adds a timer whose callback records label and then runs inside.
    int addTimer(int period, const std::string& label, std::function<void()> inside = {},
                 bool active = true)
    {
        mActions.push_back(std::make_unique<Action>(Action{label, std::move(inside)}));
        return TTimer::add(period, record, mActions.back().get(), active);
    }
    // One pass at start + seconds; returns the labels that ran in it.
    std::vector<std::string> passAt(time_t seconds)
    {
        gNow = kStart + seconds;
        gRuns.clear();
        EXPECT_EQ(TTimer::clock(), 0);
        return gRuns;
    }

    std::vector<std::unique_ptr<Action>> mActions;
};

using Runs = std::vector<std::string>;

}  // namespace

TEST_F(TTimerManual, IdsCountUpAndAreNotReused)
{
    EXPECT_EQ(addTimer(5, "a"), 1);
    EXPECT_EQ(addTimer(5, "b"), 2);
    EXPECT_TRUE(TTimer::remove(1));
    EXPECT_EQ(addTimer(5, "c"), 3);
    EXPECT_EQ(TTimer::getTimer(1), nullptr);
    ASSERT_NE(TTimer::getTimer(3), nullptr);
    EXPECT_EQ(TTimer::getTimer(3)->getID(), 3);
    EXPECT_EQ(TTimer::getTimer(3)->getPeriod(), 5);
    EXPECT_EQ(TTimer::mTimers.size(), 2u);
}

// The counter wraps from INT_MAX to 1 without an overflow (the sanitizers stop a child that
// overflows) and skips the ids still in use: with 1 and 2 registered and the counter set to
// INT_MAX - 1, the next four ids are INT_MAX - 1, INT_MAX, 3 and 4.
TEST_F(TTimerManual, IdsWrapAfterIntMaxAndSkipIdsInUse)
{
    veskutil_test::Pipe ids;
    const int status = veskutil_test::runInChild([&] {
        ids.closeRead();
        TTimer::mNextId = 1;
        addTimer(5, "first");
        addTimer(5, "second");
        TTimer::mNextId = INT_MAX - 1;
        std::string given;
        for (int i = 0; i < 4; ++i)
            given += std::to_string(addTimer(5, "later")) + " ";
        return ::write(ids.fds[1], given.data(), given.size()) == static_cast<ssize_t>(given.size())
                   ? 0
                   : 1;
    });
    ids.closeWrite();
    const std::string given = ids.readAll();
    ASSERT_EQ(veskutil_test::exitStatusOf(status), 0) << "raw wait status " << status;
    EXPECT_EQ(given, std::to_string(INT_MAX - 1) + " " + std::to_string(INT_MAX) + " 3 4 ");
}

// A timer with period 2 runs at the first pass at least two seconds after it last ran;
// each row is a sequence of pass times (seconds after the timer was added) with the runs
// expected at each.
struct PeriodCase {
    std::vector<std::pair<time_t, bool>> passes;
};

void PrintTo(const PeriodCase& c, std::ostream* out)
{
    for (const auto& pass : c.passes)
        *out << "t+" << pass.first << (pass.second ? " runs; " : " waits; ");
}

class TTimerPeriod : public TTimerManual, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(TTimerPeriod, RunsOnceThePeriodHasElapsedSinceTheLastRun)
{
    addTimer(2, "p");
    for (const auto& pass : GetParam().passes)
        EXPECT_EQ(passAt(pass.first), pass.second ? Runs{"p"} : Runs{}) << "t+" << pass.first;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TTimerPeriod,
    ::testing::Values(PeriodCase{{{1, false}, {2, true}, {3, false}, {4, true}}},
                      PeriodCase{{{1, false}, {5, true}, {6, false}, {7, true}}},
                      PeriodCase{{{0, false}, {9, true}, {9, false}, {11, true}}}));

TEST_F(TTimerManual, PeriodZeroRunsAtEveryPassAndInactiveNever)
{
    addTimer(0, "every");
    int idle = addTimer(3, "idle", {}, false);
    EXPECT_EQ(passAt(0), Runs{"every"});
    EXPECT_EQ(passAt(0), Runs{"every"});
    EXPECT_EQ(passAt(5), Runs{"every"});
    // Activated after its period has elapsed since its creation: due at once.
    TTimer::getTimer(idle)->setActive(true);
    EXPECT_TRUE(TTimer::getTimer(idle)->isActive());
    EXPECT_EQ(passAt(5), (Runs{"every", "idle"}));
}

TEST_F(TTimerManual, NewPeriodCountsFromTheLastRun)
{
    int id = addTimer(10, "p");
    EXPECT_EQ(passAt(4), Runs{});
    TTimer::getTimer(id)->setPeriod(3);
    EXPECT_EQ(passAt(4), Runs{"p"});
    EXPECT_EQ(passAt(6), Runs{});
    EXPECT_EQ(passAt(7), Runs{"p"});
}

TEST_F(TTimerManual, DueTimersRunInTheOrderTheyWereAdded)
{
    addTimer(1, "first");
    addTimer(0, "second");
    addTimer(1, "third");
    EXPECT_EQ(passAt(1), (Runs{"first", "second", "third"}));
}

TEST_F(TTimerManual, CallbackRemovingItsOwnTimerKeepsItUntilThePassEnds)
{
    int self = 0;
    bool removed = false;
    bool presentDuringPass = false;
    self = addTimer(0, "self", [&] {
        removed = TTimer::remove(self);
        presentDuringPass = TTimer::getTimer(self) != nullptr;
    });
    EXPECT_EQ(passAt(0), Runs{"self"});
    EXPECT_TRUE(removed);
    EXPECT_TRUE(presentDuringPass);
    EXPECT_EQ(TTimer::getTimer(self), nullptr);
    EXPECT_TRUE(TTimer::mTimersToBeDeleted.empty());
    EXPECT_FALSE(TTimer::mbInitialized);   // the registry became empty
}

TEST_F(TTimerManual, TimerRemovedByAnEarlierCallbackStillRunsInThatPass)
{
    int later = 0;
    addTimer(0, "remover", [&] { TTimer::remove(later); });
    later = addTimer(0, "later");
    EXPECT_EQ(passAt(0), (Runs{"remover", "later"}));
    EXPECT_EQ(TTimer::getTimer(later), nullptr);
    EXPECT_EQ(passAt(1), Runs{"remover"});
}

TEST_F(TTimerManual, RemoveAllFromACallbackStopsThePassAndEmptiesTheRegistry)
{
    addTimer(0, "before");
    addTimer(0, "clearer", [] { TTimer::removeAll(); });
    addTimer(0, "after");
    EXPECT_EQ(passAt(0), (Runs{"before", "clearer"}));
    EXPECT_TRUE(TTimer::mTimers.empty());
    EXPECT_FALSE(TTimer::mbInitialized);
}

TEST_F(TTimerManual, RemovingAnUnknownId)
{
    addTimer(5, "kept");
    EXPECT_FALSE(TTimer::remove(42));
    bool recorded = false;
    addTimer(0, "asker", [&] { recorded = TTimer::remove(42); });
    passAt(0);
    EXPECT_TRUE(recorded);
    EXPECT_EQ(TTimer::mTimers.size(), 2u);
}

TEST_F(TTimerManual, AllDisabledRunsNothingAndKeepsPendingRemovals)
{
    int id = addTimer(0, "p");
    TTimer::setAllDisabled(true);
    TTimer::mTimersToBeDeleted.push_back(id);   // a removal left pending
    EXPECT_EQ(passAt(0), Runs{});
    EXPECT_NE(TTimer::getTimer(id), nullptr);
    EXPECT_EQ(TTimer::mTimersToBeDeleted.size(), 1u);
    TTimer::setAllDisabled(false);
    EXPECT_EQ(passAt(0), Runs{"p"});
    EXPECT_EQ(TTimer::getTimer(id), nullptr);
}

TEST_F(TTimerManual, NestedClockRunsNothingAndRemovesNothing)
{
    int other = 0;
    bool otherPresentAfterNestedClock = false;
    addTimer(0, "outer", [&] {
        TTimer::remove(other);
        TTimer::clock();
        otherPresentAfterNestedClock = TTimer::getTimer(other) != nullptr;
    });
    other = addTimer(0, "other");
    EXPECT_EQ(passAt(0), (Runs{"outer", "other"}));
    EXPECT_TRUE(otherPresentAfterNestedClock);
    EXPECT_EQ(TTimer::getTimer(other), nullptr);
}

TEST_F(TTimerManual, TriggerIsIgnoredWhileTheCallbackRuns)
{
    int id = 0;
    id = addTimer(0, "p", [&] { TTimer::getTimer(id)->trigger(); });
    EXPECT_EQ(passAt(0), Runs{"p"});
}

// Timers added by a callback join the registry at once but are first considered at the
// next pass; enough of them are added to make the array move under the walk.
TEST_F(TTimerManual, TimersAddedDuringAPassRunFromTheNextPass)
{
    const int kAdded = 200;
    addTimer(0, "adder", [&] {
        if (TTimer::mTimers.size() == 1) {
            for (int i = 0; i < kAdded; ++i)
                addTimer(0, "added");
        }
    });
    EXPECT_EQ(passAt(0), Runs{"adder"});
    EXPECT_EQ(TTimer::mTimers.size(), static_cast<size_t>(kAdded) + 1);
    Runs next = passAt(0);
    EXPECT_EQ(next.size(), static_cast<size_t>(kAdded) + 1);
    EXPECT_EQ(std::count(next.begin(), next.end(), "added"), kAdded);
}

TEST_F(TTimerManual, PreparedStateFollowsTheRegistry)
{
    EXPECT_FALSE(TTimer::mbInitialized);
    int id = addTimer(5, "p");
    EXPECT_TRUE(TTimer::mbInitialized);
    TTimer::cancelSytemTimer();
    EXPECT_FALSE(TTimer::mbInitialized);
    TTimer::InitializeTimers(false);
    EXPECT_TRUE(TTimer::mbInitialized);
    EXPECT_TRUE(TTimer::remove(id));
    EXPECT_FALSE(TTimer::mbInitialized);
    addTimer(5, "q");
    TTimer::removeAll();
    EXPECT_FALSE(TTimer::mbInitialized);
    TTimer::removeAll();   // also on an empty registry
    EXPECT_FALSE(TTimer::mbInitialized);
}

TEST_F(TTimerManual, SetManualClockIgnoresItsArguments)
{
    EXPECT_TRUE(TTimer::getManualClock());
    TTimer::setManualClock(false, 30);
    EXPECT_TRUE(TTimer::getManualClock());
    EXPECT_EQ(TTimer::mClockPeriod, 15);
    struct sigaction current;
    sigaction(SIGALRM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);   // manual clocking installs no handler
}

// Outside a pass a direct trigger is a pass of its own: a callback that removes its own
// timer never leaves trigger() writing into a destroyed object, and its clock() runs nothing.
TEST_F(TTimerManual, DirectTriggerWhoseCallbackRemovesItsTimer)
{
    int self = 0, other = 0;
    bool removed = false;
    bool presentDuringCallback = false;
    self = addTimer(0, "self", [&] {
        removed = TTimer::remove(self);
        presentDuringCallback = TTimer::getTimer(self) != nullptr;
        TTimer::clock();
    });
    other = addTimer(0, "other", [&] { TTimer::remove(other); });
    TTimer::getTimer(self)->trigger();
    EXPECT_EQ(gRuns, Runs{"self"});
    EXPECT_TRUE(removed);
    EXPECT_TRUE(presentDuringCallback);
    EXPECT_EQ(TTimer::getTimer(self), nullptr);
    EXPECT_TRUE(TTimer::mTimersToBeDeleted.empty());
    EXPECT_FALSE(TTimer::mbClockingNow);
    EXPECT_EQ(passAt(0), Runs{"other"});   // a pass after the trigger runs as usual
    EXPECT_FALSE(TTimer::mbInitialized);    // the registry became empty
}

TEST_F(TTimerManual, DirectlyConstructedTimerIsNotRegistered)
{
    Action action{"direct", {}};
    TTimer timer(7, 0, record, &action, true);
    EXPECT_EQ(TTimer::getTimer(7), nullptr);
    EXPECT_TRUE(TTimer::mbInitialized);
    timer.trigger();
    EXPECT_EQ(gRuns, Runs{"direct"});
}

TEST_F(TTimerManual, TimerWithoutCallbackIsDueButCallsNothing)
{
    int id = TTimer::add(0, nullptr, nullptr, true);
    addTimer(0, "after");
    EXPECT_EQ(passAt(0), Runs{"after"});
    EXPECT_NE(TTimer::getTimer(id), nullptr);
}

TEST_F(TTimerManual, HandlerGivesTheInterruptedCodeItsErrnoBack)
{
    addTimer(0, "clobber", [] { errno = EIO; });
    errno = EDOM;
    TTimer::UnixTTimerClock(SIGALRM);
    int after = errno;
    alarm(0);   // the handler armed the next automatic pass
    EXPECT_EQ(after, EDOM);
    EXPECT_EQ(gRuns, Runs{"clobber"});
}

// ---- automatic clocking with the real SIGALRM ---------------------------------------------

namespace {

Signal* gTicks = nullptr;

int tick(void*)
{
    gTicks->notify();   // one write(): safe inside the signal handler
    return 0;
}

class TTimerAutomatic : public ::testing::Test {
protected:
    void TearDown() override
    {
        alarm(0);
        signal(SIGALRM, SIG_DFL);
        TTimer::removeAll();
        TTimer::mbManualClocking = true;
        TTimer::mClockPeriod = 15;
    }
};

}  // namespace

TEST_F(TTimerAutomatic, SigalrmDrivesPassesEveryPeriod)
{
    Signal ticks;
    gTicks = &ticks;
    TTimer::mbManualClocking = false;
    TTimer::mClockPeriod = 1;
    TTimer::add(0, tick, nullptr, true);
    struct sigaction current;
    sigaction(SIGALRM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, &TTimer::UnixTTimerClock);
    // Two passes in a row: the handler re-arms the alarm after each one.
    EXPECT_TRUE(ticks.wait());
    EXPECT_TRUE(ticks.wait());
    EXPECT_FALSE(TTimer::getManualClock());
}

// Another process sends SIGALRM again as soon as each signal-driven pass has told it that
// it ran, so passes (whose callback itself adds and removes a timer) land at arbitrary points
// of the program's own adds and removes.  A pass that saw the registry half changed would
// walk freed or stale storage, which the sanitizers and the final counts catch.
TEST_F(TTimerAutomatic, SignalPassesNeverSeeAHalfChangedRegistry)
{
    TTimer::mbManualClocking = false;
    TTimer::mClockPeriod = 3600;   // the other process drives the passes, not the alarm
    static Signal passed;
    static int passes = 0;
    TTimer::add(
        0,
        [](void*) {
            ++passes;
            TTimer::remove(TTimer::add(0, [](void*) { return 0; }, nullptr, true));
            passed.notify();
            return 0;
        },
        nullptr, true);
    pid_t parent = getpid();
    pid_t sender = fork();
    if (sender == 0) {
        signal(SIGALRM, SIG_DFL);
        alarm(60);   // ends this process should the test process be stuck or gone
        while (getppid() == parent && kill(parent, SIGALRM) == 0 && passed.wait()) {
        }
        _exit(0);
    }
    struct SenderStopper {
        pid_t pid;
        ~SenderStopper()
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } stopper{sender};
    const int kRounds = 20000;
    for (int i = 0; i < kRounds; ++i) {
        int a = TTimer::add(5, [](void*) { return 0; }, nullptr, true);
        int b = TTimer::add(5, [](void*) { return 0; }, nullptr, true);
        ASSERT_TRUE(TTimer::remove(a));
        ASSERT_NE(TTimer::getTimer(b), nullptr);
        ASSERT_TRUE(TTimer::remove(b));
    }
    signal(SIGALRM, SIG_IGN);
    alarm(0);
    EXPECT_GT(passes, 0);
    EXPECT_EQ(TTimer::mTimers.size(), 1u);   // only the pass's own timer is left
    EXPECT_TRUE(TTimer::mTimersToBeDeleted.empty());
}
