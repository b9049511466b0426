// c_memory_hashmap.cpp - the hash map of the c_memory module.
//
// Separate chaining over a fixed bucket array; new entries go to the end of their chain, and
// iteration walks the buckets upwards and each chain from its head.  The map's byte total
// (hashmap::allocated) follows every counted allocation made for the map, measured as the
// change of the library-wide total, plus what the descriptor's init hooks add and its release
// hooks subtract.  Insertions are all or nothing: a new entry is linked in only once its key
// and value are stored, and a replacing value is copied before the old copy is released.
#include "c_memory.h"

#include <cstring>

namespace {

// hashmap::flags: the map made its descriptor and frees it with itself.
constexpr unsigned long madeOwnDescriptor = 1;

// The hooks of one side (keys or values) of a descriptor, so that one mechanism stores and
// releases both.
struct CopySide {
    unsigned long ownedBit;
    int size;
    int (*sizeHook)(hashmap*, void*, hashmap_descriptor*);
    void (*copyHook)(hashmap*, void*, void*);
    void* (*allocHook)(hashmap*);
    long (*initHook)(hashmap*, void*);
    long (*releaseHook)(hashmap*, void*, hashmap_descriptor*, unsigned long);
    long (*freeHook)(hashmap*, void*, hashmap_descriptor*);
};

CopySide keySide(const hashmap_descriptor& d);
CopySide valueSide(const hashmap_descriptor& d);
bool owns(const hashmap* map, const CopySide& side);

// Runs one allocation and counts its growth of the library-wide total for the map.
template <typename Allocation>
void* countedForMap(hashmap* map, Allocation allocate);

// A counted block whose bytes count for the map; null when memory runs out.
void* allocateForMap(hashmap* map, unsigned long size);
void freeForMap(hashmap* map, void* block);

// Bytes of the owned copy of word: the fixed size, else the size hook's answer, else 0.
int copySizeOf(hashmap* map, const CopySide& side, void* word);

// Makes the map's own copy of word: storage from the alloc hook or memory_allocate (its growth
// of the library-wide total counted for the map), the init hook, then the copy hook or a copy
// of the size's bytes from the word's address (none from a null address: the copy stays
// zero-filled).  Null, with nothing counted, when the storage cannot be had.
void* makeCopy(hashmap* map, const CopySide& side, void* word);

// Tears down an owned copy: the release hook (its result off the map's total at once), then
// the free hook or memory_free.  Returns the bytes the free step released; the caller takes
// them off the total.
long releaseCopy(hashmap* map, const CopySide& side, void* copy, unsigned long releaseSideArg);

// Stores word into *slot: the word itself, or a new owned copy that replaces the previous
// copy.  False, with *slot unchanged, when the copy cannot be made.
bool storeWord(hashmap* map, const CopySide& side, void** slot, void* word,
               unsigned long releaseSideArg);
bool storeKey(hashmap* map, hashmap_entry* entry, void* key);
bool storeValue(hashmap* map, hashmap_entry* entry, void* value);

// Releases one entry with the key and value the map owns, keeping the map's total in step.
// The key's release hook sees the descriptor's whole flags word, the value's only bit 1.
void private_memory_free_entry(hashmap* map, hashmap_entry* entry);

// New unlinked entry holding key and value (in that order); null, with the map's total as
// before, when any part cannot be allocated.
hashmap_entry* newEntry(hashmap* map, void* key, void* value);
int bucketOf(hashmap* map, void* key);

// The descriptor's hash and equality rules (the key's address where a hook is missing).
// The lookups call these rather than the exported private_hashmap_hash and
// private_hashmap_keys_equal, which would cost a call through the symbol table per entry.
unsigned long hashOf(const hashmap* map, void* key)
{
    const hashmap_descriptor* d = map->descriptor;
    return d->hash_hook != nullptr ? d->hash_hook(const_cast<hashmap*>(map), key)
                                   : reinterpret_cast<unsigned long>(key);
}

bool keysEqual(const hashmap* map, void* stored_key, void* key)
{
    const hashmap_descriptor* d = map->descriptor;
    if (d->keys_equal_hook != nullptr)
        return d->keys_equal_hook(const_cast<hashmap*>(map), stored_key, key) != 0;
    return stored_key == key;
}

// The pointer that refers to the key's entry in its chain, or the chain's terminating null
// pointer when the key is absent.  The map must have buckets.
hashmap_entry** linkOfKey(hashmap* map, int bucket, void* key);

// Unlinks the entry *link refers to and releases it.
void removeAt(hashmap* map, hashmap_entry** link);

// Puts it on the first entry of the first non-empty bucket at or after bucket, or at the end.
void settleFrom(hashmapiter* it, int bucket);
bool atEnd(const hashmapiter* it);
hashmap_entry* currentEntry(const hashmapiter* it);
void releaseAllEntries(hashmap* map);

// Inserts every entry of source into copy in iteration order; false when one insertion fails.
bool insertAllFrom(hashmap* copy, hashmap* source);

}  // namespace

extern "C" {

hashmap* hashmap_init(int bucket_count, hashmap_descriptor* descriptor)
{
    if (bucket_count < 0)
        return nullptr;
    const long before = memory_allocated();
    auto* map = static_cast<hashmap*>(memory_allocate(sizeof(hashmap)));
    if (map == nullptr)
        return nullptr;
    map->buckets = static_cast<hashmap_entry**>(
        memory_allocate(sizeof(hashmap_entry*) * static_cast<unsigned long>(bucket_count)));
    if (map->buckets == nullptr) {
        memory_free(map);
        return nullptr;
    }
    map->bucket_count = bucket_count;
    map->descriptor = descriptor;
    if (descriptor == nullptr) {
        map->flags = madeOwnDescriptor;
        map->descriptor =
            static_cast<hashmap_descriptor*>(memory_allocate(sizeof(hashmap_descriptor)));
        if (map->descriptor == nullptr) {
            memory_free(map->buckets);
            memory_free(map);
            return nullptr;
        }
    }
    map->allocated = memory_allocated() - before;
    return map;
}

unsigned long hashmap_uninit(hashmap* map)
{
    if (map == nullptr)
        return 0;
    releaseAllEntries(map);
    memory_free(map->buckets);
    if ((map->flags & madeOwnDescriptor) != 0)
        memory_free(map->descriptor);
    return memory_free(map);
}

hashmap_descriptor* hashmap_info(hashmap* map)
{
    return map->descriptor;
}

int hashmap_bucket_count(hashmap* map)
{
    return map->bucket_count;
}

int hashmap_bucketCount(hashmap* map) __attribute__((alias("hashmap_bucket_count")));

int hashmap_count(hashmap* map)
{
    return map->count;
}

long hashmap_allocated(hashmap* map)
{
    return map != nullptr ? map->allocated : memory_allocated();
}

hashmap_entry* hashmap_insert(hashmap* map, void* key, void* value)
{
    if (map->bucket_count == 0)
        return nullptr;
    hashmap_entry** link = linkOfKey(map, bucketOf(map, key), key);
    if (*link != nullptr)
        return storeValue(map, *link, value) ? *link : nullptr;
    hashmap_entry* entry = newEntry(map, key, value);
    if (entry == nullptr)
        return nullptr;
    *link = entry;
    map->count += 1;
    return entry;
}

void hashmap_remove(hashmap* map, void* key)
{
    if (map->bucket_count == 0)
        return;
    hashmap_entry** link = linkOfKey(map, bucketOf(map, key), key);
    if (*link != nullptr)
        removeAt(map, link);
}

void hashmap_clear(hashmap* map)
{
    releaseAllEntries(map);
}

int hashmap_has(hashmap* map, void* key)
{
    if (map->bucket_count == 0)
        return 0;
    return *linkOfKey(map, bucketOf(map, key), key) != nullptr ? 1 : 0;
}

hashmapiter* hashmap_find(hashmap* map, void* key)
{
    if (map->bucket_count == 0)
        return hashmap_end(map);
    const int bucket = bucketOf(map, key);
    hashmap_entry** link = linkOfKey(map, bucket, key);
    if (*link == nullptr)
        return hashmap_end(map);
    return private_hashmapiter_full_init(map, bucket, link);
}

hashmapiter* hashmap_begin(hashmap* map)
{
    return private_hashmapiter_full_init(map, 0, nullptr);
}

hashmapiter* hashmap_end(hashmap* map)
{
    return private_hashmapiter_full_init(map, map->bucket_count, nullptr);
}

void hashmap_erase(hashmap* map, hashmapiter* it)
{
    if (currentEntry(it) == nullptr)
        return;
    hashmap_entry** link = it->link;
    hashmap_entry* erased = *link;
    hashmapiter_next(it);
    // Its chain successor takes the erased entry's place behind the same link.
    if (it->link == &erased->next)
        it->link = link;
    removeAt(map, link);
}

hashmap* hashmap_duplicate(hashmap* map)
{
    const bool madeDescriptor = (map->flags & madeOwnDescriptor) != 0;
    hashmap* copy = hashmap_init(map->bucket_count, madeDescriptor ? nullptr : map->descriptor);
    if (copy == nullptr)
        return nullptr;
    // A descriptor the source made dies with the source: the copy keeps its own.
    if (madeDescriptor)
        *copy->descriptor = *map->descriptor;
    if (!insertAllFrom(copy, map)) {
        hashmap_uninit(copy);
        return nullptr;
    }
    return copy;
}

hashmapiter* hashmapiter_init(hashmap* map)
{
    return hashmap_begin(map);
}

hashmapiter* hashmapiter_init_from(hashmapiter* it)
{
    return private_hashmapiter_full_init(it->map, it->bucket, it->link);
}

hashmapiter* hashmapiter_init_from_entry(hashmap* map, hashmap_entry* entry)
{
    if (entry == nullptr || map->bucket_count == 0)
        return hashmap_end(map);
    const int bucket = bucketOf(map, entry->key);
    hashmap_entry** link = &map->buckets[bucket];
    while (*link != nullptr && *link != entry)
        link = &(*link)->next;
    if (*link == nullptr)
        return hashmap_end(map);
    return private_hashmapiter_full_init(map, bucket, link);
}

void hashmapiter_uninit(hashmapiter* it)
{
    if (it != nullptr)
        freeForMap(it->map, it);
}

int hashmapiter_next(hashmapiter* it)
{
    if (atEnd(it))
        return 0;
    hashmap_entry* current = *it->link;
    if (current != nullptr && current->next != nullptr) {
        it->link = &current->next;
        return 1;
    }
    settleFrom(it, it->bucket + 1);
    return atEnd(it) ? 0 : 1;
}

void* hashmapiter_key(hashmapiter* it)
{
    hashmap_entry* entry = currentEntry(it);
    return entry != nullptr ? entry->key : nullptr;
}

void* hashmapiter_dereference(hashmapiter* it)
{
    hashmap_entry* entry = currentEntry(it);
    return entry != nullptr ? entry->value : nullptr;
}

int hashmapiter_equal(hashmapiter* a, hashmapiter* b)
{
    if (a->map != b->map)
        return 0;
    if (hashmapiter_is_end(a) && hashmapiter_is_end(b))
        return 1;
    return a->bucket == b->bucket && a->link == b->link ? 1 : 0;
}

int hashmapiter_not_equal(hashmapiter* a, hashmapiter* b)
{
    return hashmapiter_equal(a, b) ? 0 : 1;
}

int hashmapiter_is_end(hashmapiter* it)
{
    return it->bucket >= it->map->bucket_count ? 1 : 0;
}

hashmap* hashmapiter_hashmap(hashmapiter* it)
{
    return it->map;
}

unsigned long private_hashmap_hash(hashmap* map, void* key)
{
    return hashOf(map, key);
}

int private_hashmap_keys_equal(hashmap* map, void* stored_key, void* key)
{
    const hashmap_descriptor* d = map->descriptor;
    if (d->keys_equal_hook != nullptr)
        return d->keys_equal_hook(map, stored_key, key);
    return stored_key == key ? 1 : 0;
}

void private_hashmap_set_key(hashmap* map, hashmap_entry* entry, void* key)
{
    storeKey(map, entry, key);
}

void private_hashmap_set_val(hashmap* map, hashmap_entry* entry, void* value)
{
    storeValue(map, entry, value);
}

hashmapiter* private_hashmapiter_full_init(hashmap* map, int bucket, hashmap_entry** link)
{
    auto* it = static_cast<hashmapiter*>(allocateForMap(map, sizeof(hashmapiter)));
    if (it == nullptr)
        return nullptr;
    it->map = map;
    if (link != nullptr) {
        it->bucket = bucket;
        it->link = link;
    } else {
        settleFrom(it, bucket);
    }
    return it;
}

}  // extern "C"

namespace {

CopySide keySide(const hashmap_descriptor& d)
{
    return {HASHMAP_OWNS_KEYS, d.key_size, d.key_size_hook, d.key_copy_hook, d.key_alloc_hook,
            d.key_init_hook, d.key_release_hook, d.key_free_hook};
}

CopySide valueSide(const hashmap_descriptor& d)
{
    return {HASHMAP_OWNS_VALUES, d.value_size, d.value_size_hook, d.value_copy_hook,
            d.value_alloc_hook, d.value_init_hook, d.value_release_hook, d.value_free_hook};
}

bool owns(const hashmap* map, const CopySide& side)
{
    return (map->descriptor->flags & side.ownedBit) != 0;
}

template <typename Allocation>
void* countedForMap(hashmap* map, Allocation allocate)
{
    const long before = memory_allocated();
    void* block = allocate();
    if (block != nullptr)
        map->allocated += memory_allocated() - before;
    return block;
}

void* allocateForMap(hashmap* map, unsigned long size)
{
    return countedForMap(map, [size] { return memory_allocate(size); });
}

void freeForMap(hashmap* map, void* block)
{
    map->allocated -= long(memory_free(block));
}

int copySizeOf(hashmap* map, const CopySide& side, void* word)
{
    if (side.size != 0)
        return side.size;
    return side.sizeHook != nullptr ? side.sizeHook(map, word, map->descriptor) : 0;
}

void* makeCopy(hashmap* map, const CopySide& side, void* word)
{
    const int size = copySizeOf(map, side, word);
    if (size < 0)
        return nullptr;
    void* storage = countedForMap(map, [&] {
        return side.allocHook != nullptr ? side.allocHook(map)
                                         : memory_allocate(static_cast<unsigned long>(size));
    });
    if (storage == nullptr)
        return nullptr;
    if (side.initHook != nullptr)
        map->allocated += side.initHook(map, storage);
    if (side.copyHook != nullptr)
        side.copyHook(map, word, storage);
    else if (word != nullptr)
        std::memcpy(storage, word, static_cast<size_t>(size));
    return storage;
}

long releaseCopy(hashmap* map, const CopySide& side, void* copy, unsigned long releaseSideArg)
{
    if (side.releaseHook != nullptr)
        map->allocated -= side.releaseHook(map, copy, map->descriptor, releaseSideArg);
    if (side.freeHook != nullptr)
        return side.freeHook(map, copy, map->descriptor);
    return long(memory_free(copy));
}

bool storeWord(hashmap* map, const CopySide& side, void** slot, void* word,
               unsigned long releaseSideArg)
{
    if (!owns(map, side)) {
        *slot = word;
        return true;
    }
    void* copy = makeCopy(map, side, word);
    if (copy == nullptr)
        return false;
    if (*slot != nullptr)
        map->allocated -= releaseCopy(map, side, *slot, releaseSideArg);
    *slot = copy;
    return true;
}

bool storeKey(hashmap* map, hashmap_entry* entry, void* key)
{
    return storeWord(map, keySide(*map->descriptor), &entry->key, key, 1);
}

bool storeValue(hashmap* map, hashmap_entry* entry, void* value)
{
    return storeWord(map, valueSide(*map->descriptor), &entry->value, value, 2);
}

void private_memory_free_entry(hashmap* map, hashmap_entry* entry)
{
    const hashmap_descriptor& d = *map->descriptor;
    long released = 0;
    if (entry->key != nullptr && owns(map, keySide(d)))
        released = releaseCopy(map, keySide(d), entry->key, d.flags);
    if (entry->value != nullptr && owns(map, valueSide(d)))
        released += releaseCopy(map, valueSide(d), entry->value, d.flags & HASHMAP_OWNS_VALUES);
    map->allocated -= long(memory_free(entry)) + released;
}

hashmap_entry* newEntry(hashmap* map, void* key, void* value)
{
    auto* entry = static_cast<hashmap_entry*>(allocateForMap(map, sizeof(hashmap_entry)));
    if (entry == nullptr)
        return nullptr;
    if (!storeKey(map, entry, key) || !storeValue(map, entry, value)) {
        private_memory_free_entry(map, entry);
        return nullptr;
    }
    return entry;
}

int bucketOf(hashmap* map, void* key)
{
    return int(hashOf(map, key) % static_cast<unsigned long>(map->bucket_count));
}

hashmap_entry** linkOfKey(hashmap* map, int bucket, void* key)
{
    hashmap_entry** link = &map->buckets[bucket];
    while (*link != nullptr && !keysEqual(map, (*link)->key, key))
        link = &(*link)->next;
    return link;
}

void removeAt(hashmap* map, hashmap_entry** link)
{
    hashmap_entry* entry = *link;
    *link = entry->next;
    private_memory_free_entry(map, entry);
    map->count -= 1;
}

void settleFrom(hashmapiter* it, int bucket)
{
    hashmap* map = it->map;
    for (int b = bucket < 0 ? 0 : bucket; b < map->bucket_count; ++b) {
        if (map->buckets[b] != nullptr) {
            it->bucket = b;
            it->link = &map->buckets[b];
            return;
        }
    }
    it->bucket = map->bucket_count;
    it->link = nullptr;
}

bool atEnd(const hashmapiter* it)
{
    return it->link == nullptr || it->bucket >= it->map->bucket_count;
}

hashmap_entry* currentEntry(const hashmapiter* it)
{
    return atEnd(it) ? nullptr : *it->link;
}

void releaseAllEntries(hashmap* map)
{
    for (int b = 0; b < map->bucket_count; ++b) {
        while (map->buckets[b] != nullptr)
            removeAt(map, &map->buckets[b]);
    }
}

bool insertAllFrom(hashmap* copy, hashmap* source)
{
    for (int b = 0; b < source->bucket_count; ++b) {
        for (hashmap_entry* e = source->buckets[b]; e != nullptr; e = e->next) {
            if (hashmap_insert(copy, e->key, e->value) == nullptr)
                return false;
        }
    }
    return true;
}

}  // namespace
