// c_process.cpp - process records: the descriptor map, starting a child, watching it, and
// splitting command lines into the "\r"-separated argument form.
//
// Between fork and execvp the child works only on its own copies of the record's texts;
// what it allocates there is given up with the process image by the exec (or by _exit when
// the exec fails).
#include "c_process.h"

#include "c_memory.h"
#include "c_path.h"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

char carriageReturnText[] = "\r";
// The separator between arguments in a record's argument text.
const str kArgumentSeparator = {carriageReturnText, sizeof carriageReturnText};

char emptyText[] = "";

process_descriptor* findMapping(const process* p, int from, int to);
process_descriptor* findMappingByName(const process* p, const char* name);
process_descriptor* newMapping(int from, int to, int flag, const char* name);
void closeMappedSources(process* p);
[[noreturn]] void runChild(process* p, int daemon, int leave_std_closed);
long splitOneArgument(const char* text, long length, long at, str* result);
bool isBlank(char c);

}  // namespace

extern "C" {

// ---- records ------------------------------------------------------------------------

process* process_init(const str* command, const str* arguments)
{
    auto* p = static_cast<process*>(memory_allocate(sizeof(process)));
    if (p == nullptr)
        return nullptr;
    p->command = str_dup(command);
    p->arguments = str_dup(arguments);
    return p;
}

process* process_from_pid(int pid)
{
    auto* p = static_cast<process*>(memory_allocate(sizeof(process)));
    if (p != nullptr)
        p->pid = pid;
    return p;
}

long process_pid(const process* p)
{
    return p != nullptr ? long(p->pid) : 0;
}

void process_uninit(process* p)
{
    if (p == nullptr)
        return;
    process_clear_descriptor_map(p);
    str_uninit(p->command);
    str_uninit(p->arguments);
    memory_free(p);
}

// ---- descriptor map -----------------------------------------------------------------

int process_map_descriptor(process* p, int from, int to, int flag, const char* name)
{
    if (p == nullptr)
        return PROCESS_NO_RECORD;
    if (process_descriptor* same = findMapping(p, from, to)) {
        same->flag = flag;
        return 0;
    }
    process_descriptor** end = &p->descriptors;
    while (*end != nullptr)
        end = &(*end)->next;
    *end = newMapping(from, to, flag, name);
    return *end != nullptr ? 0 : PROCESS_NO_MEMORY;
}

int process_get_to_descriptor(const process* p, const char* name, int* to)
{
    const process_descriptor* entry = findMappingByName(p, name);
    if (entry == nullptr)
        return 0;
    *to = entry->to;
    return 1;
}

int process_get_from_descriptor(const process* p, const char* name, int* from)
{
    const process_descriptor* entry = findMappingByName(p, name);
    if (entry == nullptr)
        return 0;
    *from = entry->from;
    return 1;
}

void process_clear_descriptor_map(process* p)
{
    if (p == nullptr)
        return;
    while (process_descriptor* entry = p->descriptors) {
        p->descriptors = entry->next;
        memory_free(entry);
    }
}

// ---- running and watching -----------------------------------------------------------

long process_execute(process* p, int daemon, int leave_std_closed)
{
    if (p == nullptr)
        return PROCESS_NO_RECORD;
    const pid_t child = ::fork();
    if (child < 0) {
        // No child: the caller keeps its descriptors and the record stays unstarted.
        msg_debug("%d fork failed: %s", int(::getpid()), std::strerror(errno));
        return PROCESS_FORK_FAILED;
    }
    if (child == 0)
        runChild(p, daemon, leave_std_closed);
    p->pid = child;
    closeMappedSources(p);
    if (daemon) {
        // The child ends at once; the program runs in a descendant whose id is never known.
        process_wait(p, 0);
        return PROCESS_RUNNING;
    }
    return process_wait(p, WNOHANG);
}

long process_status(const process* p)
{
    if (p == nullptr)
        return PROCESS_NO_RECORD;
    if (p->pid < 0)
        return PROCESS_GONE;
    if (::kill(p->pid, 0) == 0)
        return PROCESS_EXISTS;
    const int error = errno;
    if (error == EPERM)
        return PROCESS_EXISTS;  // there, but someone else's
    if (error == ESRCH)
        return PROCESS_GONE;
    msg_debug("State unknown checking for existance of PID:%d (%s)", p->pid, std::strerror(error));
    return PROCESS_EXISTS;
}

// A failed waitpid (the child collected before, or not a child of the caller) leaves the
// stored status to judge by.  An interrupted blocking wait is resumed: a signal is no news
// about the child.
long process_wait(process* p, int options)
{
    if (p == nullptr)
        return PROCESS_NO_RECORD;
    if (p->pid == 0)
        return PROCESS_NOT_STARTED;
    pid_t changed;
    do {
        changed = ::waitpid(p->pid, &p->status, options & (WNOHANG | WUNTRACED));
    } while (changed < 0 && errno == EINTR);
    if (changed == 0)
        return PROCESS_RUNNING;
    return WIFEXITED(p->status) ? PROCESS_EXITED : PROCESS_RUNNING;
}

int process_exit_code(process* p)
{
    if (p == nullptr)
        return PROCESS_NO_RECORD;
    return process_wait(p, WNOHANG) == PROCESS_EXITED ? WEXITSTATUS(p->status) : 0;
}

// Each argument is a run of the line's own bytes, so it is taken whole however long it is.
str* process_split_arguments(const str* line)
{
    str* result = str_init();
    const long length = str_len(line);
    long at = 0;
    while (at < length) {
        if (isBlank(line->data[at]))
            ++at;
        else
            at = splitOneArgument(line->data, length, at, result);
    }
    return result;
}

}  // extern "C"

namespace {

process_descriptor* findMapping(const process* p, int from, int to)
{
    for (process_descriptor* entry = p->descriptors; entry != nullptr; entry = entry->next) {
        if (entry->from == from && entry->to == to)
            return entry;
    }
    return nullptr;
}

process_descriptor* findMappingByName(const process* p, const char* name)
{
    if (p == nullptr || name == nullptr)
        return nullptr;
    for (process_descriptor* entry = p->descriptors; entry != nullptr; entry = entry->next) {
        if (std::strncmp(entry->name, name, sizeof entry->name) == 0)
            return entry;
    }
    return nullptr;
}

// A new entry (counted block, owned by the record it is linked into); the name is cut at
// 16 bytes and then left unterminated.
process_descriptor* newMapping(int from, int to, int flag, const char* name)
{
    auto* entry = static_cast<process_descriptor*>(memory_allocate(sizeof(process_descriptor)));
    if (entry == nullptr)
        return nullptr;
    entry->from = from;
    entry->to = to;
    entry->flag = flag;
    if (name != nullptr)
        std::memcpy(entry->name, name, ::strnlen(name, sizeof entry->name));
    return entry;
}

// The child holds its own copies now; the parent gives its ends up.
void closeMappedSources(process* p)
{
    for (process_descriptor* entry = p->descriptors; entry != nullptr; entry = entry->next) {
        ::close(entry->from);
        entry->from = 0;
    }
}

// A copy of the text in a counted block; the empty text when there is none.
char* utf8TextOf(const str* s)
{
    char* text = str_utf8_alloc(s);
    return text != nullptr ? text : emptyText;
}

// Fills slots 1 to 255 of argv with the "\r"-separated arguments; the rest stay null.
void collectArguments(const process* p, char** argv)
{
    str* remaining = str_dup(p->arguments);
    for (int slot = 1; !str_empty(remaining) && slot <= PROCESS_MAX_ARGUMENTS; ++slot) {
        str* argument = str_shift(remaining, &kArgumentSeparator, nullptr);
        argv[slot] = utf8TextOf(argument);
        str_uninit(argument);
    }
    str_uninit(remaining);
}

void duplicateMappedDescriptors(const process* p)
{
    for (const process_descriptor* entry = p->descriptors; entry != nullptr; entry = entry->next)
        ::dup2(entry->from, entry->to);
}

void logExec(const char* file, char* const* argv)
{
    msg_debug("%d Execing %s", int(::getpid()), file);
    for (char* const* slot = argv; *slot != nullptr; ++slot)
        msg_debug("%d with argument: %s", int(::getpid()), *slot);
}

// Ends the child after a start that went wrong, without the parent's exit hooks; -1 gives
// the exit status 255.
[[noreturn]] void failChild(int result)
{
    msg_debug("!!!! exec failed with result: %d", result);
    ::_exit(result);
}

[[noreturn]] void runChild(process* p, int daemon, int leave_std_closed)
{
    auto** argv = static_cast<char**>(memory_allocate(sizeof(char*) * (PROCESS_MAX_ARGUMENTS + 2)));
    if (argv == nullptr)
        failChild(-1);
    str* baseName = path_basename(p->command);
    argv[0] = utf8TextOf(baseName);
    str_uninit(baseName);
    collectArguments(p, argv);
    char* file = utf8TextOf(p->command);
    duplicateMappedDescriptors(p);
    if (daemon)
        _daemonize(argv[0], leave_std_closed);  // argv[0] lives until the exec
    logExec(file, argv);
    failChild(::execvp(file, argv));
}

// Appends the argument that starts at byte at (not a blank) to result and returns where
// scanning goes on.  A quoted argument runs to its closing quote, which is dropped; any
// other runs to the next blank.
long splitOneArgument(const char* text, long length, long at, str* result)
{
    const char quote = text[at];
    const bool quoted = quote == '"' || quote == '\'';
    const long start = quoted ? at + 1 : at;
    long end = start;
    while (end < length && (quoted ? text[end] != quote : !isBlank(text[end])))
        ++end;
    if (end > start) {
        str* argument = str_from(text + start, end - start, STR_UTF8);
        str_push(result, argument, &kArgumentSeparator);
        str_uninit(argument);
    }
    return quoted && end < length ? end + 1 : end;
}

// Spaces and tabs separate arguments; nothing else is white space here.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace
