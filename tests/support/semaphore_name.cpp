// semaphore_name.cpp - unique semaphore names for the lock suites.
#include "semaphore_name.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

namespace veskutil_test {

namespace {

int nextSerial()
{
    static int serial = 0;
    return ++serial;
}

}  // namespace

SemaphoreName::SemaphoreName(const std::string& tag)
    : mOwner(::getpid()),
      mName("/veskutil-test-" + std::to_string(::getpid()) + "-" + std::to_string(nextSerial()) +
            "-" + tag)
{
    ::sem_unlink(mName.c_str());
}

SemaphoreName::~SemaphoreName()
{
    if (::getpid() == mOwner)
        ::sem_unlink(mName.c_str());
}

bool SemaphoreName::exists() const
{
    sem_t* sem = ::sem_open(mName.c_str(), 0);
    if (sem == SEM_FAILED)
        return false;
    ::sem_close(sem);
    return true;
}

}  // namespace veskutil_test
