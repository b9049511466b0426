/** @file
 * Counted memory of the flat interface.
 *
 * Every dynamic block that the flat interface hands out comes from memory_allocate: a
 * one-word header in front of the block remembers its total size, so that memory_free can
 * release it from the pointer alone and the library can report at any moment how many
 * bytes (headers included) and how many blocks are live.  A block obtained here is released
 * with memory_free, never with the system's free.
 *
 * The hash map shares the module: keys and values are pointer-sized words, chained in a
 * fixed number of buckets (the map never rehashes).  A type descriptor, which the caller owns
 * and fills (or the map makes, an empty one, when given none), says how keys hash and compare
 * and whether the map keeps the caller's words or copies of its own, with optional hooks for
 * every step of a copy's life.  Each map keeps its own byte total: what its record, buckets,
 * entries, owned copies and live iterators hold.  Insertions return a null entry when memory
 * runs out and then leave the map as it was.
 */
#ifndef VESKUTIL_C_MEMORY_H
#define VESKUTIL_C_MEMORY_H

#include "veskutilExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Size in bytes of the header in front of every counted block (8). */
VESKUTIL_EXPORT extern const int MMWORDSIZE;

/** Library-wide totals: bytes (headers included) and number of live counted blocks. */
/**@{*/
VESKUTIL_EXPORT extern long private_alloc_bytes;
VESKUTIL_EXPORT extern long private_alloc_count;
/**@}*/

/** New zero-filled block of size bytes owned by the caller (release with memory_free);
 * null when the system allocator fails, the totals then unchanged.  Size 0 is valid. */
VESKUTIL_EXPORT void* memory_allocate(unsigned long size);
/** Releases a block of memory_allocate; returns the bytes released, header included
 * (0 for null, which changes nothing). */
VESKUTIL_EXPORT unsigned long memory_free(void* ptr);
/** Current byte total of all live counted blocks, headers included. */
VESKUTIL_EXPORT long memory_allocated(void);
/** Current number of live counted blocks. */
VESKUTIL_EXPORT long memory_allocated_count(void);

/** The hash map's types go by their tag names. */
/**@{*/
typedef struct hashmap hashmap;
typedef struct hashmap_entry hashmap_entry;
typedef struct hashmapiter hashmapiter;
typedef struct hashmap_descriptor hashmap_descriptor;
/**@}*/

/** Descriptor flags: the map owns (keeps copies of) its keys, its values. */
/**@{*/
#define HASHMAP_OWNS_KEYS 1ul
#define HASHMAP_OWNS_VALUES 2ul
/**@}*/

/** What the keys and values of a map are; owned by the caller (who keeps it alive as long as
 * the map) unless the map made it.  A null hook is absent.  Byte counts that hooks return are
 * added to or subtracted from the map's byte total as each hook says. */
struct hashmap_descriptor {
    int key_size;    /**< bytes of an owned key copy; 0: ask key_size_hook */
    int value_size;  /**< bytes of an owned value copy; 0: ask value_size_hook */
    /** Bytes of an owned copy of this key or value, where no size is fixed. */
    /**@{*/
    int (*key_size_hook)(hashmap* map, void* key, hashmap_descriptor* descriptor);
    int (*value_size_hook)(hashmap* map, void* value, hashmap_descriptor* descriptor);
    /**@}*/
    /** Non-zero when the keys are equal; absent: the same word. */
    int (*keys_equal_hook)(hashmap* map, void* stored_key, void* key);
    /** The key's hash; absent: the key word itself. */
    unsigned long (*hash_hook)(hashmap* map, void* key);
    /** Fill the storage of an owned copy (absent: copy the size's bytes from the word's
     * address). */
    /**@{*/
    void (*key_copy_hook)(hashmap* map, void* key, void* storage);
    void (*value_copy_hook)(hashmap* map, void* value, void* storage);
    /**@}*/
    /** Provide the storage of an owned copy (absent: memory_allocate of the copy's size). */
    /**@{*/
    void* (*key_alloc_hook)(hashmap* map);
    void* (*value_alloc_hook)(hashmap* map);
    /**@}*/
    /** Prepare new storage; the result is added to the map's byte total. */
    /**@{*/
    long (*key_init_hook)(hashmap* map, void* storage);
    long (*value_init_hook)(hashmap* map, void* storage);
    /**@}*/
    /** Tear down what an owned copy holds inside; the result is subtracted from the total. */
    /**@{*/
    long (*key_release_hook)(hashmap* map, void* key, hashmap_descriptor* descriptor,
                             unsigned long side);
    long (*value_release_hook)(hashmap* map, void* value, hashmap_descriptor* descriptor,
                               unsigned long side);
    /**@}*/
    /** Release an owned copy's storage (absent: memory_free); the result is the bytes released. */
    /**@{*/
    long (*key_free_hook)(hashmap* map, void* key, hashmap_descriptor* descriptor);
    long (*value_free_hook)(hashmap* map, void* value, hashmap_descriptor* descriptor);
    /**@}*/
    unsigned long flags;  /**< HASHMAP_OWNS_KEYS, HASHMAP_OWNS_VALUES */
};

/** One key and its value; owned by the map.  New entries go to the end of their chain. */
struct hashmap_entry {
    void* key;            /**< the caller's word or the map's copy */
    void* value;          /**< the caller's word or the map's copy */
    hashmap_entry* next;  /**< following entry of the same bucket */
};

/** The map record; a counted block owned by the caller (release with hashmap_uninit). */
struct hashmap {
    hashmap_entry** buckets;         /**< bucket_count chain heads */
    int bucket_count;                /**< fixed at creation */
    int count;                       /**< number of entries */
    hashmap_descriptor* descriptor;  /**< the caller's, or made by the map (flags bit 0) */
    unsigned long flags;             /**< bit 0: the map made its descriptor and frees it */
    long allocated;                  /**< the map's byte total */
};

/** A position in a map; owned by the caller, released with hashmapiter_uninit before the map.
 * Its bytes count for its map while it lives.  bucket == bucket_count is the end. */
struct hashmapiter {
    int bucket;             /**< bucket of the current entry */
    hashmap_entry** link;   /**< the pointer that refers to the current entry */
    hashmap* map;           /**< the map walked; not owned */
};

/** New map with bucket_count buckets (0 is accepted: nothing can be inserted) using descriptor,
 * or an empty descriptor of its own when null: plain words, hashed and compared as words.
 * Null when memory runs out or bucket_count is negative.  Release with hashmap_uninit. */
VESKUTIL_EXPORT hashmap* hashmap_init(int bucket_count, hashmap_descriptor* descriptor);
/** Releases every entry with its owned key and value, the buckets, a descriptor the map made
 * and the record; returns what memory_free reported for the record (0 for null). */
VESKUTIL_EXPORT unsigned long hashmap_uninit(hashmap* map);
/** The map's descriptor. */
VESKUTIL_EXPORT hashmap_descriptor* hashmap_info(hashmap* map);
/** Number of buckets (two names for one function). */
/**@{*/
VESKUTIL_EXPORT int hashmap_bucket_count(hashmap* map);
VESKUTIL_EXPORT int hashmap_bucketCount(hashmap* map);
/**@}*/
/** Number of entries. */
VESKUTIL_EXPORT int hashmap_count(hashmap* map);
/** The map's byte total; for null, memory_allocated(). */
VESKUTIL_EXPORT long hashmap_allocated(hashmap* map);
/** Stores value under key: replaces the value of an existing key (the first stored key stays)
 * or appends a new entry.  Returns the entry that holds the key; null when memory runs out or
 * the map has no buckets, the map then unchanged. */
VESKUTIL_EXPORT hashmap_entry* hashmap_insert(hashmap* map, void* key, void* value);
/** Removes the key's entry, releasing its owned key and value; nothing when absent. */
VESKUTIL_EXPORT void hashmap_remove(hashmap* map, void* key);
/** Removes every entry; the buckets stay. */
VESKUTIL_EXPORT void hashmap_clear(hashmap* map);
/** 1 when the key is present, else 0. */
VESKUTIL_EXPORT int hashmap_has(hashmap* map, void* key);
/** New iterators (null when memory runs out): at the key's entry or the end (find), at the
 * first entry by bucket and chain (begin; the end for an empty map), at the end. */
/**@{*/
VESKUTIL_EXPORT hashmapiter* hashmap_find(hashmap* map, void* key);
VESKUTIL_EXPORT hashmapiter* hashmap_begin(hashmap* map);
VESKUTIL_EXPORT hashmapiter* hashmap_end(hashmap* map);
/**@}*/
/** Removes the entry it stands on and moves it to the entry that followed in iteration order,
 * so a loop erasing while it walks visits every entry once; nothing at the end. */
VESKUTIL_EXPORT void hashmap_erase(hashmap* map, hashmapiter* it);
/** New map with the same bucket count and descriptor holding every entry inserted again (owned
 * keys and values copied anew); a descriptor the source made is copied into one of the new
 * map's own.  Null when memory runs out. */
VESKUTIL_EXPORT hashmap* hashmap_duplicate(hashmap* map);

/** New iterators: as hashmap_begin; at the position of it; at entry (the end when the entry is not
 * in the map).  Null when memory runs out. */
/**@{*/
VESKUTIL_EXPORT hashmapiter* hashmapiter_init(hashmap* map);
VESKUTIL_EXPORT hashmapiter* hashmapiter_init_from(hashmapiter* it);
VESKUTIL_EXPORT hashmapiter* hashmapiter_init_from_entry(hashmap* map, hashmap_entry* entry);
/**@}*/
/** Releases an iterator (null: nothing) and takes its bytes off its map's total. */
VESKUTIL_EXPORT void hashmapiter_uninit(hashmapiter* it);
/** Moves to the next entry: 1 when it stands on one, 0 at the end. */
VESKUTIL_EXPORT int hashmapiter_next(hashmapiter* it);
/** The current entry's key or value; null at the end. */
/**@{*/
VESKUTIL_EXPORT void* hashmapiter_key(hashmapiter* it);
VESKUTIL_EXPORT void* hashmapiter_dereference(hashmapiter* it);
/**@}*/
/** Same map, and both at the end or at the same bucket and link (equal), or not. */
/**@{*/
VESKUTIL_EXPORT int hashmapiter_equal(hashmapiter* a, hashmapiter* b);
VESKUTIL_EXPORT int hashmapiter_not_equal(hashmapiter* a, hashmapiter* b);
/**@}*/
/** 1 at the end. */
VESKUTIL_EXPORT int hashmapiter_is_end(hashmapiter* it);
/** The iterator's map. */
VESKUTIL_EXPORT hashmap* hashmapiter_hashmap(hashmapiter* it);

/* Building blocks of the map, exported for callers that extend it. */
/** The key's hash: hash_hook's result, or the key word. */
VESKUTIL_EXPORT unsigned long private_hashmap_hash(hashmap* map, void* key);
/** keys_equal_hook's result, or 1 when the words are the same. */
VESKUTIL_EXPORT int private_hashmap_keys_equal(hashmap* map, void* stored_key, void* key);
/** Store a key or value into entry: the word itself, or a new owned copy replacing (and
 * releasing) the previous one.  When the copy cannot be made the entry keeps what it had. */
/**@{*/
VESKUTIL_EXPORT void private_hashmap_set_key(hashmap* map, hashmap_entry* entry, void* key);
VESKUTIL_EXPORT void private_hashmap_set_val(hashmap* map, hashmap_entry* entry, void* value);
/**@}*/
/** New iterator at link in bucket, or (link null) at the first entry of the first non-empty
 * bucket at or after bucket, else the end; its bytes count for map.  Null when memory runs out. */
VESKUTIL_EXPORT hashmapiter* private_hashmapiter_full_init(hashmap* map, int bucket,
                                                           hashmap_entry** link);

#ifdef __cplusplus
}
#endif

#endif
