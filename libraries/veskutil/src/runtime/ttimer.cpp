// ttimer.cpp - the timer registry, the clock pass and the SIGALRM clock.
//
// Two rules keep the registry valid.  During a pass it only grows (removals are recorded
// and carried out when the pass ends), and the walk goes by index over the timers present
// when it began, so a callback that adds a timer (and so may move the array) does not
// disturb it.  And every change of the registry outside a pass runs with SIGALRM blocked,
// so a pass arriving by signal in automatic mode never walks a half-changed array; inside
// the handler the signal is blocked already and blocking it again changes nothing.
//
// The SIGALRM handler is code of this library, so it must not outlive it: when the library
// is unloaded while the handler is still the one installed here, the alarm is cancelled and
// the handler found before the first installation is put back.
#include "ttimer.h"

#include "common/static_order.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>
#include <unistd.h>

// The registries are made right after TStr::null and destroyed just before it; their
// storage goes with them, the timers still registered then are not destroyed one by one.
std::vector<TTimer*> TTimer::mTimers __attribute__((init_priority(VESKUTIL_INIT_TTIMER)));
std::vector<int> TTimer::mTimersToBeDeleted __attribute__((init_priority(VESKUTIL_INIT_TTIMER)));
int TTimer::mNextId = 0;
bool TTimer::mbManualClocking = true;
int TTimer::mClockPeriod = 15;
bool TTimer::mbClockingNow = false;
bool TTimer::mbInitialized = false;
bool TTimer::mbAllDisabled = false;

namespace {

// The SIGALRM disposition that was in place before this library first installed its
// handler, and whether it has been noted; plain data, so that the unload hook below may read
// it whatever else has been destroyed by then.
struct sigaction gActionBeforeOurs;
bool gActionBeforeOursNoted = false;

// The highest id add has handed out (INT_MIN: none yet).  Ids above it are certainly free;
// below it (after the counter wrapped, or a program set mNextId back) add looks first.
int gHighestIdGiven = INT_MIN;

// Holds SIGALRM back for the life of the object and then restores the previous mask; an
// alarm that comes meanwhile is delivered when the object goes away.
class AlarmBlocked {
public:
    AlarmBlocked()
    {
        sigset_t alarmOnly;
        sigemptyset(&alarmOnly);
        sigaddset(&alarmOnly, SIGALRM);
        sigprocmask(SIG_BLOCK, &alarmOnly, &mPrevious);
    }
    ~AlarmBlocked() { sigprocmask(SIG_SETMASK, &mPrevious, nullptr); }
    AlarmBlocked(const AlarmBlocked&) = delete;
    AlarmBlocked& operator=(const AlarmBlocked&) = delete;

private:
    sigset_t mPrevious;
};

std::vector<TTimer*>::iterator findTimer(int id)
{
    return std::find_if(TTimer::mTimers.begin(), TTimer::mTimers.end(),
                        [id](const TTimer* timer) { return timer->getID() == id; });
}

// The id after id: one more, and 1 after INT_MAX (0 is never an id).
int idAfter(int id)
{
    return id == INT_MAX ? 1 : id + 1;
}

// Advances mNextId (0 counting as 1) to the first id no registered timer has.
void moveNextIdToAFreeId()
{
    if (TTimer::mNextId == 0)
        TTimer::mNextId = 1;
    while (TTimer::mNextId <= gHighestIdGiven &&
           findTimer(TTimer::mNextId) != TTimer::mTimers.end())
        TTimer::mNextId = idAfter(TTimer::mNextId);
}

bool isOurHandler(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == TTimer::UnixTTimerClock;
}

// Installs the clock's handler, the first time noting the disposition it replaces.
void installClockHandler()
{
    struct sigaction current;
    if (!gActionBeforeOursNoted && sigaction(SIGALRM, nullptr, &current) == 0 &&
        !isOurHandler(current)) {
        gActionBeforeOurs = current;
        gActionBeforeOursNoted = true;
    }
    signal(SIGALRM, TTimer::UnixTTimerClock);
}

// Runs when the library is unloaded (and at process exit): a handler that is still ours
// would point into unmapped code, so the alarm is cancelled and the earlier disposition
// restored.  A handler a program installed after ours is the program's and stays.
__attribute__((destructor)) void uninstallClockHandler()
{
    struct sigaction current;
    if (!gActionBeforeOursNoted || sigaction(SIGALRM, nullptr, &current) != 0 ||
        !isOurHandler(current))
        return;
    alarm(0);
    sigaction(SIGALRM, &gActionBeforeOurs, nullptr);
}

// Marks a pass as running unless one runs already; true when this call started it.
bool beginPass()
{
    AlarmBlocked blocked;
    if (TTimer::mbClockingNow)
        return false;
    TTimer::mbClockingNow = true;
    return true;
}

// Triggers the timers that were registered when the pass began, in registry order.
void triggerRegisteredTimers()
{
    const size_t count = TTimer::mTimers.size();
    for (size_t i = 0; i < count; ++i)
        TTimer::mTimers[i]->trigger();
}

// Ends the pass and carries out the removals recorded during it, in the order recorded.
void endPass()
{
    AlarmBlocked blocked;
    TTimer::mbClockingNow = false;
    std::vector<int> pending;
    pending.swap(TTimer::mTimersToBeDeleted);
    for (int id : pending)
        TTimer::remove(id);
}

}  // namespace

// ---- the registry ---------------------------------------------------------------------------

int TTimer::add(int period, int (*callback)(void*), void* data, bool active)
{
    AlarmBlocked blocked;
    moveNextIdToAFreeId();
    const int id = mNextId;
    auto timer = std::make_unique<TTimer>(id, period, callback, data, active);
    mTimers.push_back(timer.get());
    timer.release();   // now owned by the registry
    gHighestIdGiven = std::max(gHighestIdGiven, id);
    mNextId = idAfter(id);
    return id;
}

bool TTimer::remove(int id)
{
    AlarmBlocked blocked;
    if (mbClockingNow) {
        mTimersToBeDeleted.push_back(id);
        return true;
    }
    auto found = findTimer(id);
    if (found == mTimers.end())
        return false;
    delete *found;
    mTimers.erase(found);
    if (mTimers.empty())
        cancelSytemTimer();
    return true;
}

void TTimer::removeAll()
{
    AlarmBlocked blocked;
    if (mbClockingNow) {
        for (TTimer* timer : mTimers) {
            mTimersToBeDeleted.push_back(timer->mId);
            timer->mbActive = false;
        }
        return;
    }
    for (TTimer* timer : mTimers)
        delete timer;
    mTimers.clear();
    cancelSytemTimer();
}

TTimer* TTimer::getTimer(int id)
{
    AlarmBlocked blocked;
    auto found = findTimer(id);
    return found == mTimers.end() ? nullptr : *found;
}

// ---- the clock --------------------------------------------------------------------------------

int TTimer::clock()
{
    if (mbAllDisabled || !beginPass())
        return 0;
    triggerRegisteredTimers();
    endPass();
    return 0;
}

void TTimer::InitializeTimers(bool force)
{
    if (mbInitialized && !force)
        return;
    mbInitialized = false;
    if (!mbManualClocking) {
        installClockHandler();
        alarm(mClockPeriod);
    }
    mbInitialized = true;
}

void TTimer::cancelSytemTimer()
{
    mbInitialized = false;
}

void TTimer::setManualClock(bool, int)
{
    bool wasAutomatic = !mbManualClocking;
    mbManualClocking = true;
    if (wasAutomatic)
        InitializeTimers(true);
}

bool TTimer::getManualClock()
{
    return mbManualClocking;
}

void TTimer::setAllDisabled(bool disabled)
{
    mbAllDisabled = disabled;
}

// The interrupted code gets its errno back, whatever the callbacks did to it.
void TTimer::UnixTTimerClock(int)
{
    int savedErrno = errno;
    clock();
    alarm(mClockPeriod);
    errno = savedErrno;
}

// ---- one timer --------------------------------------------------------------------------------

TTimer::TTimer(int id, int period, int (*callback)(void*), void* data, bool active)
    : mId(id),
      mbActive(active),
      mbTriggering(false),
      mPeriod(period),
      mCallback(callback),
      mCallbackData(data),
      mLastTime(0)
{
    InitializeTimers(false);
    mLastTime = time(nullptr);
}

TTimer::~TTimer() = default;

void TTimer::trigger()
{
    if (mbTriggering || !mbActive)
        return;
    time_t now = time(nullptr);
    if (now - mLastTime < mPeriod)
        return;
    // Called by the program outside a pass, the run is a pass of its own: removals that the
    // callback asks for, also of this timer, wait until it has returned.  Inside a pass the
    // flag stays set throughout, so the signal mask is spared there.
    const bool ownPass = !mbClockingNow && beginPass();
    mbTriggering = true;
    if (mCallback != nullptr)
        mCallback(mCallbackData);
    mbTriggering = false;
    mLastTime = now;
    if (ownPass)
        endPass();   // may destroy this timer: nothing of it is touched afterwards
}

bool TTimer::isActive() const
{
    return mbActive;
}

void TTimer::setActive(bool active)
{
    mbActive = active;
}

int TTimer::getPeriod() const
{
    return mPeriod;
}

void TTimer::setPeriod(int period)
{
    mPeriod = period;
}

int TTimer::getID() const
{
    return mId;
}
