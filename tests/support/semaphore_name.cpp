// semaphore_name.cpp - unique semaphore names for the lock suites.
#include "semaphore_name.h"

#include "test_support.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskutil_test {

// The empty Adopted argument selects the private constructor, which takes the name as it stands.
// The third name made by process 812 with tag "lock" is "/veskutil-test-812-3-lock".
SemaphoreName::SemaphoreName(const std::string& tag)
    : SemaphoreName(Adopted(), "/veskutil-test-" + uniqueSuffix() + "-" + tag)
{
}

SemaphoreName SemaphoreName::adopt(const std::string& name)
{
    return SemaphoreName(Adopted(), name);
}

// The unlink clears a semaphore left by an earlier run that happened to have the same pid.
SemaphoreName::SemaphoreName(Adopted, const std::string& name)
    : mOwner(::getpid()), mName(name)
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
    // Without O_CREAT the call only looks the name up and cannot create the semaphore it asks
    // about.
    sem_t* sem = ::sem_open(mName.c_str(), 0);
    if (sem == SEM_FAILED)
        return false;
    ::sem_close(sem);
    return true;
}

int SemaphoreName::mode() const
{
    struct stat info;
    // substr(1) drops the leading slash: "/veskutil-test-812-3-lock" is looked up as
    // "/dev/shm/sem.veskutil-test-812-3-lock".
    if (::stat(("/dev/shm/sem." + mName.substr(1)).c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

}  // namespace veskutil_test
