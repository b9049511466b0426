// Tests of the counted allocator.
#include "c_memory.h"

#include <gtest/gtest.h>

TEST(CountedMemory, AllocationCountsHeaderAndBlock)
{
    const long bytes = memory_allocated();
    const long blocks = memory_allocated_count();
    auto* p = static_cast<unsigned char*>(memory_allocate(10));
    ASSERT_NE(p, nullptr);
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
    EXPECT_EQ(memory_allocated(), bytes + MMWORDSIZE);
    EXPECT_EQ(memory_free(p), 8u);
    EXPECT_EQ(memory_free(nullptr), 0u);
    EXPECT_EQ(memory_allocated(), bytes);
}

TEST(CountedMemory, FailedAllocationLeavesTotals)
{
    const long bytes = memory_allocated();
    const long blocks = memory_allocated_count();
    EXPECT_EQ(memory_allocate(~0ul), nullptr);
    EXPECT_EQ(memory_allocated(), bytes);
    EXPECT_EQ(memory_allocated_count(), blocks);
}
