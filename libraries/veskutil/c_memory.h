/* c_memory.h - counted memory of the flat interface.
 *
 * Every dynamic block that the flat interface hands out comes from memory_allocate: a
 * one-word header in front of the block remembers its total size, so that memory_free can
 * release it from the pointer alone and the library can report at any moment how many
 * bytes (headers included) and how many blocks are live.  A block obtained here is released
 * with memory_free, never with the system's free.
 */
#ifndef VESKUTIL_C_MEMORY_H
#define VESKUTIL_C_MEMORY_H

#include "veskutilExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size in bytes of the header in front of every counted block (8). */
VESKUTIL_EXPORT extern const int MMWORDSIZE;

/* Library-wide totals: bytes (headers included) and number of live counted blocks. */
VESKUTIL_EXPORT extern long private_alloc_bytes;
VESKUTIL_EXPORT extern long private_alloc_count;

/* New zero-filled block of size bytes owned by the caller (release with memory_free);
 * null when the system allocator fails, the totals then unchanged.  Size 0 is valid. */
VESKUTIL_EXPORT void* memory_allocate(unsigned long size);
/* Releases a block of memory_allocate; returns the bytes released, header included
 * (0 for null, which changes nothing). */
VESKUTIL_EXPORT unsigned long memory_free(void* ptr);
/* Current byte total of all live counted blocks, headers included. */
VESKUTIL_EXPORT long memory_allocated(void);
/* Current number of live counted blocks. */
VESKUTIL_EXPORT long memory_allocated_count(void);

#ifdef __cplusplus
}
#endif

#endif
