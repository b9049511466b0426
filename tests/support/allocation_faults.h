// allocation_faults.h - makes a chosen call of memory_allocate fail, so that tests can show
// what the library does when memory runs out at each of its allocations.
//
// The counted allocator of a library built with VESKUTIL_TEST_HOOKS asks a fault hook before
// every allocation, the library's own as much as the test's, however the library is linked
// (no symbol of the library is replaced).  The hook here counts the calls and fails the one
// armed.  A test first checks allocationsReachTheFaultHook() and fails, with
// kNoFaultInjection, where the hook is missing or not asked: a fault test that cannot inject
// its fault has not shown anything.
#ifndef VESKUTIL_TEST_ALLOCATION_FAULTS_H
#define VESKUTIL_TEST_ALLOCATION_FAULTS_H

#include "c_memory.h"
#include "memory/allocation_fault_internal.h"

#include <functional>

// Weak, so that a library built without the hook still links and its fault tests fail.
extern "C" __attribute__((weak)) private_memory_fault_hook
private_memory_set_fault_hook(private_memory_fault_hook hook);

namespace veskutil_test {

inline constexpr const char kNoFaultInjection[] =
    "allocation faults cannot be injected: the library lacks the allocator's fault hook "
    "(configure with -DVESKUTIL_TEST_HOOKS=ON) or its allocations do not ask it";

namespace allocation_faults_detail {
inline long callsSeen = 0;
inline long failingCall = 0;  // the callsSeen value whose call fails; 0: none
inline bool failed = false;

inline int countAndFailWhenArmed(unsigned long)
{
    callsSeen += 1;
    if (callsSeen != failingCall)
        return 0;
    failed = true;
    return 1;
}

// Installs the counting hook once per process; false when the library has no hook.
inline bool hookInstalled()
{
    static const bool installed = [] {
        if (private_memory_set_fault_hook == nullptr)
            return false;
        private_memory_set_fault_hook(countAndFailWhenArmed);
        return true;
    }();
    return installed;
}
}  // namespace allocation_faults_detail

// While it lives, the nth call of memory_allocate from its construction on (1: the next one)
// returns null; the calls after it succeed again.
class AllocationFault {
public:
    explicit AllocationFault(long nth)
    {
        allocation_faults_detail::hookInstalled();
        allocation_faults_detail::failed = false;
        allocation_faults_detail::failingCall = allocation_faults_detail::callsSeen + nth;
    }
    ~AllocationFault() { allocation_faults_detail::failingCall = 0; }
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;

    // Whether the armed call has happened (and failed).
    bool fired() const { return allocation_faults_detail::failed; }
};

// Whether a call of libraryCall, which allocates inside the library, asked the fault hook.
inline bool allocationsReachTheFaultHook(const std::function<void()>& libraryCall)
{
    if (!allocation_faults_detail::hookInstalled())
        return false;
    const long before = allocation_faults_detail::callsSeen;
    libraryCall();
    return allocation_faults_detail::callsSeen != before;
}

// Runs attempt with its 1st, 2nd, ... allocation failing, until a run needs fewer allocations
// than the one armed; attempt asks the fault whether it fired and checks what it must.
// Returns the number of runs in which the armed allocation failed.
inline int forEachAllocationFailure(const std::function<void(const AllocationFault&)>& attempt)
{
    for (long nth = 1;; ++nth) {
        AllocationFault fault(nth);
        attempt(fault);
        if (!fault.fired())
            return int(nth - 1);
    }
}

}  // namespace veskutil_test

#endif
