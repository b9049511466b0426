// allocation_faults.h - makes a chosen call of memory_allocate fail, so that tests can show
// what the library does when memory runs out at each of its allocations.
//
// Include this header in exactly one source file of a test executable: it defines
// memory_allocate in the executable.  The library reaches its own exported functions through
// the dynamic linker, so the executable's definition also receives the library's calls; it
// passes each of them on to the library's own memory_allocate unless a fault is armed.  Where
// the library binds its calls to itself instead, nothing arrives here: check
// allocationCallsReachHere() and skip with a reason.
#ifndef VESKUTIL_TEST_ALLOCATION_FAULTS_H
#define VESKUTIL_TEST_ALLOCATION_FAULTS_H

#include "c_memory.h"

#include <dlfcn.h>

#include <functional>

namespace veskutil_test {

namespace allocation_faults_detail {
inline long callsSeen = 0;
inline long failingCall = 0;  // the callsSeen value whose call fails; 0: none
inline bool failed = false;
}  // namespace allocation_faults_detail

// While it lives, the nth call of memory_allocate from its construction on (1: the next one)
// returns null; the calls after it succeed again.
class AllocationFault {
public:
    explicit AllocationFault(long nth)
    {
        allocation_faults_detail::failed = false;
        allocation_faults_detail::failingCall = allocation_faults_detail::callsSeen + nth;
    }
    ~AllocationFault() { allocation_faults_detail::failingCall = 0; }
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;

    // Whether the armed call has happened (and failed).
    bool fired() const { return allocation_faults_detail::failed; }
};

// Whether a call of libraryCall, which allocates inside the library, passed through here.
inline bool allocationCallsReachHere(const std::function<void()>& libraryCall)
{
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

extern "C" void* memory_allocate(unsigned long size)
{
    using namespace veskutil_test::allocation_faults_detail;
    using Allocate = void* (*)(unsigned long);
    static const auto libraryAllocate =
        reinterpret_cast<Allocate>(dlsym(RTLD_NEXT, "memory_allocate"));
    callsSeen += 1;
    if (callsSeen == failingCall) {
        failed = true;
        return nullptr;
    }
    return libraryAllocate(size);
}

#endif
