// VeskSettings_lock_private.h - the settings store's hold on the locks of its files.
//
// Opening and saving a settings file happen under a lock named after the file, so that no
// other process's save completes in between and is overwritten.  A hold takes the locks of
// the files it is given for the lifetime of one object; holds nest within one process, and a
// nested hold does not take again what an enclosing one already holds.
#ifndef VESKUTIL_VESKSETTINGS_LOCK_PRIVATE_H
#define VESKUTIL_VESKSETTINGS_LOCK_PRIVATE_H

#include "VeskMutex.h"

#include <memory>
#include <string>
#include <vector>

namespace veskutil_settings {

// The settings mutexes held by this process for the lifetime of one object: one for open,
// one or two for save.  Names already held by an enclosing hold (the save around its own
// re-read) are not taken again.  The library starts no threads, so one chain per process
// records the holds; each hold lives on the stack of the call that made it.
class MutexHold {
public:
    explicit MutexHold(std::vector<std::string> names);
    ~MutexHold();
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    bool heldByEnclosingHold(const std::string& name) const;

    static const MutexHold* sInnermost;
    const MutexHold* mEnclosing;                        // the hold this one is nested in
    std::vector<std::string> mNames;                    // the names this hold covers
    std::vector<std::unique_ptr<VeskMutex>> mMutexes;   // the mutexes it opened, in order
};

}  // namespace veskutil_settings

#endif
