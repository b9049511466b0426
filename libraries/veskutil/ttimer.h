/// @file
/// TTimer, numbered periodic callbacks on one process-wide clock.
///
/// The registry (mTimers, in the order the timers were added) owns every timer.  A clock
/// pass (clock()) runs the callback of every active timer whose period, in whole seconds,
/// has elapsed since it last ran.  Passes come from the program's own calls of clock (manual
/// clocking, the starting mode) or from SIGALRM every mClockPeriod seconds (automatic
/// clocking: set mbManualClocking to false before the first add, or call
/// InitializeTimers(true) afterwards); once started, the alarm keeps coming for the life of
/// the process, or until the library is unloaded, which cancels the alarm and restores the
/// SIGALRM handler found before the first installation (when the handler is still this
/// library's).  In automatic mode callbacks run inside the signal handler and must do only
/// what is safe there.
///
/// During a pass the registry only grows: remove and removeAll record ids and the timers are
/// destroyed at the end of the pass, and a timer added by a callback is first considered at
/// the next pass.  add, remove, removeAll, getTimer and the start and end of a pass block
/// SIGALRM while they read or change the registry, so a pass arriving by signal never sees
/// it half changed.
#ifndef VESKUTIL_TTIMER_H
#define VESKUTIL_TTIMER_H

#include "veskutilExport.h"

#include <ctime>
#include <vector>

/// A numbered periodic callback; the class's static members are the registry and the clock.
class VESKUTIL_EXPORT TTimer {
public:
    // ---- the registry and the clock, public so that programs may read and set them ----
    static std::vector<TTimer*> mTimers;         ///< owns the timers, in the order added
    static std::vector<int> mTimersToBeDeleted;  ///< ids whose removal waits for the pass's end
    static int mNextId;                          ///< next id to give out (0 is taken as 1)
    static bool mbManualClocking;                ///< true: no signal handler, passes by clock()
    static int mClockPeriod;                     ///< seconds between automatic passes (15)
    static bool mbClockingNow;                   ///< true while a pass walks the registry
    static bool mbInitialized;                   ///< true once InitializeTimers has run
    static bool mbAllDisabled;                   ///< true: clock() does nothing at all

    /// Creates and registers a timer owned by the registry; returns its id (1, 2, 3, ...;
    /// after INT_MAX the count starts at 1 again, skipping ids that timers still hold).
    static int add(int period, int (*callback)(void*), void* data, bool active = true);
    /// Destroys the timer with that id, or during a pass records the id for the pass's end.
    /// False when no timer has the id (outside a pass).
    static bool remove(int id);
    /// Destroys every timer; during a pass deactivates them all and destroys them at its end.
    static void removeAll();
    /// The registered timer with that id (owned by the registry), or null.
    static TTimer* getTimer(int id);
    /// One pass: runs the due timers, then carries out the removals recorded meanwhile.  A
    /// call made while a pass runs does nothing.  Returns 0.
    static int clock();
    /// Prepares the clock unless prepared already (force: again); in automatic mode installs
    /// the SIGALRM handler and starts the alarm countdown at mClockPeriod.
    static void InitializeTimers(bool force = false);
    /// Marks the clock as not prepared; the handler and a pending alarm stay.
    static void cancelSytemTimer();
    /// Turns manual clocking on; both arguments are ignored.
    static void setManualClock(bool manual = true, int period = 0);
    static bool getManualClock();                ///< mbManualClocking
    static void setAllDisabled(bool disabled);   ///< sets mbAllDisabled
    /// The SIGALRM handler: one pass, then the next alarm in mClockPeriod seconds.
    static void UnixTTimerClock(int signalNumber);

    /// A timer that is not registered (programs use add); prepares the clock and notes the
    /// current time as its last run.  callback gets data, which the timer does not own.
    TTimer(int id, int period, int (*callback)(void*), void* data, bool active);
    ~TTimer();

    /// Runs the callback if the timer is active, not running already, and its period has
    /// elapsed since it last ran; then notes the time read before the call as its last run.
    /// Called outside a pass it is a pass of its own: removals that the callback asks for
    /// (also of this timer, which then no longer exists when trigger returns) are carried
    /// out when the callback has returned.
    void trigger();
    bool isActive() const;                       ///< whether clock passes may run it
    void setActive(bool active);                 ///< lets clock passes run it, or not
    int getPeriod() const;                       ///< seconds
    void setPeriod(int period);                  ///< counts from the last run
    int getID() const;                           ///< the id add gave it

private:
    int mId;
    bool mbActive;
    bool mbTriggering;                           ///< true while the callback runs
    int mPeriod;                                 ///< seconds; 0 or less: due at every pass
    int (*mCallback)(void*);
    void* mCallbackData;                         ///< not owned
    time_t mLastTime;                            ///< creation, then the start of the last run
};

#endif
