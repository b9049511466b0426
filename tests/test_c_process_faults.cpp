// Tests of the process record's descriptor map when memory runs out.
#include "allocation_faults.h"

#include "c_process.h"

#include <gtest/gtest.h>

using veskutil_test::AllocationFault;
using veskutil_test::allocationsReachTheFaultHook;
using veskutil_test::kNoFaultInjection;

// Maps "out", makes the mapping of "err" run out of memory, then checks that only "err" is missing
// and that repeating the failed call succeeds on the same record.
TEST(ProcessDescriptorMapFaults, AMappingThatCannotBeStoredIsReportedAndLeavesTheMap)
{
    ASSERT_TRUE(allocationsReachTheFaultHook([] { process_uninit(process_init(nullptr, nullptr)); }))
        << kNoFaultInjection;
    process* p = process_init(nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(process_map_descriptor(p, 5, 1, 0, "out"), 0);
    {
        // The block ends the fault's lifetime before the lookups and the retry, which need working
        // allocation.
        const AllocationFault fault(1);
        EXPECT_EQ(process_map_descriptor(p, 6, 2, 0, "err"), PROCESS_NO_MEMORY);
        EXPECT_TRUE(fault.fired());
    }
    // Lookups return 1 when the name is mapped and 0 when not.
    int number = -1;
    EXPECT_EQ(process_get_to_descriptor(p, "err", &number), 0);
    EXPECT_EQ(process_get_to_descriptor(p, "out", &number), 1);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(process_map_descriptor(p, 6, 2, 0, "err"), 0);
    EXPECT_EQ(process_get_to_descriptor(p, "err", &number), 1);
    EXPECT_EQ(number, 2);
    process_uninit(p);
}
