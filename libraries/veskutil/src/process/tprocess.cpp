// tprocess.cpp - TProcess: ownership of one process record and name conversions.
#include "tprocess.h"

#include "c_memory.h"
#include "c_process.h"

namespace {

process* watcherOf(const process* p);
int lookUp(const process* p, const TStr& name, int (*lookup)(const process*, const char*, int*));

}  // namespace

TProcess::TProcess(const TStr& command, const TStr& arguments)
    : mProcess(process_init(static_cast<const str*>(command.handle()),
                            static_cast<const str*>(arguments.handle())))
{
}

TProcess::TProcess(int pid) : mProcess(process_from_pid(pid)) {}

TProcess::TProcess() : mProcess(nullptr) {}

TProcess::TProcess(const TProcess& other) : mProcess(watcherOf(other.mProcess)) {}

TProcess& TProcess::operator=(const TProcess& other)
{
    if (this != &other) {
        process_uninit(mProcess);
        mProcess = watcherOf(other.mProcess);
    }
    return *this;
}

TProcess::~TProcess()
{
    process_uninit(mProcess);
}

long TProcess::execute(bool daemon, bool leave_std_closed)
{
    return process_execute(mProcess, daemon, leave_std_closed);
}

long TProcess::status()
{
    return process_status(mProcess);
}

long TProcess::wait()
{
    return process_wait(mProcess, 0);
}

long TProcess::pid() const
{
    return process_pid(mProcess);
}

int TProcess::mapDescriptor(int from, int to, bool flag, const TStr& name)
{
    char* ascii = name.isEmpty() ? nullptr : name.cstr_alloc();
    const int result = process_map_descriptor(mProcess, from, to, flag, ascii);
    memory_free(ascii);
    return result;
}

int TProcess::fromDescriptor(const TStr& name)
{
    return lookUp(mProcess, name, process_get_from_descriptor);
}

int TProcess::toDescriptor(const TStr& name)
{
    return lookUp(mProcess, name, process_get_to_descriptor);
}

TStr TProcess::splitArgumentString(const TStr& line)
{
    void* arguments = process_split_arguments(static_cast<const str*>(line.handle()));
    return TStr(arguments);
}

namespace {

// A record watching the same process id; none for an object without record.
process* watcherOf(const process* p)
{
    return p != nullptr ? process_from_pid(p->pid) : nullptr;
}

// Lookups compare with the UTF-8 form of the name (mappings are stored from the ASCII
// form, so a name with other characters is never found again).
int lookUp(const process* p, const TStr& name, int (*lookup)(const process*, const char*, int*))
{
    const char* utf8 = name.toUtf8();
    int descriptor = -1;
    return lookup(p, utf8 != nullptr ? utf8 : "", &descriptor) == 1 ? descriptor : -1;
}

}  // namespace
