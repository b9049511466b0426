// timer_unload.cpp - the SIGALRM clock when libveskutil is unloaded.
//
// Not linked with the library.  Installs a handler of its own, opens the library, turns on
// automatic clocking (the library installs its handler and starts the alarm), optionally
// installs a second handler of its own over the library's, closes the library and raises
// SIGALRM.  Prints whether an alarm was still pending after the unload and which handler
// took the signal.  Usage: lifecycle_timer_unload LIBRARY kept|replaced
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t gHandledBy = 0;  // 1: the handler before the library's, 2: the later one

void handlerBefore(int)
{
    gHandledBy = 1;
}

void handlerAfter(int)
{
    gHandledBy = 2;
}

void install(void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
}

bool startAutomaticClocking(void* library)
{
    auto* manual = static_cast<bool*>(dlsym(library, "_ZN6TTimer16mbManualClockingE"));
    auto initialize =
        reinterpret_cast<void (*)(bool)>(dlsym(library, "_ZN6TTimer16InitializeTimersEb"));
    if (manual == nullptr || initialize == nullptr)
        return false;
    *manual = false;
    initialize(true);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const bool replaced = std::strcmp(argv[2], "replaced") == 0;
    install(handlerBefore);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr || !startAutomaticClocking(library))
        return 3;
    if (replaced)
        install(handlerAfter);
    if (dlclose(library) != 0)
        return 4;
    const unsigned pending = alarm(0);
    raise(SIGALRM);
    std::printf("alarm %s, handled by %s\n", pending > 0 ? "pending" : "cancelled",
                gHandledBy == 1   ? "the earlier handler"
                : gHandledBy == 2 ? "the later handler"
                                  : "none");
    return 0;
}
