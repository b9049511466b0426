// recorder.h - what the lifecycle programs share: line output that works at any stage of
// start and exit, the record of libveskutil's static objects (through the program's own
// __cxa_atexit, see recorder.cpp), the XML library's live blocks, and the function hooks.
#ifndef VESKUTIL_LIFECYCLE_RECORDER_H
#define VESKUTIL_LIFECYCLE_RECORDER_H

#include "veskutilObjectManager.h"

#include <string>

namespace lifecycle {

// Writes one line to standard output without the C library's buffers.
void say(const std::string& line);

// Counts the XML library's blocks from now on; call before anything is parsed.
void countXmlBlocks();

// CVeskUtilObjectManager::at_exit for function hooks.
typedef int (*AtExit)(void* object, CVeskUtilCleanupHook hook, void* param);

// Registers hooks A, B, C (C tries to register another while the hooks run), a hook keyed
// by marker, and A a second time; returns the results as "registered R1 R2 ...".
std::string registerFunctionHooks(AtExit atExit, int* marker);

}  // namespace lifecycle

#endif
