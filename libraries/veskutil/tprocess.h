/// @file
/// TProcess, the class form of the process record (c_process.h).
///
/// One object owns at most one process record and forwards to the process_ functions,
/// speaking TStr instead of str records.  Copies share nothing but the process id: a copy
/// gets a record of its own made from the other's pid, without command, arguments or
/// descriptor mappings, and keeps its own wait status.  An object without record (the
/// default constructor, or a copy of one) answers PROCESS_NO_RECORD, pid 0 and -1 for
/// lookups.
#ifndef VESKUTIL_TPROCESS_H
#define VESKUTIL_TPROCESS_H

#include "tstr.h"
#include "veskutilExport.h"

struct process;

/// A program to start, or a process to watch; owns one process record.
class VESKUTIL_EXPORT TProcess {
public:
    /// Copies of the command and of the "\r"-separated argument text (splitArgumentString).
    TProcess(const TStr& command, const TStr& arguments);
    TProcess(int pid);                          ///< watches a process started elsewhere
    TProcess();                                 ///< no record
    TProcess(const TProcess& other);            ///< watches the other's pid
    TProcess& operator=(const TProcess& other); ///< likewise; self-assignment changes nothing
    virtual ~TProcess();

    /// process_execute: -1 running (always in daemon mode), -2 ended, -3 no record,
    /// -5 no child could be made.
    long execute(bool daemon = false, bool leave_std_closed = false);
    long status();                              ///< 0 when the process exists, -6 when not
    long wait();                                ///< blocks: -2 ended, -1 signal or stop, -3, -4
    long pid() const;                           ///< 0 before a start or without record
    /// The name is stored in its ASCII form; an empty name stores a mapping without name.
    int mapDescriptor(int from, int to, bool flag = false, const TStr& name = TStr());
    int fromDescriptor(const TStr& name);       ///< the mapping's from, or -1
    int toDescriptor(const TStr& name);         ///< the mapping's to, or -1

    /// The line's arguments separated by "\r".
    static TStr splitArgumentString(const TStr& line);

private:
    process* mProcess;  ///< owned; null for an object without record
};

#endif
