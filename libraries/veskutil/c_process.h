/** @file
 * Child processes, daemons, hookless exit and the system log.
 *
 * A process record names a program (a path, or a bare name looked up on the program search
 * path by execvp) and its arguments as one text separated by carriage returns ("\r", the
 * form process_split_arguments makes), with a map of descriptors that the child gets under
 * other numbers.  process_execute forks and execs the program, optionally as a daemon; the
 * parent does not block except in daemon mode.  process_status, process_wait and
 * process_exit_code watch the child.  Every step of a child's start is written to the
 * system log.
 *
 * The system log: msg_debug and err_quit open it with the identity "VKU", LOG_PID and
 * LOG_USER, write one message at LOG_CRIT and close it again.  _daemonize leaves it open
 * under the caller's identity with LOG_CONS and LOG_DAEMON for the daemon's own messages.
 *
 * Ownership: records come from process_init or process_from_pid and are released with
 * process_uninit; texts passed in are copied, never taken over.  process_split_arguments
 * returns a new str record (release with str_uninit).
 */
#ifndef VESKUTIL_C_PROCESS_H
#define VESKUTIL_C_PROCESS_H

#include "c_str.h"
#include "veskutilExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/** One descriptor of the parent that the child gets under another number.  from is set to
 * 0 in the parent once the child has been started (the parent closes it then); flag is
 * kept for the caller and read by nothing here; name holds at most 16 bytes and is not
 * terminated when it has 16 or more.  Entries are counted blocks owned by the record. */
struct process_descriptor {
    int from;                         /**< the parent's descriptor */
    int to;                           /**< its number in the child */
    int flag;                         /**< the caller's, unread */
    char name[16];                    /**< the mapping's name */
    struct process_descriptor* next;  /**< the following mapping, owned; null after the last */
};

/** The process record (a counted block, zero-filled at creation).  command and arguments
 * are owned copies; both are null in records made by process_from_pid.  pid is 0 until
 * started; status is the wait status last reported for the child. */
struct process {
    str* command;                            /**< the program, owned */
    str* arguments;                          /**< the "\r"-separated arguments, owned */
    int pid;                                 /**< the child's process id, 0 before the start */
    int status;                              /**< the wait status last reported */
    struct process_descriptor* descriptors;  /**< the mappings, owned; null when none */
};
/** The process record goes by its tag name. */
typedef struct process process;

/** Result codes of the record functions. */
enum {
    PROCESS_EXISTS = 0,         /**< process_status: the process is there */
    PROCESS_RUNNING = -1,       /**< not ended yet, ended by a signal or stopped; daemon start */
    PROCESS_EXITED = -2,        /**< ended normally; the exit code can be read */
    PROCESS_NO_RECORD = -3,     /**< a null record */
    PROCESS_NOT_STARTED = -4,   /**< the record has no process id */
    PROCESS_FORK_FAILED = -5,   /**< process_execute: no child could be made; nothing changed */
    PROCESS_GONE = -6,          /**< process_status: no such process, or a negative id */
    PROCESS_NO_MEMORY = -7      /**< process_map_descriptor: the mapping could not be stored */
};

/** Argument vector limits: the program name, at most this many arguments, a null pointer. */
#define PROCESS_MAX_ARGUMENTS 255

/* ---- records ------------------------------------------------------------------------ */

/** New record holding copies of command and arguments (may be null); null when memory
 * runs out.  Release with process_uninit. */
VESKUTIL_EXPORT process* process_init(const str* command, const str* arguments);
/** New record with only pid set, for watching a process started elsewhere. */
VESKUTIL_EXPORT process* process_from_pid(int pid);
/** The record's pid; 0 for a null record. */
VESKUTIL_EXPORT long process_pid(const process* p);
/** Releases the texts, every mapping entry and the record; null is ignored. */
VESKUTIL_EXPORT void process_uninit(process* p);

/* ---- descriptor map ----------------------------------------------------------------- */

/** Adds the mapping from -> to, or sets the flag of an existing equal pair (its name stays);
 * name may be null.  Returns 0; PROCESS_NO_RECORD for a null record, PROCESS_NO_MEMORY
 * (the map unchanged) when the mapping cannot be stored. */
VESKUTIL_EXPORT int process_map_descriptor(process* p, int from, int to, int flag, const char* name);
/** 1 with *to set from the first entry whose name equals name in its first 16 bytes, else
 * 0 with *to untouched.  An empty name finds the first entry added without a name. */
VESKUTIL_EXPORT int process_get_to_descriptor(const process* p, const char* name, int* to);
/** As process_get_to_descriptor, with the entry's from. */
VESKUTIL_EXPORT int process_get_from_descriptor(const process* p, const char* name, int* from);
/** Releases every mapping entry; the map is empty afterwards. */
VESKUTIL_EXPORT void process_clear_descriptor_map(process* p);

/* ---- running and watching ----------------------------------------------------------- */

/** Starts the program in a forked child with the mapped descriptors, at most 255 arguments,
 * and, when daemon is non-zero, as a daemon (leave_std_closed is _daemonize's second
 * argument).  The parent closes every mapped from descriptor and sets it to 0.  Returns
 * PROCESS_RUNNING or PROCESS_EXITED (a non-blocking wait), PROCESS_RUNNING always in daemon
 * mode after waiting for the intermediate child, PROCESS_NO_RECORD for null, and
 * PROCESS_FORK_FAILED when no child could be made (pid stays 0, the map is untouched).
 * A program that cannot be executed ends its child with exit status 255. */
VESKUTIL_EXPORT long process_execute(process* p, int daemon, int leave_std_closed);
/** PROCESS_EXISTS when the process is there (also when it has ended but was not waited
 * for, or belongs to someone else), PROCESS_GONE when not or for a negative pid;
 * PROCESS_NO_RECORD for null. */
VESKUTIL_EXPORT long process_status(const process* p);
/** waitpid with options & 3 (1: do not block, 2: report stopped children); stores the
 * status.  PROCESS_RUNNING when nothing changed or the child was signalled or stopped,
 * PROCESS_EXITED for a normal end (also judged from the stored status when waitpid fails,
 * e.g. because the child was collected before), PROCESS_NO_RECORD, PROCESS_NOT_STARTED. */
VESKUTIL_EXPORT long process_wait(process* p, int options);
/** The exit code 0 to 255 when a non-blocking wait reports a normal end, else 0;
 * PROCESS_NO_RECORD for null. */
VESKUTIL_EXPORT int process_exit_code(process* p);
/** New str: the arguments of a command line separated by "\r" (without text when there are
 * none).  Spaces and tabs separate; "..." and '...' quote exactly; no escape character. */
VESKUTIL_EXPORT str* process_split_arguments(const str* line);

/* ---- daemons, hookless exit, the system log ----------------------------------------- */

/** Writes one formatted message to the system log as "VKU" at LOG_CRIT, opening and
 * closing the log around it.  err_quit does the same and returns too. */
/**@{*/
VESKUTIL_EXPORT void msg_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
VESKUTIL_EXPORT void err_quit(const char* format, ...) __attribute__((format(printf, 1, 2)));
/**@}*/
/** Ends the process through exec of /bin/true (success non-zero: exit status 0) or
 * /bin/false (exit status 1), so no exit handler, static destructor or buffered output
 * runs; aborts when the exec fails. */
VESKUTIL_EXPORT void exit_no_hooks(int success) __attribute__((noreturn));
/** Closes descriptors 0 up to the hard open-file limit (1024 when unlimited). */
VESKUTIL_EXPORT void close_file_descriptors(void);
/** Turns the caller into a daemon two forks down: the caller's process and the session
 * leader end with exit status 1 (the leader once the daemon has ended); only the daemon
 * returns, with umask 0, SIGHUP ignored, no controlling terminal, every descriptor closed
 * and 0-2 on /dev/null unless leave_std_closed, and the log open under identity, which
 * the caller keeps alive while the log stays open. */
VESKUTIL_EXPORT void _daemonize(const char* identity, int leave_std_closed);

#ifdef __cplusplus
}
#endif

#endif
