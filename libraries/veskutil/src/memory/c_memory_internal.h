// c_memory_internal.h - the counted allocator's interface for the families above it.
//
// Nothing here is exported: it is for the library's own buffers, which grow in place where
// the system allocator can extend them, and are left unfilled where their owner writes them
// through.
#ifndef VESKUTIL_MEMORY_C_MEMORY_INTERNAL_H
#define VESKUTIL_MEMORY_C_MEMORY_INTERNAL_H

namespace veskutil_memory {

// A block of size bytes as memory_allocate gives it (freed by memory_free, counted in the
// totals, failing where memory_allocate would), except that its bytes are not zero-filled:
// for a caller that writes every byte before anything reads one.
void* allocateUnfilled(unsigned long size);

// Resizes a block of memory_allocate (null: none yet) to size bytes, in place where the
// system allocator can, and returns it; it may move.  The first bytes up to the smaller of
// the two sizes are kept and the bytes beyond the old size are zero, as memory_allocate's
// are; the totals change by the difference.  Null when the block cannot be had: the old
// block and the totals are then unchanged, and the block still belongs to the caller.
void* resizeBlock(void* ptr, unsigned long size);

}  // namespace veskutil_memory

#endif
