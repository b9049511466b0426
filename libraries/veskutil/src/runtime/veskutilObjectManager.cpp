// veskutilObjectManager.cpp - exit hooks, clean-up objects and the library's static owner.
#include "veskutilObjectManager.h"

#include "common/static_order.h"

#include <new>

int vesk_exit_hook_marker = 0;

CVeskUtilObjectManager* CVeskUtilObjectManager::instance_ = nullptr;

namespace {

// Made third among the library's static objects (after TStr::null and the timer registries)
// and so destroyed after the custom environment reader: its destructor runs the exit hooks.
CVeskUtilObjectManagerManager CVeskUtilObjectManagerManagerInstance
    __attribute__((init_priority(VESKUTIL_INIT_OBJECT_MANAGER)));

// A hook registered with the marker as its object is a function of one argument, stored
// under the two-argument type; it is called through its own type again.
typedef void (*MarkerHook)(void* marker);

MarkerHook asMarkerHook(CVeskUtilCleanupHook hook)
{
    // void (*)() is the generic function pointer type that converts to and from any other.
    return reinterpret_cast<MarkerHook>(reinterpret_cast<void (*)()>(hook));
}

}  // namespace

// ---- clean-up objects ----

extern "C" void VESK_CLEANUP_DESTROYER_NAME(void* object, void* param)
{
    static_cast<CVeskUtilCleanup*>(object)->cleanup(param);
}

CVeskUtilCleanup::~CVeskUtilCleanup() = default;

void CVeskUtilCleanup::cleanup(void*)
{
    delete this;
}

// ---- registrations ----

CVeskUtilCleanupInfo::CVeskUtilCleanupInfo() : object(nullptr), hook(nullptr), param(nullptr) {}

bool CVeskUtilCleanupInfo::operator==(const CVeskUtilCleanupInfo& other) const
{
    return object == other.object && hook == other.hook && param == other.param;
}

bool CVeskUtilCleanupInfo::operator!=(const CVeskUtilCleanupInfo& other) const
{
    return !(*this == other);
}

CVeskUtilCleanupInfoNode::CVeskUtilCleanupInfoNode() : info(), next(nullptr) {}

CVeskUtilCleanupInfoNode::CVeskUtilCleanupInfoNode(const CVeskUtilCleanupInfo& info,
                                                   CVeskUtilCleanupInfoNode* next)
    : info(info), next(next)
{
}

// Frees the chain one node at a time, so that a long list cannot exhaust the stack.
CVeskUtilCleanupInfoNode::~CVeskUtilCleanupInfoNode()
{
    CVeskUtilCleanupInfoNode* rest = next;
    while (rest != nullptr) {
        CVeskUtilCleanupInfoNode* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

CVeskUtilCleanupInfoNode* CVeskUtilCleanupInfoNode::insert(const CVeskUtilCleanupInfo& info)
{
    return new (std::nothrow) CVeskUtilCleanupInfoNode(info, this);
}

// ---- the hook list ----

CVeskUtilExitInfo::CVeskUtilExitInfo() : head_(new CVeskUtilCleanupInfoNode()) {}

CVeskUtilExitInfo::~CVeskUtilExitInfo()
{
    delete head_;
}

int CVeskUtilExitInfo::at_exit_i(void* object, CVeskUtilCleanupHook hook, void* param)
{
    CVeskUtilCleanupInfo info;
    info.object = object;
    info.hook = hook;
    info.param = param;
    CVeskUtilCleanupInfoNode* node = head_->insert(info);
    if (node == nullptr)
        return -1;
    head_ = node;
    return 0;
}

int CVeskUtilExitInfo::find(void* object)
{
    for (CVeskUtilCleanupInfoNode* node = head_; node->next != nullptr; node = node->next) {
        if (node->info.object == object)
            return 1;
    }
    return 0;
}

// Clean-up objects go through their cleanup(); hooks keyed by the marker take the marker's
// address alone; every other hook gets its object and parameter.
void CVeskUtilExitInfo::call_hooks()
{
    for (CVeskUtilCleanupInfoNode* node = head_; node->next != nullptr; node = node->next) {
        const CVeskUtilCleanupInfo& info = node->info;
        if (info.hook == VESK_CLEANUP_DESTROYER_NAME)
            VESK_CLEANUP_DESTROYER_NAME(info.object, info.param);
        else if (info.object == &vesk_exit_hook_marker)
            asMarkerHook(info.hook)(&vesk_exit_hook_marker);
        else
            info.hook(info.object, info.param);
    }
}

// ---- the manager ----

CVeskUtilObjectManagerBase::CVeskUtilObjectManagerBase() : state_(0), deleteOnFini_(false) {}

CVeskUtilObjectManagerBase::~CVeskUtilObjectManagerBase() = default;

bool CVeskUtilObjectManagerBase::starting_up_i()
{
    return state_ <= 1;
}

bool CVeskUtilObjectManagerBase::shutting_down_i()
{
    return state_ > 2;
}

CVeskUtilObjectManager* CVeskUtilObjectManager::instance()
{
    if (instance_ != nullptr)
        return instance_;
    CVeskUtilObjectManager* manager = new CVeskUtilObjectManager();  // becomes instance_
    manager->deleteOnFini_ = true;
    return manager;
}

int CVeskUtilObjectManager::at_exit(void* object, CVeskUtilCleanupHook hook, void* param)
{
    return instance()->at_exit_i(object, hook, param);
}

int CVeskUtilObjectManager::at_exit(CVeskUtilCleanup* object, void* param)
{
    return instance()->at_exit_i(object, VESK_CLEANUP_DESTROYER_NAME, param);
}

int CVeskUtilObjectManager::at_exit_i(void* object, CVeskUtilCleanupHook hook, void* param)
{
    if (shutting_down_i() || exitInfo_.find(object))
        return -1;
    return exitInfo_.at_exit_i(object, hook, param);
}

CVeskUtilObjectManager::CVeskUtilObjectManager() : exitInfo_()
{
    if (instance_ == nullptr)
        instance_ = this;
    init();
}

// Destructors are noexcept: an exception thrown out of a hook ends the process here.
CVeskUtilObjectManager::~CVeskUtilObjectManager()
{
    deleteOnFini_ = false;
    fini();
}

// Initialising (state 1) has nothing to do, so the manager goes straight to running.
int CVeskUtilObjectManager::init()
{
    if (!starting_up_i())
        return 1;
    state_ = 2;
    return 0;
}

// The hooks run only on the way from running (or below) to finished, so each runs once.
int CVeskUtilObjectManager::fini()
{
    if (shutting_down_i())
        return state_ == 4 ? 1 : -1;
    state_ = 3;
    exitInfo_.call_hooks();
    state_ = 4;
    if (instance_ == this)
        instance_ = nullptr;
    if (deleteOnFini_)
        delete this;  // its own fini() returns 1 at once
    return 0;
}

// ---- the static owner ----

CVeskUtilObjectManagerManager::CVeskUtilObjectManagerManager()
{
    CVeskUtilObjectManager::instance();
}

// Destructors are noexcept: an exception thrown out of a hook ends the process here.
CVeskUtilObjectManagerManager::~CVeskUtilObjectManagerManager()
{
    cleanup();
}

void CVeskUtilObjectManagerManager::cleanup()
{
    delete CVeskUtilObjectManager::instance_;  // runs the hooks, empties instance_
    CVeskUtilObjectManager::instance_ = nullptr;
}
