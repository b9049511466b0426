// Tests of the counted allocator.
#include "c_memory.h"
#include "counted_memory.h"

#include <gtest/gtest.h>

#include <vector>

TEST(CountedMemory, AllocationCountsHeaderAndBlock)
{
    // The totals are library-wide, so the tests compare against their starting values and not
    // against zero.
    const long bytes = memory_allocated();
    const long blocks = memory_allocated_count();
    auto* p = static_cast<unsigned char*>(memory_allocate(10));
    ASSERT_NE(p, nullptr);
    // 10 bytes asked for plus an 8-byte header make 18, and memory_free reports the same 18 as
    // given back.
    EXPECT_EQ(memory_allocated(), bytes + 18);
    EXPECT_EQ(memory_allocated_count(), blocks + 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p[i], 0) << "byte " << i;
    EXPECT_EQ(memory_free(p), 18u);
    EXPECT_EQ(memory_allocated(), bytes);
    EXPECT_EQ(memory_allocated_count(), blocks);
}

TEST(CountedMemory, ZeroSizeAndNull)
{
    const long bytes = memory_allocated();
    void* p = memory_allocate(0);
    ASSERT_NE(p, nullptr);
    // A request for nothing still makes a block of its own, the header alone, which has to be
    // freed like the others.
    EXPECT_EQ(memory_allocated(), bytes + MMWORDSIZE);
    EXPECT_EQ(memory_free(p), 8u);
    EXPECT_EQ(memory_free(nullptr), 0u);
    EXPECT_EQ(memory_allocated(), bytes);
}

TEST(CountedMemory, FailedAllocationLeavesTotals)
{
    const long bytes = memory_allocated();
    const long blocks = memory_allocated_count();
    // Adding 8 header bytes to the largest unsigned long wraps round to 7, so an unchecked sum
    // would ask for a tiny block and succeed.
    EXPECT_EQ(memory_allocate(~0ul), nullptr);
    EXPECT_EQ(memory_allocated(), bytes);
    EXPECT_EQ(memory_allocated_count(), blocks);
}

// Blocks are zero-filled also where they reuse memory just given back holding other bytes:
// small blocks (cleared by the allocator itself) and large ones (from calloc) alike.
TEST(CountedMemory, BlocksComeZeroFilledWhereMemoryIsReused)
{
    for (const unsigned long size : {10ul, 1000ul, 1017ul, 5000ul, 300000ul}) {
        // Soiling has to come directly before the allocation, so that the memory just given back
        // is there to be reused.
        veskutil_test::soilBlocksOf(size);
        auto* p = static_cast<const unsigned char*>(memory_allocate(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(std::vector<unsigned char>(p, p + size), std::vector<unsigned char>(size, 0)) << size;
        memory_free(const_cast<unsigned char*>(p));
    }
}
