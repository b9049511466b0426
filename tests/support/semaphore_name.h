// semaphore_name.h - POSIX semaphore names private to one test.
#ifndef VESKUTIL_TEST_SEMAPHORE_NAME_H
#define VESKUTIL_TEST_SEMAPHORE_NAME_H

#include <string>

namespace veskutil_test {

// A semaphore name that no other test or process uses, removed from the system with
// sem_unlink when it is made and when the object is destroyed in the process that made it
// (forked children that end with _exit leave it alone).
class SemaphoreName {
public:
    // "/veskutil-test-<pid>-<n>-<tag>"
    explicit SemaphoreName(const std::string& tag = "lock");
    // Takes charge of a name that the caller has made private to the test.
    static SemaphoreName adopt(const std::string& name);
    ~SemaphoreName();
    SemaphoreName(const SemaphoreName&) = delete;
    SemaphoreName& operator=(const SemaphoreName&) = delete;

    const char* c_str() const { return mName.c_str(); }
    const std::string& str() const { return mName; }
    // True while a semaphore of this name exists in the system.
    bool exists() const;
    // The permission bits the semaphore was created with (glibc keeps named semaphores as
    // files "sem.<name>" under /dev/shm); -1 when there is no such file.
    int mode() const;

private:
    struct Adopted {};
    SemaphoreName(Adopted, const std::string& name);

    int mOwner;           // the process that made the name and removes it
    std::string mName;
};

}  // namespace veskutil_test

#endif
