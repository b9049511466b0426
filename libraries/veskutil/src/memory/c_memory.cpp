// c_memory.cpp - the counted allocator.
//
// Each block is one header word holding the block's total size (caller's bytes plus the
// header), followed by the caller's bytes.  The totals are plain process-wide counters:
// the library starts no threads and its callers use one object from one thread at a time.
// A library built for the tests (VESKUTIL_TEST_HOOKS) asks the tests' fault hook before
// each allocation and each growth (memory/allocation_fault_internal.h).
#include "c_memory.h"

#include "memory/allocation_fault_internal.h"
#include "memory/c_memory_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef VESKUTIL_TEST_HOOKS
private_memory_fault_hook gFaultHook = nullptr;

// Whether the installed test hook makes this allocation fail.
bool failsOnPurpose(unsigned long size)
{
    return gFaultHook != nullptr && gFaultHook(size) != 0;
}
#else
constexpr bool failsOnPurpose(unsigned long)
{
    return false;
}
#endif

// The total size of a block for size caller's bytes, or 0 when the allocation is to fail:
// the test hook says so, or the header would not fit in the address space.
std::uint64_t blockTotalFor(unsigned long size)
{
    if (failsOnPurpose(size))
        return 0;
    const std::uint64_t total = std::uint64_t(size) + MMWORDSIZE;
    return total < size ? 0 : total;
}

// Writes the header of block, which held oldTotal bytes (0: a new block) and now holds
// total, and counts the difference; returns the caller's bytes.
void* withHeader(std::uint64_t* block, std::uint64_t total, std::uint64_t oldTotal)
{
    *block = total;
    private_alloc_bytes += long(total) - long(oldTotal);
    return block + 1;
}

// Counts a new block of total bytes that the system allocator gave (null: it gave none).
void* counted(void* block, std::uint64_t total)
{
    if (block == nullptr)
        return nullptr;
    private_alloc_count += 1;
    return withHeader(static_cast<std::uint64_t*>(block), total, 0);
}

// Blocks up to this total are taken from malloc and cleared here: malloc serves them from
// its per-thread cache, which calloc passes by.  Larger ones come from calloc, which need
// not clear fresh pages.
const std::uint64_t kClearedByHand = 1024;

void* zeroFilledBlock(std::uint64_t total)
{
    if (total > kClearedByHand)
        return std::calloc(1, total);
    void* block = std::malloc(total);
    if (block != nullptr)
        std::memset(block, 0, total);
    return block;
}

}  // namespace

extern "C" {

const int MMWORDSIZE = sizeof(std::uint64_t);

long private_alloc_bytes = 0;
long private_alloc_count = 0;

void* memory_allocate(unsigned long size)
{
    const std::uint64_t total = blockTotalFor(size);
    return total == 0 ? nullptr : counted(zeroFilledBlock(total), total);
}

unsigned long memory_free(void* ptr)
{
    if (ptr == nullptr)
        return 0;
    auto* block = static_cast<std::uint64_t*>(ptr) - 1;
    const std::uint64_t total = *block;
    std::free(block);
    private_alloc_bytes -= long(total);
    private_alloc_count -= 1;
    return total;
}

long memory_allocated(void)
{
    return private_alloc_bytes;
}

long memory_allocated_count(void)
{
    return private_alloc_count;
}

#ifdef VESKUTIL_TEST_HOOKS
private_memory_fault_hook private_memory_set_fault_hook(private_memory_fault_hook hook)
{
    const private_memory_fault_hook replaced = gFaultHook;
    gFaultHook = hook;
    return replaced;
}
#endif

}  // extern "C"

namespace veskutil_memory {

void* allocateUnfilled(unsigned long size)
{
    const std::uint64_t total = blockTotalFor(size);
    return total == 0 ? nullptr : counted(std::malloc(total), total);
}

// realloc extends the block where the memory behind it is free, so a buffer that grows by
// small steps is mostly not copied; only the bytes it gains are zeroed.
void* resizeBlock(void* ptr, unsigned long size)
{
    if (ptr == nullptr)
        return memory_allocate(size);
    const std::uint64_t total = blockTotalFor(size);
    if (total == 0)
        return nullptr;
    auto* block = static_cast<std::uint64_t*>(ptr) - 1;
    const std::uint64_t oldTotal = *block;
    auto* resized = static_cast<std::uint64_t*>(std::realloc(block, total));
    if (resized == nullptr)
        return nullptr;
    if (total > oldTotal)
        std::memset(reinterpret_cast<char*>(resized) + oldTotal, 0, total - oldTotal);
    return withHeader(resized, total, oldTotal);
}

}  // namespace veskutil_memory
