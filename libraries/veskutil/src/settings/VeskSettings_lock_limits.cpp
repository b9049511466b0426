// VeskSettings_lock_limits.cpp - how long the settings store waits for a taken semaphore.
//
// The older protocol holds the semaphore for the milliseconds of one read or write, so a
// semaphore still taken after the stale limit was kept by a process that died (or that
// never gives it back) and is taken over.  Tests shorten the limit through the environment;
// secure_getenv makes programs with raised privileges ignore it, so nobody can stretch or cut
// another user's waits.
#include "VeskSettings_lock_steps_private.h"

#include <cerrno>
#include <cstdlib>

namespace veskutil_settings {

namespace {

const int kDefaultStaleLimitMs = 10000;
const int kLongestStaleLimitMs = 30000;
const int kDeadWriterWaitMs = 1000;

// The stale limit the environment asks for, when it is a whole number in range.
int staleLimitMs()
{
    const char* text = ::secure_getenv("VESKUTIL_SETTINGS_STALE_LIMIT_MS");
    if (text == nullptr || *text == '\0')
        return kDefaultStaleLimitMs;
    const int saved = errno;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    errno = saved;
    if (*end != '\0' || value < 1 || value > kLongestStaleLimitMs)
        return kDefaultStaleLimitMs;
    return static_cast<int>(value);
}

// Whether lock files are used.  Only a library built with its test hooks can be told not to
// use them, so that an installed library always excludes through its lock files.
bool lockFilesWanted()
{
#ifdef VESKUTIL_TEST_HOOKS
    const char* noLockFile = ::secure_getenv("VESKUTIL_TEST_SETTINGS_NO_LOCK_FILE");
    return noLockFile == nullptr || *noLockFile == '\0';
#else
    return true;
#endif
}

}  // namespace

LockLimits lockLimits()
{
    const int stale = staleLimitMs();
    return {stale, stale < kDeadWriterWaitMs ? stale : kDeadWriterWaitMs, lockFilesWanted()};
}

}  // namespace veskutil_settings
