// Tests of the object manager: hook order, refusals, the marker, clean-up objects, states.
// Managers made here are local ones (the library's own manager already exists), except in
// the forked children that look at the process-wide manager and at process exit.
#include "veskutilObjectManager.h"

#include "growth.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the hooks of one test did, in order.
std::string gCalls;

void recordObject(void* object, void*)
{
    gCalls += *static_cast<const char*>(object);
}

void recordParam(void*, void* param)
{
    gCalls += *static_cast<const char*>(param);
}

void recordMarker(void* marker)
{
    gCalls += marker == &vesk_exit_hook_marker ? "marker" : "wrong-argument";
}

CVeskUtilCleanupHook asHook(void (*oneArgument)(void*))
{
    return reinterpret_cast<CVeskUtilCleanupHook>(reinterpret_cast<void (*)()>(oneArgument));
}

// A clean-up object that notes its clean-up and its destruction.
class NotingCleanup : public CVeskUtilCleanup {
public:
    explicit NotingCleanup(bool* destroyed) : mDestroyed(destroyed) {}
    ~NotingCleanup() override { *mDestroyed = true; }

private:
    bool* mDestroyed;
};

class ParamCleanup : public CVeskUtilCleanup {
public:
    void cleanup(void* param) override { gCalls += *static_cast<const char*>(param); }
};

// A local manager whose state can be read: 0 constructed ... 4 finished.
class InspectableManager : public CVeskUtilObjectManager {
public:
    int state() const { return state_; }
    bool deletesItself() const { return deleteOnFini_; }
};

class ObjectManager : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
};

TEST_F(ObjectManager, HooksRunNewestFirstOnce)
{
    char a = 'A', b = 'B', c = 'C';
    CVeskUtilObjectManager manager;
    EXPECT_EQ(manager.at_exit_i(&a, recordObject, nullptr), 0);
    EXPECT_EQ(manager.at_exit_i(&b, recordObject, nullptr), 0);
    EXPECT_EQ(manager.at_exit_i(&c, recordObject, nullptr), 0);
    EXPECT_EQ(manager.fini(), 0);
    EXPECT_EQ(gCalls, "CBA");
    EXPECT_EQ(manager.fini(), 1);
    EXPECT_EQ(gCalls, "CBA");
}

TEST_F(ObjectManager, ObjectHoldsOneHook)
{
    char object = 'O', first = '1', second = '2';
    CVeskUtilObjectManager manager;
    EXPECT_EQ(manager.at_exit_i(&object, recordParam, &first), 0);
    EXPECT_EQ(manager.at_exit_i(&object, recordParam, &second), -1);
    EXPECT_EQ(manager.exitInfo_.find(&object), 1);
    EXPECT_EQ(manager.exitInfo_.find(&first), 0);
    manager.fini();
    EXPECT_EQ(gCalls, "1");
}

TEST_F(ObjectManager, MarkerHookGetsTheMarkerAlone)
{
    char param = 'P';
    CVeskUtilObjectManager manager;
    EXPECT_EQ(manager.at_exit_i(&vesk_exit_hook_marker, asHook(recordMarker), &param), 0);
    EXPECT_EQ(manager.at_exit_i(&vesk_exit_hook_marker, asHook(recordMarker), nullptr), -1);
    manager.fini();
    EXPECT_EQ(gCalls, "marker");
}

TEST_F(ObjectManager, CleanupObjectIsDeletedByDefault)
{
    bool destroyed = false;
    auto* object = new NotingCleanup(&destroyed);
    CVeskUtilObjectManager manager;
    EXPECT_EQ(manager.at_exit_i(object, VESK_CLEANUP_DESTROYER_NAME, nullptr), 0);
    EXPECT_FALSE(destroyed);
    manager.fini();
    EXPECT_TRUE(destroyed);
}

TEST_F(ObjectManager, CleanupOverrideGetsItsParam)
{
    ParamCleanup object;
    char param = 'p';
    CVeskUtilObjectManager manager;
    EXPECT_EQ(manager.at_exit_i(&object, VESK_CLEANUP_DESTROYER_NAME, &param), 0);
    manager.fini();
    EXPECT_EQ(gCalls, "p");
}

// A hook that tries to finalise its own manager and to register another hook.
struct Reentry {
    CVeskUtilObjectManager* manager;
    int finiResult = 0;
    int registerResult = 0;
};

void reenter(void* object, void*)
{
    auto* reentry = static_cast<Reentry*>(object);
    reentry->finiResult = reentry->manager->fini();
    reentry->registerResult = reentry->manager->at_exit_i(&gCalls, recordParam, nullptr);
    gCalls += "R";
}

TEST_F(ObjectManager, HooksCannotFinaliseOrRegister)
{
    char a = 'A';
    CVeskUtilObjectManager manager;
    Reentry reentry{&manager};
    ASSERT_EQ(manager.at_exit_i(&a, recordObject, nullptr), 0);
    ASSERT_EQ(manager.at_exit_i(&reentry, reenter, nullptr), 0);
    EXPECT_EQ(manager.fini(), 0);
    EXPECT_EQ(reentry.finiResult, -1);
    EXPECT_EQ(reentry.registerResult, -1);
    EXPECT_EQ(gCalls, "RA");
}

TEST_F(ObjectManager, StatesFromRunningToFinished)
{
    char a = 'A';
    InspectableManager manager;
    EXPECT_EQ(manager.state(), 2);
    EXPECT_FALSE(manager.starting_up_i());
    EXPECT_FALSE(manager.shutting_down_i());
    EXPECT_FALSE(manager.deletesItself());
    EXPECT_EQ(manager.init(), 1);
    manager.fini();
    EXPECT_EQ(manager.state(), 4);
    EXPECT_TRUE(manager.shutting_down_i());
    EXPECT_EQ(manager.at_exit_i(&a, recordObject, nullptr), -1);
}

TEST_F(ObjectManager, DestructionRunsPendingHooks)
{
    char a = 'A';
    {
        CVeskUtilObjectManager manager;
        manager.at_exit_i(&a, recordObject, nullptr);
    }
    EXPECT_EQ(gCalls, "A");
}

TEST_F(ObjectManager, LocalManagerStaysOutsideTheRegistry)
{
    CVeskUtilObjectManager* registered = CVeskUtilObjectManager::instance();
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(CVeskUtilObjectManager::instance_, registered);
    EXPECT_FALSE(registered->shutting_down_i());
    CVeskUtilObjectManager local;
    EXPECT_EQ(CVeskUtilObjectManager::instance(), registered);
}

TEST_F(ObjectManager, LongListIsFreedWithoutDeepRecursion)
{
    // Far more nodes than a recursive chain destructor could unwind on a normal stack.
    constexpr long kHooks = 1000000;
    auto* keys = new char[kHooks];
    char tag = '.';
    {
        CVeskUtilObjectManager manager;
        for (long i = 0; i < kHooks; ++i)
            ASSERT_EQ(manager.exitInfo_.at_exit_i(keys + i, recordParam, &tag), 0);
    }
    EXPECT_EQ(gCalls, std::string(kHooks, '.'));
    delete[] keys;
}

void doNothing(void*, void*) {}

// Registering n hooks keeps the duplicate check (and the newest-first order) in linear
// total time: ten times the hooks take about ten times as long, not a hundred.
TEST_F(ObjectManager, RegistrationTakesLinearTotalTime)
{
    const double growth = veskutil_test::tenfoldGrowth(
        [](long count) {
            std::vector<char> objects(count);
            CVeskUtilObjectManager manager;
            for (char& object : objects)
                manager.at_exit_i(&object, doNothing, nullptr);
            if (manager.at_exit_i(&objects[0], doNothing, nullptr) != -1)
                ADD_FAILURE() << "the oldest object was registered twice";
        },
        4000);
    EXPECT_LT(growth, veskutil_test::kMostLinearGrowth);
}

TEST(CleanupInfo, EqualWhenAllThreeFieldsAre)
{
    char object = 'o', param = 'p';
    CVeskUtilCleanupInfo empty;
    EXPECT_EQ(empty.object, nullptr);
    EXPECT_EQ(empty.hook, nullptr);
    EXPECT_EQ(empty.param, nullptr);
    CVeskUtilCleanupInfo full;
    full.object = &object;
    full.hook = recordObject;
    full.param = &param;
    EXPECT_TRUE(full != empty);
    for (int field = 0; field < 3; ++field) {
        CVeskUtilCleanupInfo other = full;
        EXPECT_TRUE(other == full);
        if (field == 0) other.object = &param;
        if (field == 1) other.hook = recordParam;
        if (field == 2) other.param = &object;
        EXPECT_FALSE(other == full) << "field " << field;
        EXPECT_TRUE(other != full) << "field " << field;
    }
}

// ---- the process-wide manager, in forked children ----

// Writes one byte naming the hook to the descriptor given as its object.
void writeTag(void* fd, void* tag)
{
    ssize_t written = ::write(*static_cast<int*>(fd), tag, 1);
    (void)written;
}

TEST(ProcessManager, HooksRegisteredAfterEarlyFiniRunAtExit)
{
    veskutil_test::Pipe tags;
    static char early = 'e', late = 'l';
    static int writeEnd;
    writeEnd = tags.fds[1];
    int status = veskutil_test::runInChild([] {
        CVeskUtilObjectManager* first = CVeskUtilObjectManager::instance();
        static int earlyKey;
        earlyKey = writeEnd;
        if (CVeskUtilObjectManager::at_exit(&earlyKey, writeTag, &early) != 0)
            return 10;
        if (first->fini() != 0 || CVeskUtilObjectManager::instance_ != nullptr)
            return 11;
        // A fresh manager takes registrations; the library's owner finalises it at exit.
        if (CVeskUtilObjectManager::at_exit(&writeEnd, writeTag, &late) != 0)
            return 12;
        std::exit(0);
    });
    tags.closeWrite();
    EXPECT_EQ(veskutil_test::exitStatusOf(status), 0);
    EXPECT_EQ(tags.readAll(), "el");
}

}  // namespace
