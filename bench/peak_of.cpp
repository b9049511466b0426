// peak_of.cpp - runs a program and prints what it used: "<processor seconds> <peak bytes>".
// Usage: peak_of PROGRAM [ARGUMENTS...]; the program's output is thrown away, and the exit
// status is 0 only when the program succeeded.
//
// The kernel keeps a process's peak memory across exec, so a program started straight from
// a large process (the benchmark) would report that process's size.  This launcher is
// small, and the program it forks starts from its size.
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return 1;
    const double seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss * 1024L);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
