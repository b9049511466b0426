/// @file
/// The object manager: exit hooks and clean-up objects.
///
/// The object manager is a process-wide registry of exit hooks.  A caller registers either a
/// function with an object and a parameter, or an object derived from CVeskUtilCleanup; when
/// the manager is finalised it calls the hooks once, newest first.  The library's static owner
/// (CVeskUtilObjectManagerManager) creates the manager when the library is loaded and
/// finalises it when the library's static objects are destroyed: after the custom environment
/// reader and the custom installation path are gone, while TStr::null and the timer registries
/// still exist.  Hooks must therefore not use gCustomEnvMgr or the location functions that
/// read it.  Nothing here takes a lock; registration and finalisation belong to one thread.
#ifndef VESKUTIL_OBJECT_MANAGER_H
#define VESKUTIL_OBJECT_MANAGER_H

#include "veskutilExport.h"

/// An exit hook: called as hook(object, param).
typedef void (*CVeskUtilCleanupHook)(void* object, void* param);

extern "C" {
/// Treats object as a CVeskUtilCleanup and calls its cleanup(param); the hook under which
/// clean-up objects are registered.
VESKUTIL_EXPORT void VESK_CLEANUP_DESTROYER_NAME(void* object, void* param);
/// Only its address matters: a hook registered with &vesk_exit_hook_marker as its object is
/// called with that address as its only argument.
VESKUTIL_EXPORT extern int vesk_exit_hook_marker;
}

/// Base of objects cleaned up at exit.
class VESKUTIL_EXPORT CVeskUtilCleanup {
public:
    virtual ~CVeskUtilCleanup();
    /// Called once at exit with the registered param; the default deletes this object.
    virtual void cleanup(void* param);
};

/// One registered hook; object is also the registration's identity.
class VESKUTIL_EXPORT CVeskUtilCleanupInfo {
public:
    CVeskUtilCleanupInfo();                                   ///< all three fields null
    bool operator==(const CVeskUtilCleanupInfo& other) const; ///< all three fields equal
    bool operator!=(const CVeskUtilCleanupInfo& other) const; ///< some field differs

    void* object;               ///< first argument of the hook; not owned
    CVeskUtilCleanupHook hook;  ///< called at exit as hook(object, param)
    void* param;                ///< second argument of the hook; not owned
};

/// A node of the singly linked hook list; a node owns the chain behind it.
class VESKUTIL_EXPORT CVeskUtilCleanupInfoNode {
public:
    CVeskUtilCleanupInfoNode();                               ///< empty info, no next
    /// A copy of info in front of next, whose chain the new node then owns.
    CVeskUtilCleanupInfoNode(const CVeskUtilCleanupInfo& info, CVeskUtilCleanupInfoNode* next);
    ~CVeskUtilCleanupInfoNode();                              ///< deletes the whole chain behind
    /// New node holding a copy of info in front of this one (the caller owns it), or null
    /// when no memory could be obtained.
    CVeskUtilCleanupInfoNode* insert(const CVeskUtilCleanupInfo& info);

    CVeskUtilCleanupInfo info;       ///< the registration; empty in the terminating node
    CVeskUtilCleanupInfoNode* next;  ///< the following node, owned; null after the last
};

/// The hook list: newest registration first, ending in one empty terminating node.
class VESKUTIL_EXPORT CVeskUtilExitInfo {
public:
    CVeskUtilExitInfo();                                      ///< only the terminating node
    ~CVeskUtilExitInfo();                                     ///< frees every node
    /// Puts a hook in front of the list: 0, or -1 when no node could be obtained.
    int at_exit_i(void* object, CVeskUtilCleanupHook hook, void* param);
    /// 1 when a hook is registered with this object, else 0.
    int find(void* object);
    /// Calls the hooks in list order (newest first); the nodes stay in the list.
    void call_hooks();

    CVeskUtilCleanupInfoNode* head_;  ///< the newest node, owned; never null
};

/// Abstract base: the state and its two tests.
class VESKUTIL_EXPORT CVeskUtilObjectManagerBase {
public:
    virtual ~CVeskUtilObjectManagerBase();
    virtual int init() = 0;   ///< the derived manager's start (see there)
    virtual int fini() = 0;   ///< the derived manager's finish (see there)
    bool starting_up_i();     ///< state at most 1 (constructed or initialising)
    bool shutting_down_i();   ///< state above 2 (finalising or finished)

protected:
    CVeskUtilObjectManagerBase();

    /// 0 constructed, 1 initialising, 2 running, 3 finalising, 4 finished.
    int state_;
    bool deleteOnFini_;       ///< fini() deletes the manager (set on the one instance() made)
};

/// The process-wide registry of exit hooks, run newest first when it is finalised.
class VESKUTIL_EXPORT CVeskUtilObjectManager : public CVeskUtilObjectManagerBase {
public:
    /// The process-wide manager, created (and owned by itself) when there is none.
    static CVeskUtilObjectManager* instance();
    /// Registers hook(object, param) on instance(): 0, or -1 when refused.
    static int at_exit(void* object, CVeskUtilCleanupHook hook, void* param);
    /// Registers object->cleanup(param) on instance(): 0, or -1 when refused.
    static int at_exit(CVeskUtilCleanup* object, void* param);

    /// Refused (-1) while finalising or finished, or when object already holds a hook.
    int at_exit_i(void* object, CVeskUtilCleanupHook hook, void* param);

    /// Becomes instance_ when there is none yet; initialises itself.
    CVeskUtilObjectManager();
    /// Finalises (runs the hooks unless already done) and frees the list.
    ~CVeskUtilObjectManager() override;
    /// 0 after initialising, 1 when already initialised.
    int init() override;
    /// Runs the hooks: 0 when it ran them, 1 when already finished, -1 while they are running.
    int fini() override;

    CVeskUtilExitInfo exitInfo_;                ///< the registered hooks
    static CVeskUtilObjectManager* instance_;   ///< the process-wide manager, or null
};

/// The library's static owner of the process-wide manager.
class VESKUTIL_EXPORT CVeskUtilObjectManagerManager {
public:
    CVeskUtilObjectManagerManager();    ///< creates the manager through instance()
    ~CVeskUtilObjectManagerManager();   ///< cleanup()
    /// Deletes the process-wide manager (running its hooks) and empties instance_.
    void cleanup();
};

#endif
