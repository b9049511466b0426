// c_list.cpp - the doubly linked list.
//
// Every element passes through the descriptor on its way in (storing: create hook, or a copy
// of size/item_size bytes, or the word itself) and on its way out (releasing: destroy hook,
// or memory_free of a copy).  Matching has two rules: list_remove and list_index compare a
// copying list's elements by contents, list_find and list_equal by identity, unless the
// descriptor brings an equal hook.  An entry is allocated before its value is made, and a
// failure at either step frees what was made and leaves the list untouched.
#include "c_list.h"

#include "c_memory.h"

#include <algorithm>
#include <cstring>

namespace {

const list_descriptor plainWords = {};

// The descriptor to read; a list without one stores plain words.
const list_descriptor& descriptorOf(const list* l);
bool keepsCopies(const list_descriptor& d);

// Bytes of the copy kept of element: the size hook's answer, else item_size.
int copySizeOf(list* l, void* element);

// Decides what an entry stores for element; false (nothing made) when a copy's buffer cannot
// be allocated.  Copying from a null element copies nothing: the copy stays zero-filled.
bool makeStoredValue(list* l, void* element, void** stored);
void releaseStoredValue(list* l, void* value);

// New unlinked entry holding element's stored value; null when memory runs out.
list_entry* newEntry(list* l, void* element);

// Links entry between prev and next (either may be null: the head or tail side).
void linkBetween(list* l, list_entry* entry, list_entry* prev, list_entry* next);
void unlink(list* l, list_entry* entry);
list_entry* storeBetween(list* l, void* element, list_entry* prev, list_entry* next);

// Unlinks and frees entry, handing its stored value back.
void* takeEntry(list* l, list_entry* entry);

// The entry with that index, null when the index names none.
list_entry* entryAt(list* l, long index);
list_entry* insertAfterIndex(list* l, long index, void* element);

// Size of p's bytes for a contents comparison, never negative.
long comparedSizeOf(list* l, void* p);

// The rule of list_remove and list_index: the equal hook, else contents for a copying list,
// else identity.  A null pointer matches only itself.
bool matchesByContents(list* l, void* element, void* stored);

// The rule of list_find and list_equal: the equal hook, else identity.
bool matchesByIdentity(list* l, void* stored, void* other);

// First entry matching element by contents and its index; null (index -1) when none.
list_entry* firstContentMatch(list* l, void* element, long* index);

// Removes entries from the tail, releasing their values, until count entries remain.
void truncateTo(list* l, int count);

// Pushes the values of other's entries onto l; on failure undoes its pushes and returns false.
// The walk is bounded by other's count, so appending a list to itself terminates.
bool appendAll(list* l, list* other);

}  // namespace

extern "C" {

list* list_init(list_descriptor* descriptor)
{
    auto* l = static_cast<list*>(memory_allocate(sizeof(list)));
    if (l != nullptr)
        l->descriptor = descriptor;
    return l;
}

list_descriptor* list_set_info(list* l, list_descriptor* descriptor)
{
    list_descriptor* previous = l->descriptor;
    l->descriptor = descriptor;
    return previous;
}

list_descriptor* list_info(list* l)
{
    return l->descriptor;
}

void list_uninit(list* l)
{
    if (l == nullptr)
        return;
    list_clear(l);
    memory_free(l);
}

void list_clear(list* l)
{
    while (l->head != nullptr)
        list_remove_entry(l, l->head);
}

int list_count(list* l)
{
    return l->count;
}

int list_is_empty(list* l)
{
    return l->head == nullptr ? 1 : 0;
}

list_entry* list_head(list* l)
{
    return l->head;
}

list_entry* list_tail(list* l)
{
    return l->tail;
}

list_entry* list_push(list* l, void* element)
{
    return storeBetween(l, element, l->tail, nullptr);
}

list_entry* list_unshift(list* l, void* element)
{
    return storeBetween(l, element, nullptr, l->head);
}

void* list_pop(list* l)
{
    return l->tail != nullptr ? takeEntry(l, l->tail) : nullptr;
}

void* list_shift(list* l)
{
    return l->head != nullptr ? takeEntry(l, l->head) : nullptr;
}

list_entry* list_insert_after(list* l, int index, void* element)
{
    return insertAfterIndex(l, index, element);
}

list_entry* list_insert_before(list* l, long index, void* element)
{
    if (index <= 0)
        return list_unshift(l, element);
    return insertAfterIndex(l, index - 1, element);
}

int list_remove(list* l, void* element)
{
    long index;
    list_entry* entry = firstContentMatch(l, element, &index);
    if (entry == nullptr)
        return 0;
    list_remove_entry(l, entry);
    return 1;
}

list_entry* list_remove_entry(list* l, list_entry* entry)
{
    if (entry == nullptr)
        return nullptr;
    list_entry* next = entry->next;
    releaseStoredValue(l, entry->data);
    takeEntry(l, entry);
    return next;
}

long list_index(list* l, void* element)
{
    long index;
    firstContentMatch(l, element, &index);
    return index;
}

list_iter* list_find(list* l, void* element)
{
    list_entry* entry = l->head;
    while (entry != nullptr && !matchesByIdentity(l, entry->data, element))
        entry = entry->next;
    return list_iter_init(l, entry);
}

list_iter* list_at(list* l, int index)
{
    return list_iter_init(l, entryAt(l, index));
}

int list_equal(list* a, list* b)
{
    if (a->descriptor != b->descriptor)
        return 0;
    list_entry* x = a->head;
    list_entry* y = b->head;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        if (!matchesByIdentity(a, x->data, y->data))
            return 0;
    }
    return x == nullptr && y == nullptr ? 1 : 0;
}

void list_append(list* l, list* other)
{
    appendAll(l, other);
}

list* list_dup(list* l)
{
    list* copy = list_init(l->descriptor);
    if (copy != nullptr && !appendAll(copy, l)) {
        list_uninit(copy);
        return nullptr;
    }
    return copy;
}

list_iter* list_begin(list* l)
{
    return list_iter_init(l, l->head);
}

list_iter* list_end(list* l)
{
    return list_iter_init(l, nullptr);
}

list_iter* list_iter_init(list* l, list_entry* entry)
{
    auto* it = static_cast<list_iter*>(memory_allocate(sizeof(list_iter)));
    if (it != nullptr) {
        it->owner = l;
        it->entry = entry;
    }
    return it;
}

void list_iter_uninit(list_iter* it)
{
    memory_free(it);
}

int list_iter_next(list_iter* it)
{
    if (it->entry == nullptr)
        return 0;
    it->entry = it->entry->next;
    return it->entry != nullptr ? 1 : 0;
}

void* list_iter_dereference(list_iter* it)
{
    return it->entry != nullptr ? it->entry->data : nullptr;
}

int list_iter_equal(list_iter* a, list_iter* b)
{
    return a->owner == b->owner && a->entry == b->entry ? 1 : 0;
}

int list_iter_not_equal(list_iter* a, list_iter* b)
{
    return list_iter_equal(a, b) ? 0 : 1;
}

list* list_iter_list(list_iter* it)
{
    return it->owner;
}

list_entry* list_iter_entry(list_iter* it)
{
    return it->entry;
}

}  // extern "C"

namespace {

const list_descriptor& descriptorOf(const list* l)
{
    return l->descriptor != nullptr ? *l->descriptor : plainWords;
}

bool keepsCopies(const list_descriptor& d)
{
    return d.size != nullptr || d.item_size != 0;
}

int copySizeOf(list* l, void* element)
{
    const list_descriptor& d = descriptorOf(l);
    return d.size != nullptr ? d.size(l, element, l->descriptor) : d.item_size;
}

bool makeStoredValue(list* l, void* element, void** stored)
{
    const list_descriptor& d = descriptorOf(l);
    if (d.create != nullptr) {
        void* created = d.create(l, element, l->descriptor);
        *stored = created != nullptr ? created : element;
        return true;
    }
    const int size = copySizeOf(l, element);
    if (size == 0) {
        *stored = element;
        return true;
    }
    void* buffer = size > 0 ? memory_allocate(static_cast<unsigned long>(size)) : nullptr;
    if (buffer == nullptr)
        return false;
    if (d.copy != nullptr)
        d.copy(l, buffer, element);
    else if (element != nullptr)
        std::memcpy(buffer, element, static_cast<size_t>(size));
    *stored = buffer;
    return true;
}

void releaseStoredValue(list* l, void* value)
{
    const list_descriptor& d = descriptorOf(l);
    if (d.destroy != nullptr)
        d.destroy(l, value, l->descriptor);
    else if (keepsCopies(d))
        memory_free(value);
}

list_entry* newEntry(list* l, void* element)
{
    auto* entry = static_cast<list_entry*>(memory_allocate(sizeof(list_entry)));
    if (entry == nullptr)
        return nullptr;
    if (!makeStoredValue(l, element, &entry->data)) {
        memory_free(entry);
        return nullptr;
    }
    return entry;
}

void linkBetween(list* l, list_entry* entry, list_entry* prev, list_entry* next)
{
    entry->prev = prev;
    entry->next = next;
    (prev != nullptr ? prev->next : l->head) = entry;
    (next != nullptr ? next->prev : l->tail) = entry;
    l->count += 1;
}

void unlink(list* l, list_entry* entry)
{
    (entry->prev != nullptr ? entry->prev->next : l->head) = entry->next;
    (entry->next != nullptr ? entry->next->prev : l->tail) = entry->prev;
    l->count -= 1;
}

list_entry* storeBetween(list* l, void* element, list_entry* prev, list_entry* next)
{
    list_entry* entry = newEntry(l, element);
    if (entry != nullptr)
        linkBetween(l, entry, prev, next);
    return entry;
}

void* takeEntry(list* l, list_entry* entry)
{
    void* value = entry->data;
    unlink(l, entry);
    memory_free(entry);
    return value;
}

list_entry* entryAt(list* l, long index)
{
    if (index < 0 || index >= l->count)
        return nullptr;
    list_entry* entry = l->head;
    while (index-- > 0)
        entry = entry->next;
    return entry;
}

list_entry* insertAfterIndex(list* l, long index, void* element)
{
    list_entry* at = entryAt(l, index);
    if (at == nullptr)
        return list_push(l, element);
    return storeBetween(l, element, at, at->next);
}

long comparedSizeOf(list* l, void* p)
{
    const list_descriptor& d = descriptorOf(l);
    return std::max(0, d.item_size != 0 ? d.item_size : d.size(l, p, l->descriptor));
}

bool matchesByContents(list* l, void* element, void* stored)
{
    const list_descriptor& d = descriptorOf(l);
    if (d.equal != nullptr)
        return d.equal(element, stored, l->descriptor) != 0;
    if (!keepsCopies(d) || element == nullptr || stored == nullptr)
        return element == stored;
    const long size = std::min(comparedSizeOf(l, element), comparedSizeOf(l, stored));
    return std::memcmp(element, stored, static_cast<size_t>(size)) == 0;
}

bool matchesByIdentity(list* l, void* stored, void* other)
{
    const list_descriptor& d = descriptorOf(l);
    if (d.equal != nullptr)
        return d.equal(stored, other, l->descriptor) != 0;
    return stored == other;
}

list_entry* firstContentMatch(list* l, void* element, long* index)
{
    *index = 0;
    for (list_entry* entry = l->head; entry != nullptr; entry = entry->next, ++*index) {
        if (matchesByContents(l, element, entry->data))
            return entry;
    }
    *index = -1;
    return nullptr;
}

void truncateTo(list* l, int count)
{
    while (l->count > count)
        list_remove_entry(l, l->tail);
}

bool appendAll(list* l, list* other)
{
    const int countBefore = l->count;
    list_entry* from = other->head;
    for (int n = other->count; n > 0; --n, from = from->next) {
        if (list_push(l, from->data) == nullptr) {
            truncateTo(l, countBefore);
            return false;
        }
    }
    return true;
}

}  // namespace
