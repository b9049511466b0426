// counted_memory.h - helpers for tests of the counted allocator's users: a fixture that fails
// a test whose counted blocks are not all given back, the plain words that the containers
// store in their pointer slots, and memory soiled for the blocks taken next.
#ifndef VESKUTIL_TEST_COUNTED_MEMORY_H
#define VESKUTIL_TEST_COUNTED_MEMORY_H

#include "c_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace veskutil_test {

// Fails the test when the counted memory is not back at its starting totals: every record
// and block made during the test must have been released, and none released twice.
class CountedMemoryBalance : public ::testing::Test {
protected:
    void SetUp() override
    {
        mBytes = memory_allocated();
        mBlocks = memory_allocated_count();
    }
    void TearDown() override
    {
        EXPECT_EQ(memory_allocated(), mBytes) << "counted bytes leaked or freed twice";
        EXPECT_EQ(memory_allocated_count(), mBlocks) << "counted blocks leaked or freed twice";
    }
    // The library-wide counted bytes when the test began.
    long bytesAtStart() const { return mBytes; }

private:
    long mBytes = 0;
    long mBlocks = 0;
};

// A plain word stored in a container's pointer slot, and back.
inline void* word(std::intptr_t v)
{
    return reinterpret_cast<void*>(v);
}
inline std::intptr_t valueOf(void* p)
{
    return reinterpret_cast<std::intptr_t>(p);
}

// Gives back a few counted blocks of size bytes filled with a pattern, so that the blocks
// of that size taken next are likely to reuse memory that holds it (the sanitizers'
// allocator fills new blocks with a pattern of its own as well): bytes of a new block that
// nobody wrote then show unless they were cleared.
inline void soilBlocksOf(unsigned long size)
{
    void* blocks[4];
    for (void*& block : blocks) {
        block = memory_allocate(size);
        if (block != nullptr)
            std::memset(block, 0xA5, size);
    }
    for (void* block : blocks)
        memory_free(block);
}

}  // namespace veskutil_test

#endif
