// veskutilObjectManager.cpp - exit hooks, clean-up objects and the library's static owner.
//
// The duplicate check of a registration asks the list whether an object holds a hook
// already.  Each list keeps an index of its objects beside it (the class layout has no room
// for one), so that n registrations take linear time in all instead of walking the list
// each time.
#include "veskutilObjectManager.h"

#include "common/static_order.h"

#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// The objects of the nodes from seenHead to the terminating node of one list.  Nodes put in
// front of seenHead since (by at_exit_i, or by a program changing head_ itself) are taken in
// when the list is next asked; a list whose seenHead is no longer in it is indexed afresh.
struct HookIndex {
    const CVeskUtilCleanupInfoNode* seenHead = nullptr;
    std::unordered_set<const void*> objects;
};

// The index of every list that has been asked, by list.  A plain pointer rather than a static
// object: it is made with the first index, freed with the last, and so is there for lists
// that outlive the library's static objects too.
std::unordered_map<const CVeskUtilExitInfo*, HookIndex>* gHookIndexes = nullptr;

// The objects of list, brought up to date with its nodes; throws std::bad_alloc.
const std::unordered_set<const void*>& objectsOf(const CVeskUtilExitInfo& list)
{
    if (gHookIndexes == nullptr)
        gHookIndexes = new std::unordered_map<const CVeskUtilExitInfo*, HookIndex>();
    HookIndex& index = (*gHookIndexes)[&list];
    std::vector<const void*> inFront;
    const CVeskUtilCleanupInfoNode* node = list.head_;
    for (; node != index.seenHead && node->next != nullptr; node = node->next)
        inFront.push_back(node->info.object);
    if (node != index.seenHead)
        index.objects.clear();  // the list was replaced: inFront holds all of it
    index.objects.insert(inFront.begin(), inFront.end());
    index.seenHead = list.head_;
    return index.objects;
}

void forgetIndexOf(const CVeskUtilExitInfo& list)
{
    if (gHookIndexes == nullptr)
        return;
    gHookIndexes->erase(&list);
    if (gHookIndexes->empty()) {
        delete gHookIndexes;
        gHookIndexes = nullptr;
    }
}

int walkFind(const CVeskUtilCleanupInfoNode* head, const void* object)
{
    for (const CVeskUtilCleanupInfoNode* node = head; node->next != nullptr; node = node->next) {
        if (node->info.object == object)
            return 1;
    }
    return 0;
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
    forgetIndexOf(*this);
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

// Without memory for the index the list is walked instead, with the same answer.
int CVeskUtilExitInfo::find(void* object)
{
    try {
        return objectsOf(*this).count(object) != 0 ? 1 : 0;
    } catch (const std::bad_alloc&) {
        forgetIndexOf(*this);
        return walkFind(head_, object);
    }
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
