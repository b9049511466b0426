// recorder.cpp - the record of libveskutil's static objects and the hooks the programs
// register.
//
// The program defines __cxa_atexit, which the C++ run time calls once for every static
// object with a destructor right after making it; the library's calls bind to this
// definition (the program exports it).  For objects inside libveskutil it prints
// "made NAME" and registers a wrapper that prints "destroy NAME (xml held|freed)" before
// the object's destructor runs.  NAME is the exported symbol at the object's address, or
// "(hidden #N)" with N the object's place among the library's objects.
#include "recorder.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

namespace {

typedef void (*Destructor)(void*);
typedef int (*CxaAtexit)(Destructor, void*, void*);

struct LibraryObject {
    Destructor destructor;
    void* object;
    char name[128];
};

// Plain storage: ready before the first static object anywhere and never destroyed.
LibraryObject gObjects[64];
int gObjectCount = 0;
long gXmlBlocks = 0;
lifecycle::AtExit gAtExit = nullptr;
const int* gMarker = nullptr;

bool isInLibrary(void* object, Dl_info& info)
{
    return ::dladdr(object, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libveskutil.so") != nullptr;
}

void nameObject(LibraryObject& entry, const Dl_info& info, int place)
{
    if (info.dli_sname == nullptr || info.dli_saddr != entry.object) {
        std::snprintf(entry.name, sizeof entry.name, "(hidden #%d)", place);
        return;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::snprintf(entry.name, sizeof entry.name, "%s", status == 0 ? demangled : info.dli_sname);
    std::free(demangled);
}

void destroyObject(void* entryAddress)
{
    LibraryObject& entry = *static_cast<LibraryObject*>(entryAddress);
    lifecycle::say(std::string("destroy ") + entry.name + (gXmlBlocks > 0 ? " (xml held)" : " (xml freed)"));
    entry.destructor(entry.object);
}

CxaAtexit realCxaAtexit()
{
    static const CxaAtexit real = reinterpret_cast<CxaAtexit>(::dlsym(RTLD_NEXT, "__cxa_atexit"));
    if (real == nullptr)
        std::abort();
    return real;
}

void* countedXmlAllocate(size_t size)
{
    ++gXmlBlocks;
    return std::malloc(size);
}

void countedXmlDeallocate(void* block)
{
    --gXmlBlocks;
    std::free(block);
}

char gTagA = 'A', gTagB = 'B', gTagC = 'C';

void functionHook(void* object, void*)
{
    lifecycle::say(std::string("hook ") + *static_cast<char*>(object));
}

void registeringHook(void* object, void* param)
{
    functionHook(object, param);
    lifecycle::say("hook C registers: " + std::to_string(gAtExit(&gTagB, functionHook, nullptr)));
}

void markerHook(void* marker)
{
    lifecycle::say(marker == gMarker ? "hook marker" : "hook marker with a wrong argument");
}

CVeskUtilCleanupHook asHook(void (*oneArgument)(void*))
{
    return reinterpret_cast<CVeskUtilCleanupHook>(reinterpret_cast<void (*)()>(oneArgument));
}

}  // namespace

extern "C" int __cxa_atexit(Destructor destructor, void* object, void* dso)
{
    Dl_info info;
    if (object == nullptr || !isInLibrary(object, info) || gObjectCount == 64)
        return realCxaAtexit()(destructor, object, dso);
    LibraryObject& entry = gObjects[gObjectCount++];
    entry.destructor = destructor;
    entry.object = object;
    nameObject(entry, info, gObjectCount);
    lifecycle::say(std::string("made ") + entry.name);
    return realCxaAtexit()(destroyObject, &entry, dso);
}

namespace lifecycle {

void say(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::abort();
}

void countXmlBlocks()
{
    pugi::set_memory_management_functions(countedXmlAllocate, countedXmlDeallocate);
}

std::string registerFunctionHooks(AtExit atExit, int* marker)
{
    gAtExit = atExit;
    gMarker = marker;
    const int results[] = {
        atExit(&gTagA, functionHook, nullptr),
        atExit(&gTagB, functionHook, nullptr),
        atExit(&gTagC, registeringHook, nullptr),
        atExit(marker, asHook(markerHook), nullptr),
        atExit(&gTagA, functionHook, nullptr),
    };
    std::string line = "registered";
    for (int result : results)
        line += " " + std::to_string(result);
    return line;
}

}  // namespace lifecycle
