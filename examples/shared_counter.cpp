// Several processes add to one counter file under a named cross-process mutex:
// shared_counter [PROCESSES] [ROUNDS]
//
// Each child opens the same VeskMutex by name and, ROUNDS times, takes it, reads the counter
// file, writes the number plus one and gives the mutex back.  Without the mutex two children
// would read the same number and one increment would be lost; with it the file ends at
// PROCESSES * ROUNDS.  The mutex never removes its name, so its owner, this program, removes
// it when no process needs it any more.
#include "VeskMutex.h"
#include "tstr.h"
#include "veskutil.h"

#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

long readCounter(const std::string& file)
{
    std::ifstream in(file);
    long value = 0;
    in >> value;
    return value;
}

void writeCounter(const std::string& file, long value)
{
    std::ofstream(file, std::ios::trunc) << value << '\n';
}

// One child's work: rounds increments, each under the mutex.  Exit status 0 when every
// lock was granted.
int addUnderMutex(const TStr& name, const std::string& file, int rounds)
{
    VeskMutex mutex;
    if (!mutex.Open(name))
        return 1;
    for (int round = 0; round < rounds; ++round) {
        if (!mutex.Lock())
            return 1;
        writeCounter(file, readCounter(file) + 1);
        mutex.UnLock();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int processes = argc > 1 ? std::atoi(argv[1]) : 4;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::string id = std::to_string(getpid());
    const TStr name = TStr("/veskutil-example-counter-") + id.c_str();
    const std::string file =
        std::string(VeskUtil::getTempFolder().toUtf8()) + "veskutil-example-counter-" + id;
    writeCounter(file, 0);

    for (int child = 0; child < processes; ++child) {
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0)
            _exit(addUnderMutex(name, file, rounds));
    }
    int failures = 0;
    for (int status; wait(&status) > 0;)
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const long counted = readCounter(file);
    std::cout << processes << " processes x " << rounds << " rounds: counter " << counted
              << '\n';
    sem_unlink(name.toUtf8());
    std::remove(file.c_str());
    return failures == 0 && counted == long(processes) * rounds ? 0 : 1;
}
