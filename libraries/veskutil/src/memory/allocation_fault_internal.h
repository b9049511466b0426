// allocation_fault_internal.h - the counted allocator's fault-injection point, compiled in
// only when the library is built with VESKUTIL_TEST_HOOKS (the test build turns it on).
//
// Tests install a hook that the allocator asks before every memory_allocate and every resize
// of a block, whoever calls it: the library's own calls as much as the caller's, however the
// library is linked.  A hook that answers non-zero makes that allocation fail (null, totals
// unchanged) as if the system allocator had.  A build without the option neither contains nor exports the hook.
#ifndef VESKUTIL_MEMORY_ALLOCATION_FAULT_INTERNAL_H
#define VESKUTIL_MEMORY_ALLOCATION_FAULT_INTERNAL_H

#include "veskutilExport.h"

extern "C" {

// Asked with the size of each allocation; non-zero makes it fail.
typedef int (*private_memory_fault_hook)(unsigned long size);

// Installs hook (null: none) for the whole process and returns the one it replaces.  The
// hook is the caller's and must stay callable until it is replaced.  Defined only with
// VESKUTIL_TEST_HOOKS; a test may declare it weak to find out whether the library has it.
VESKUTIL_EXPORT private_memory_fault_hook
private_memory_set_fault_hook(private_memory_fault_hook hook);

}  // extern "C"

#endif
