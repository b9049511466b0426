/** @file
 * Doubly linked list of untyped elements.
 *
 * A list stores one word per entry: either the caller's own pointer-sized value or a copy
 * that the list made.  Which of the two, and how elements compare and are released, is told
 * by a type descriptor that the caller owns and fills: a fixed copy size and optional hooks
 * to create, size, copy, compare and destroy elements.  A descriptor without size or hooks
 * (or no descriptor at all) makes the list keep the caller's words unchanged.
 *
 * Records, entries and iterators are counted blocks (c_memory.h).  Callers may follow an
 * entry's prev and next and read its data; the list owns every entry.  An operation that
 * stores an element returns null when memory runs out and then leaves the list as it was.
 */
#ifndef VESKUTIL_C_LIST_H
#define VESKUTIL_C_LIST_H

#include "veskutilExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The list's types go by their tag names. */
/**@{*/
typedef struct list list;
typedef struct list_entry list_entry;
typedef struct list_iter list_iter;
typedef struct list_descriptor list_descriptor;
/**@}*/

/** What the elements of a list are; owned by the caller, who must keep it alive as long as
 * any list uses it.  A null hook is absent. */
struct list_descriptor {
    /** Bytes of the copy the list keeps of each element; 0: none fixed. */
    int item_size;
    /** Non-zero when the two elements count as equal. */
    int (*equal)(void* a, void* b, list_descriptor* descriptor);
    /** Bytes of the copy to keep of this element (overrides item_size). */
    int (*size)(list* l, void* element, list_descriptor* descriptor);
    /** The value to store for an element; null means: store the element itself. */
    void* (*create)(list* l, void* element, list_descriptor* descriptor);
    /** Releases a stored value (instead of memory_free). */
    void (*destroy)(list* l, void* value, list_descriptor* descriptor);
    /** Fills the zero-filled buffer the list allocated for a copy of element. */
    void (*copy)(list* l, void* buffer, void* element);
};

/** One position of a list; owned by the list. */
struct list_entry {
    list_entry* prev;  /**< preceding entry, null at the head */
    list_entry* next;  /**< following entry, null at the tail */
    void* data;        /**< the stored element: the caller's word or the list's copy */
};

/** The list record; a counted block owned by the caller (release with list_uninit). */
struct list {
    list_descriptor* descriptor;  /**< not owned; replaceable with list_set_info */
    list_entry* head;             /**< null when empty */
    list_entry* tail;             /**< null when empty */
    int count;                    /**< number of entries */
};

/** A position in a list; owned by the caller, released with list_iter_uninit.  A null entry
 * is the end.  It stays valid while its entry stays in the list. */
struct list_iter {
    list* owner;        /**< the list walked; not owned */
    list_entry* entry;  /**< the current entry, null at the end */
};

/** New empty list using descriptor (may be null: plain words); null when memory runs out.
 * Release with list_uninit. */
VESKUTIL_EXPORT list* list_init(list_descriptor* descriptor);
/** Replaces the descriptor and returns the previous one; stored values are not touched, later
 * comparisons and releases use the new descriptor. */
VESKUTIL_EXPORT list_descriptor* list_set_info(list* l, list_descriptor* descriptor);
/** The list's descriptor. */
VESKUTIL_EXPORT list_descriptor* list_info(list* l);
/** Releases every entry with its stored value, then the list itself (null: nothing). */
VESKUTIL_EXPORT void list_uninit(list* l);
/** Releases every entry with its stored value, from the head; the list is then empty. */
VESKUTIL_EXPORT void list_clear(list* l);
/** Number of entries. */
VESKUTIL_EXPORT int list_count(list* l);
/** 1 when the list has no entry, else 0. */
VESKUTIL_EXPORT int list_is_empty(list* l);
/** First or last entry, null when empty. */
/**@{*/
VESKUTIL_EXPORT list_entry* list_head(list* l);
VESKUTIL_EXPORT list_entry* list_tail(list* l);
/**@}*/

/** Stores element in a new entry at the tail (push) or the head (unshift) and returns the
 * entry; null when memory runs out, the list then unchanged. */
/**@{*/
VESKUTIL_EXPORT list_entry* list_push(list* l, void* element);
VESKUTIL_EXPORT list_entry* list_unshift(list* l, void* element);
/**@}*/
/** Removes the tail (pop) or head (shift) entry and hands its stored value to the caller, who
 * then owns it (a copy made by the list is released with memory_free); null when empty. */
/**@{*/
VESKUTIL_EXPORT void* list_pop(list* l);
VESKUTIL_EXPORT void* list_shift(list* l);
/**@}*/
/** New entry after the entry at index, or at the tail when index names no entry; null when
 * memory runs out. */
VESKUTIL_EXPORT list_entry* list_insert_after(list* l, int index, void* element);
/** New entry at the head when index <= 0, otherwise as list_insert_after(index - 1). */
VESKUTIL_EXPORT list_entry* list_insert_before(list* l, long index, void* element);

/** Removes the first entry matching element (by equal(element, stored), or by contents when
 * the list keeps copies) and releases its value: 1, or 0 when none matched. */
VESKUTIL_EXPORT int list_remove(list* l, void* element);
/** Removes entry, releasing its value; returns the entry that followed it, or null. */
VESKUTIL_EXPORT list_entry* list_remove_entry(list* l, list_entry* entry);
/** Index of the first entry matching element as list_remove matches, -1 when none. */
VESKUTIL_EXPORT long list_index(list* l, void* element);
/** New iterator at the first entry whose stored value is element (or equal(stored, element)),
 * else an end iterator; null when memory runs out. */
VESKUTIL_EXPORT list_iter* list_find(list* l, void* element);
/** New iterator at the entry with that index, an end iterator when there is none. */
VESKUTIL_EXPORT list_iter* list_at(list* l, int index);
/** 1 when both lists have the same descriptor (pointer), count and, place by place, equal
 * elements (equal hook, else the same stored value); else 0. */
VESKUTIL_EXPORT int list_equal(list* a, list* b);
/** Stores the value of every entry of other, head to tail, at the tail of l as list_push does
 * (copies are copied again).  When memory runs out, l is left as it was. */
VESKUTIL_EXPORT void list_append(list* l, list* other);
/** New list with the same descriptor and every element stored again; null when memory runs
 * out. */
VESKUTIL_EXPORT list* list_dup(list* l);

/** New iterators (release with list_iter_uninit; null when memory runs out): at the head (an
 * end iterator for an empty list), at the end, at entry (null: the end). */
/**@{*/
VESKUTIL_EXPORT list_iter* list_begin(list* l);
VESKUTIL_EXPORT list_iter* list_end(list* l);
VESKUTIL_EXPORT list_iter* list_iter_init(list* l, list_entry* entry);
/**@}*/
/** Releases an iterator (null: nothing). */
VESKUTIL_EXPORT void list_iter_uninit(list_iter* it);
/** Moves to the following entry: 1 when it stands on an entry, 0 at the end (where it stays). */
VESKUTIL_EXPORT int list_iter_next(list_iter* it);
/** The current entry's stored value, null at the end. */
VESKUTIL_EXPORT void* list_iter_dereference(list_iter* it);
/** 1 when both iterators have the same list and entry (equal), or not (not_equal). */
/**@{*/
VESKUTIL_EXPORT int list_iter_equal(list_iter* a, list_iter* b);
VESKUTIL_EXPORT int list_iter_not_equal(list_iter* a, list_iter* b);
/**@}*/
/** The iterator's list and current entry (null at the end). */
/**@{*/
VESKUTIL_EXPORT list* list_iter_list(list_iter* it);
VESKUTIL_EXPORT list_entry* list_iter_entry(list_iter* it);
/**@}*/

#ifdef __cplusplus
}
#endif

#endif
