// The two timer registries are the library's static objects made right after TStr::null,
// and so destroyed right before it, whatever the link order of the modules.
#include "static_registrations.h"
#include "tstr.h"
#include "ttimer.h"

#include <gtest/gtest.h>

#include <vector>

using veskutil_test::allRegistrationsRecorded;
using veskutil_test::staticObjectsOf;

TEST(TTimerStaticOrder, RegistriesAreMadeRightAfterTStrNull)
{
    ASSERT_TRUE(allRegistrationsRecorded());
    std::vector<const void*> objects = staticObjectsOf("libveskutil.so");
    ASSERT_GE(objects.size(), 3u);
    EXPECT_EQ(objects[0], static_cast<const void*>(&TStr::null));
    // The two registries share one priority; their order among themselves is not fixed.
    const void* timers = &TTimer::mTimers;
    const void* pending = &TTimer::mTimersToBeDeleted;
    EXPECT_TRUE((objects[1] == timers && objects[2] == pending) ||
                (objects[1] == pending && objects[2] == timers));
}
