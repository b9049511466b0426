// Tests of the hash map: order by bucket and chain, owned copies through every hook of a real
// descriptor, the map's exact byte total, iterators, erasing while walking, duplicates and
// what running out of memory leaves behind.
#include "c_memory.h"

#include "allocation_faults.h"
#include "counted_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using veskutil_test::AllocationFault;
using veskutil_test::allocationsReachTheFaultHook;
using veskutil_test::kNoFaultInjection;
using veskutil_test::CountedMemoryBalance;
using veskutil_test::forEachAllocationFailure;
using veskutil_test::valueOf;
using veskutil_test::word;

namespace {

// Keys and values pass through the map as void*, so the hooks and checks read them as
// NUL-terminated text through this.
const char* text(void* p)
{
    return static_cast<const char*>(p);
}

// Size of the counted block p, header included, read from its header word.
std::uint64_t blockSize(void* p)
{
    // The header is the 64-bit word just before the address handed out, so a 16-byte request reads
    // as 24. Only pointers that came from memory_allocate may be passed; a borrowed word or a
    // local array has no such header.
    return static_cast<std::uint64_t*>(p)[-1];
}

// Every key and value in iteration order, walked with the map's own iterator.
std::vector<std::pair<void*, void*>> walk(hashmap* map)
{
    std::vector<std::pair<void*, void*>> seen;
    hashmapiter* it = hashmap_begin(map);
    // An empty map's begin iterator is already at the end, so that is checked before the first
    // read. After that hashmapiter_next answers 1 while it stands on an entry and 0 once it has
    // run off the last one.
    for (bool on = !hashmapiter_is_end(it); on; on = hashmapiter_next(it) == 1)
        seen.emplace_back(hashmapiter_key(it), hashmapiter_dereference(it));
    // A live iterator is counted in its map's total, so leaving it would upset every byte check
    // that follows a walk.
    hashmapiter_uninit(it);
    return seen;
}

// Collects the contents as strings sorted by key, so two maps compare equal by text even when
// their copies lie at different addresses.
std::map<std::string, std::string> textContents(hashmap* map)
{
    std::map<std::string, std::string> contents;
    for (const auto& [key, value] : walk(map))
        contents[text(key)] = text(value);
    return contents;
}

// A descriptor whose every hook is present and writes to one log.  Owned keys and values
// live in a Box from the alloc hook; the init hook gives each box an inner block that the
// release hook gives back, and every hook reports exactly the counted bytes it moved, so the
// map's total must equal the growth of the library-wide total at every moment.
struct Box {
    char text[24];  // first, so that a box reads as its text
    // Has to be given back before the box itself, because the only pointer to it lives in the box.
    void* inner;
};
// The hooks are plain function pointers and carry no context of their own, so they all write to
// this one global. Tests clear it before the calls whose order they check.
std::vector<std::string> hookLog;

// Multiplies by 33 and adds each byte, wrapping on overflow. For "a" that is 5381 * 33 + 97 =
// 177670, which falls in bucket 2 of 4. Being logged, a call from a test adds a "hash" line as
// well.
unsigned long stringHash(hashmap*, void* key)
{
    hookLog.push_back("hash");
    unsigned long h = 5381;
    for (const char* c = text(key); *c != '\0'; ++c)
        h = h * 33 + static_cast<unsigned char>(*c);
    return h;
}

// Answers 1 for equal, the reverse of strcmp's zero. The log shows it only where the bucket
// already holds an entry to compare with.
int stringKeysEqual(hashmap*, void* stored, void* key)
{
    hookLog.push_back("equal");
    return std::strcmp(text(stored), text(key)) == 0;
}

// Side is a template argument because a hook gets no sign of whether it serves keys or values.
// Each instantiation is a separate set of functions with its own label in the log.
template <const char* Side>
struct BoxHooks {
    // Counts the terminating NUL, so "one" gives 4. The answer does not set the block's size here,
    // since the alloc hook takes no size and makes a whole Box.
    static int size(hashmap*, void* word, hashmap_descriptor*)
    {
        hookLog.push_back(std::string(Side) + " size");
        return int(std::strlen(text(word))) + 1;
    }
    // Only the pointer goes back to the map, yet the box's counted bytes must enter the map's
    // total too, or expectTotalIsGrowth fails.
    static void* alloc(hashmap*)
    {
        hookLog.push_back(std::string(Side) + " alloc");
        return memory_allocate(sizeof(Box));
    }
    // Returns the counted size of the inner block, 16 + 8 = 24, which the map adds to its total.
    // It runs before the copy hook and does not touch the text.
    static long init(hashmap*, void* storage)
    {
        hookLog.push_back(std::string(Side) + " init");
        static_cast<Box*>(storage)->inner = memory_allocate(16);
        return long(blockSize(static_cast<Box*>(storage)->inner));
    }
    static void copy(hashmap*, void* word, void* storage)
    {
        hookLog.push_back(std::string(Side) + " copy");
        // Copies at most 23 characters. strncpy writes no NUL after a longer word, but
        // memory_allocate hands the box out zero-filled, so the last byte still ends the text.
        std::strncpy(static_cast<Box*>(storage)->text, text(word), sizeof(Box::text) - 1);
    }
    // Frees the inner block only and reports its 24 bytes; the box follows in the free hook. In
    // the logs side is 1 for a key replaced alone, 2 for a value, and 3 for a key whose whole
    // entry goes.
    static long release(hashmap*, void* stored, hashmap_descriptor*, unsigned long side)
    {
        hookLog.push_back(std::string(Side) + " release " + std::to_string(side));
        return long(memory_free(static_cast<Box*>(stored)->inner));
    }
    // Runs after release, when the inner block is gone, and reports the box's own bytes, header
    // included, for the map to subtract.
    static long free(hashmap*, void* stored, hashmap_descriptor*)
    {
        hookLog.push_back(std::string(Side) + " free");
        return long(memory_free(stored));
    }
};
// These are arrays at namespace scope because a string literal cannot be a template argument of
// pointer type.
constexpr char keySide[] = "key";
constexpr char valueSide[] = "value";

// Returned by value, but a map keeps the address of the descriptor it is given. The caller's copy
// must therefore outlive the map.
hashmap_descriptor everyHook()
{
    hashmap_descriptor d = {};
    using K = BoxHooks<keySide>;
    using V = BoxHooks<valueSide>;
    d.key_size_hook = K::size;
    d.value_size_hook = V::size;
    d.keys_equal_hook = stringKeysEqual;
    d.hash_hook = stringHash;
    d.key_copy_hook = K::copy;
    d.value_copy_hook = V::copy;
    d.key_alloc_hook = K::alloc;
    d.value_alloc_hook = V::alloc;
    d.key_init_hook = K::init;
    d.value_init_hook = V::init;
    d.key_release_hook = K::release;
    d.value_release_hook = V::release;
    d.key_free_hook = K::free;
    d.value_free_hook = V::free;
    // Without these flags the map stores the caller's pointers as they are; with them it stores
    // copies made through the hooks above.
    d.flags = HASHMAP_OWNS_KEYS | HASHMAP_OWNS_VALUES;
    return d;
}

// Owned string keys and values through the default paths: memory_allocate of the size
// hook's answer, a byte copy, memory_free.
hashmap_descriptor ownedStrings()
{
    // Starting from zeros leaves the alloc, init, copy, release and free hooks null, and that
    // selects the default paths.
    hashmap_descriptor d = {};
    d.key_size_hook = [](hashmap*, void* key, hashmap_descriptor*) {
        return int(std::strlen(text(key))) + 1;
    };
    d.value_size_hook = d.key_size_hook;
    d.keys_equal_hook = [](hashmap*, void* stored, void* key) {
        return int(std::strcmp(text(stored), text(key)) == 0);
    };
    // Keys with the same first letter share a bucket, so only keys_equal_hook tells them apart.
    // With 2 buckets "kept" (107) goes to bucket 1 and "fresh" (102) to bucket 0.
    d.hash_hook = [](hashmap*, void* key) { return static_cast<unsigned long>(text(key)[0]); };
    d.flags = HASHMAP_OWNS_KEYS | HASHMAP_OWNS_VALUES;
    return d;
}

class HashmapTest : public CountedMemoryBalance {
protected:
    void SetUp() override
    {
        CountedMemoryBalance::SetUp();
        // The log is global and would otherwise still hold the lines of an earlier test in the
        // same process.
        hookLog.clear();
    }
    // The map's total against the growth of the library-wide total since the test began,
    // for maps that are the test's only counted memory.
    void expectTotalIsGrowth(hashmap* map)
    {
        EXPECT_EQ(hashmap_allocated(map), memory_allocated() - bytesAtStart());
    }
};

}  // namespace

TEST_F(HashmapTest, WordsIterateByBucketThenChain)
{
    hashmap* map = hashmap_init(8, nullptr);
    ASSERT_NE(map, nullptr);
    expectTotalIsGrowth(map);
    // Without a descriptor a word hashes to its own value, so key k lands in bucket k % 8. Twenty
    // keys in 8 buckets give chains of two or three, for example 4, 12, 20 in bucket 4.
    for (std::intptr_t k = 1; k <= 20; ++k)
        ASSERT_NE(hashmap_insert(map, word(k), word(100 + k)), nullptr);
    EXPECT_EQ(hashmap_count(map), 20);

    std::vector<std::pair<void*, void*>> expected;
    // Builds the expected order independently of the map: buckets ascending, and within one the
    // keys in the order they were inserted. Bucket 0 holds 8 and 16, which is why the walk starts
    // at 8.
    for (std::intptr_t bucket = 0; bucket < 8; ++bucket) {
        for (std::intptr_t k = 1; k <= 20; ++k) {
            if (k % 8 == bucket)
                expected.emplace_back(word(k), word(100 + k));
        }
    }
    EXPECT_EQ(walk(map), expected);
    EXPECT_EQ(valueOf(walk(map).front().first), 8);
    // The record shows the same chains, new entries at their ends.
    for (int b = 0; b < 8; ++b) {
        // Keys start at 1, so zero lies below the first key of any chain. Strictly rising keys
        // then show that insertion appends and does not put new entries at the head.
        std::intptr_t previous = 0;
        for (hashmap_entry* e = map->buckets[b]; e != nullptr; e = e->next) {
            EXPECT_EQ(valueOf(e->key) % 8, b);
            EXPECT_GT(valueOf(e->key), previous);
            previous = valueOf(e->key);
        }
    }
    EXPECT_EQ(hashmap_has(map, word(20)), 1);
    EXPECT_EQ(hashmap_has(map, word(21)), 0);
    expectTotalIsGrowth(map);
    EXPECT_GT(hashmap_uninit(map), 0u);
}

TEST_F(HashmapTest, InsertingAnExistingKeyReplacesOnlyTheValue)
{
    hashmap_descriptor byText = {};
    byText.keys_equal_hook = [](hashmap*, void* stored, void* key) {
        return int(std::strcmp(text(stored), text(key)) == 0);
    };
    // Hashing by length puts both three-letter arrays in the same bucket, where the text
    // comparison has to find them equal.
    byText.hash_hook = [](hashmap*, void* key) { return std::strlen(text(key)); };
    hashmap* map = hashmap_init(4, &byText);
    EXPECT_EQ(hashmap_info(map), &byText);
    // Two arrays with equal text but different addresses, so that the pointer left in the entry
    // shows which key was kept.
    char first[] = "key", second[] = "key";
    hashmap_entry* e = hashmap_insert(map, first, word(1));
    const long total = hashmap_allocated(map);
    EXPECT_EQ(hashmap_insert(map, second, word(2)), e);
    EXPECT_EQ(e->key, first);  // the key stored first stays
    EXPECT_EQ(valueOf(e->value), 2);
    EXPECT_EQ(hashmap_count(map), 1);
    // Nothing is owned here, so replacing the value overwrites one word in the entry and allocates
    // nothing lasting.
    EXPECT_EQ(hashmap_allocated(map), total);
    hashmap_uninit(map);
}

TEST_F(HashmapTest, OwnedFixedSizeValuesAreSeparateCopies)
{
    hashmap_descriptor sixteen = {};
    // A fixed value_size serves in place of a size hook. Keys are not owned, so word(1) is stored
    // as it is.
    sixteen.value_size = 16;
    sixteen.flags = HASHMAP_OWNS_VALUES;
    hashmap* map = hashmap_init(4, &sixteen);
    // Fifteen characters and the NUL fill the 16 bytes exactly, so the copy can be read back as
    // text.
    char bytes[16] = "fifteen letters";
    const long empty = hashmap_allocated(map);
    hashmap_entry* e = hashmap_insert(map, word(1), bytes);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->value, bytes);
    // 16 bytes of value and the 8-byte header.
    EXPECT_EQ(blockSize(e->value), 24u);
    // Changing the source after the insertion must not show in the stored value; only the next
    // insertion brings the capital F in.
    bytes[0] = 'F';
    EXPECT_STREQ(text(e->value), "fifteen letters");
    expectTotalIsGrowth(map);

    const long withOne = hashmap_allocated(map);
    EXPECT_EQ(hashmap_insert(map, word(1), bytes), e);  // replaced: the old copy is released
    EXPECT_STREQ(text(e->value), "Fifteen letters");
    // The new 24-byte block is added and the old one taken off, so the total ends where it was.
    EXPECT_EQ(hashmap_allocated(map), withOne);
    expectTotalIsGrowth(map);

    hashmap_remove(map, word(1));
    hashmap_remove(map, word(1));  // absent: nothing
    // The total is back to that of the map without entries. Subtracting anything for the absent
    // key would take it below this.
    EXPECT_EQ(hashmap_allocated(map), empty);
    expectTotalIsGrowth(map);
    hashmap_uninit(map);
}

TEST_F(HashmapTest, EveryHookRunsInOrderAndTheTotalStaysExact)
{
    // The map refers to this descriptor until hashmap_uninit, so it is declared first and stays in
    // scope throughout.
    hashmap_descriptor d = everyHook();
    hashmap* map = hashmap_init(4, &d);
    const long empty = hashmap_allocated(map);
    using Log = std::vector<std::string>;
    struct Step {
        const char* name;
        std::function<void()> run;
        Log expected;
    };
    // k2 repeats the text of k at another address, which makes it the same key to the map but a
    // different source for a copy.
    char k[] = "alpha", v1[] = "one", v2[] = "two", k2[] = "alpha";
    // The first step fills this in and later steps use it, so the steps depend on running in the
    // order listed.
    hashmap_entry* entry = nullptr;
    // The first insertion logs no "equal" because its bucket is empty. A replacement finishes the
    // new copy before it releases the old one, so a failed copy can leave the old value standing.
    // Setting a key logs no "hash": the entry stays in its chain, which is right here because k2
    // hashes like k.
    const Step steps[] = {
        {"insert", [&] { entry = hashmap_insert(map, k, v1); },
         {"hash", "key size", "key alloc", "key init", "key copy", "value size", "value alloc",
          "value init", "value copy"}},
        {"replace value", [&] { EXPECT_EQ(hashmap_insert(map, k2, v2), entry); },
         {"hash", "equal", "value size", "value alloc", "value init", "value copy",
          "value release 2", "value free"}},
        {"set key", [&] { private_hashmap_set_key(map, entry, k2); },
         {"key size", "key alloc", "key init", "key copy", "key release 1", "key free"}},
        {"find and release", [&] { hashmapiter_uninit(hashmap_find(map, k)); }, {"hash", "equal"}},
        {"has", [&] { EXPECT_EQ(hashmap_has(map, k), 1); }, {"hash", "equal"}},
        {"remove", [&] { hashmap_remove(map, k); },
         {"hash", "equal", "key release 3", "key free", "value release 2", "value free"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Each step is compared with its own hook calls alone, so what the previous one logged is
        // dropped first.
        hookLog.clear();
        step.run();
        EXPECT_EQ(hookLog, step.expected);
        expectTotalIsGrowth(map);
    }
    EXPECT_EQ(hashmap_count(map), 0);
    // After insertion, replacement and removal the total is exactly the starting one, so each byte
    // a hook added was also taken off.
    EXPECT_EQ(hashmap_allocated(map), empty);

    hashmap_insert(map, k, v1);
    // The map holds a single entry, so it is the head of its bucket and can be reached through the
    // record without an iterator.
    EXPECT_STREQ(text(static_cast<Box*>(map->buckets[stringHash(map, k) % 4]->value)->text), "one");
    // The direct call of stringHash above logged a line too, and the teardown must be seen alone.
    hookLog.clear();
    hashmap_uninit(map);
    // Teardown looks up no key, hence no "hash" or "equal". It releases the key before the value,
    // as removal does.
    EXPECT_EQ(hookLog, (Log{"key release 3", "key free", "value release 2", "value free"}));
}

TEST_F(HashmapTest, OwnedCopiesThroughTheDefaultPaths)
{
    hashmap_descriptor strings = ownedStrings();
    hashmap_descriptor bare = {};
    bare.flags = HASHMAP_OWNS_KEYS | HASHMAP_OWNS_VALUES;
    struct Case {
        const char* name;
        hashmap_descriptor* descriptor;
        std::uint64_t keyBlock, valueBlock;  // sizes of the copies of "abc" and "value"
    };
    // With size hooks "abc" takes 3 + 1 bytes and "value" 5 + 1, each plus the 8-byte header,
    // giving 12 and 14. With flags alone the size is 0, so each copy is a block of just its
    // header.
    for (const Case& c : {Case{"size hooks", &strings, 4 + 8, 6 + 8},
                          Case{"nothing but flags", &bare, 8, 8}}) {
        SCOPED_TRACE(c.name);
        hashmap* map = hashmap_init(2, c.descriptor);
        char key[] = "abc", value[] = "value";
        hashmap_entry* e = hashmap_insert(map, key, value);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->key, key);
        EXPECT_NE(e->value, value);
        EXPECT_EQ(blockSize(e->key), c.keyBlock);
        EXPECT_EQ(blockSize(e->value), c.valueBlock);
        // The copies made without a size hold no bytes at all, so reading them as text would run
        // past their blocks.
        if (c.descriptor == &strings) {
            EXPECT_STREQ(text(e->key), "abc");
            EXPECT_STREQ(text(e->value), "value");
        }
        expectTotalIsGrowth(map);
        // Clearing gives back the entries and their copies but keeps the map itself, which still
        // has to be released below.
        hashmap_clear(map);
        EXPECT_EQ(hashmap_count(map), 0);
        expectTotalIsGrowth(map);
        hashmap_uninit(map);
    }
}

TEST_F(HashmapTest, IteratorsCountForTheirMapWhileTheyLive)
{
    hashmap* map = hashmap_init(4, nullptr);
    hashmap_insert(map, word(1), word(11));
    hashmap_entry* two = hashmap_insert(map, word(2), word(12));
    const long total = hashmap_allocated(map);
    // 0, 1: begin; 2: end; 3: at key 2; 4: absent key; 5: from entry; 6: from iterator 3.
    std::vector<hashmapiter*> its = {
        hashmap_begin(map),         hashmapiter_init(map),
        hashmap_end(map),           hashmap_find(map, word(2)),
        hashmap_find(map, word(3)), hashmapiter_init_from_entry(map, two)};
    // Copies an iterator from the vector, so it can only be made once the vector exists.
    its.push_back(hashmapiter_init_from(its[3]));
    // All iterators are blocks of one size, so the seven together add seven times the first one's
    // counted size.
    EXPECT_EQ(hashmap_allocated(map), total + long(its.size()) * long(blockSize(its[0])));
    expectTotalIsGrowth(map);

    EXPECT_EQ(hashmapiter_hashmap(its[0]), map);
    EXPECT_EQ(valueOf(hashmapiter_key(its[0])), 1);
    EXPECT_EQ(hashmapiter_equal(its[0], its[1]), 1);
    EXPECT_EQ(valueOf(hashmapiter_dereference(its[3])), 12);
    // Finding key 2, starting from its entry and copying an iterator all lead to the same place
    // and must compare equal.
    EXPECT_EQ(hashmapiter_equal(its[3], its[5]), 1);
    EXPECT_EQ(hashmapiter_equal(its[3], its[6]), 1);
    EXPECT_EQ(hashmapiter_is_end(its[4]), 1);
    EXPECT_EQ(hashmapiter_not_equal(its[0], its[3]), 1);
    // Each release lowers the map's total, so the iterators must go while their map still exists.
    for (hashmapiter* it : its)
        hashmapiter_uninit(it);
    hashmapiter_uninit(nullptr);
    EXPECT_EQ(hashmap_allocated(map), total);
    EXPECT_EQ(hashmap_has(map, word(3)), 0);
    // Looking for an absent key leaves nothing behind in the total.
    EXPECT_EQ(hashmap_allocated(map), total);
    hashmap_uninit(map);
}

TEST_F(HashmapTest, EndIteratorsAreEqualWhateverTheirLinks)
{
    hashmap* map = hashmap_init(8, nullptr);
    hashmap* other = hashmap_init(8, nullptr);
    // Key 7 sits in the last of the 8 buckets, so one step from it passes the end of the table.
    hashmap_insert(map, word(7), word(1));
    hashmapiter* ranOff = hashmap_begin(map);
    EXPECT_EQ(hashmapiter_next(ranOff), 0);
    EXPECT_EQ(ranOff->link, nullptr);
    hashmapiter* end = hashmap_end(map);
    EXPECT_EQ(end->link, nullptr);
    // The end is marked by a bucket index equal to the bucket count, one past the last valid index
    // 7.
    EXPECT_EQ(end->bucket, 8);
    ranOff->link = &map->buckets[7];  // an end iterator with a stale link is still the end
    EXPECT_EQ(hashmapiter_equal(ranOff, end), 1);
    EXPECT_EQ(hashmapiter_next(end), 0);
    EXPECT_EQ(hashmapiter_key(end), nullptr);
    EXPECT_EQ(hashmapiter_dereference(end), nullptr);
    hashmapiter* otherEnd = hashmap_end(other);
    // Being at the end is not enough for equality; the iterators must also belong to the same map.
    EXPECT_EQ(hashmapiter_equal(end, otherEnd), 0);
    EXPECT_EQ(hashmapiter_not_equal(end, otherEnd), 1);

    // The same key and value as the entry in map, in the same bucket. hashmapiter_init_from_entry
    // must therefore go by the entry's address, since a match by key would wrongly find map's own
    // entry.
    hashmap_entry* foreign = hashmap_insert(other, word(7), word(1));
    hashmapiter* notHere = hashmapiter_init_from_entry(map, foreign);
    EXPECT_EQ(hashmapiter_is_end(notHere), 1);
    for (hashmapiter* it : {ranOff, end, otherEnd, notHere})
        hashmapiter_uninit(it);
    hashmap_uninit(other);
    hashmap_uninit(map);
}

TEST_F(HashmapTest, ErasingWhileIteratingVisitsEveryEntryOnce)
{
    struct Case {
        const char* name;
        bool (*erases)(std::intptr_t key);
    };
    // Between them the cases remove whole chains, entries between others and first entries. Keys 1
    // to 4 are the chain heads because they are inserted first, one to each of the 4 buckets.
    const Case cases[] = {
        {"every entry", [](std::intptr_t) { return true; }},
        {"even keys", [](std::intptr_t k) { return k % 2 == 0; }},
        {"chain heads", [](std::intptr_t k) { return k <= 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hashmap* map = hashmap_init(4, nullptr);
        for (std::intptr_t k = 1; k <= 13; ++k)
            hashmap_insert(map, word(k), word(k));
        // Taken before anything is erased, as the reference for what the erasing walk has to
        // visit.
        const auto before = walk(map);
        std::vector<std::pair<void*, void*>> visited, kept;
        hashmapiter* it = hashmap_begin(map);
        while (!hashmapiter_is_end(it)) {
            // Key and value are read before the erasure, because the entry is gone afterwards.
            const std::pair<void*, void*> current(hashmapiter_key(it), hashmapiter_dereference(it));
            visited.push_back(current);
            if (c.erases(valueOf(current.first))) {
                // Erasing already moves the iterator on to the following entry, so
                // hashmapiter_next is called only for entries that are kept. In bucket 0 erasing 4
                // leaves it at 8; a further step would skip 8.
                hashmap_erase(map, it);
            } else {
                kept.push_back(current);
                hashmapiter_next(it);
            }
        }
        hashmap_erase(map, it);  // at the end: nothing
        hashmapiter_uninit(it);
        EXPECT_EQ(visited, before);
        EXPECT_EQ(walk(map), kept);
        EXPECT_EQ(hashmap_count(map), int(kept.size()));
        expectTotalIsGrowth(map);
        hashmap_uninit(map);
    }
}

TEST_F(HashmapTest, DuplicatesHoldTheirOwnCopies)
{
    hashmap_descriptor strings = ownedStrings();
    // "a" (97) falls in bucket 1 and "b" (98) in bucket 2, so both maps list "a" first and their
    // front entries can be compared.
    hashmap* map = hashmap_init(3, &strings);
    char a[] = "a", b[] = "b", one[] = "1", two[] = "2";
    hashmap_insert(map, a, one);
    hashmap_insert(map, b, two);
    const long total = hashmap_allocated(map);
    // Taken with the original in place, so that the growth from here on is the copy's alone.
    const long bytes = memory_allocated();
    hashmap* copy = hashmap_duplicate(map);
    ASSERT_NE(copy, nullptr);
    // A descriptor supplied by the caller is shared by the two maps, so it must outlive both.
    EXPECT_EQ(hashmap_info(copy), &strings);
    EXPECT_EQ(hashmap_bucket_count(copy), 3);
    EXPECT_EQ(textContents(copy), textContents(map));
    // Compares addresses, not text: the copy must own a block of its own, or releasing one map
    // would free the other's value.
    EXPECT_NE(walk(copy).front().second, walk(map).front().second);
    EXPECT_EQ(hashmap_allocated(map), total);
    EXPECT_EQ(hashmap_allocated(copy), memory_allocated() - bytes);
    hashmap_uninit(copy);
    EXPECT_EQ(memory_allocated(), bytes);
    hashmap_uninit(map);
}

TEST_F(HashmapTest, DuplicateOfAMapWithItsOwnDescriptorOutlivesIt)
{
    // Given no descriptor, the map allocates one of its own and frees it with itself.
    hashmap* map = hashmap_init(5, nullptr);
    for (std::intptr_t k = 0; k < 12; ++k)
        hashmap_insert(map, word(k), word(k * k));
    const auto contents = walk(map);
    hashmap* copy = hashmap_duplicate(map);
    ASSERT_NE(copy, nullptr);
    // A shared descriptor would be left dangling in the copy once the original is released below.
    EXPECT_NE(hashmap_info(copy), hashmap_info(map));
    hashmap_uninit(map);
    EXPECT_EQ(walk(copy), contents);
    hashmap_insert(copy, word(40), word(1));
    hashmap_remove(copy, word(3));
    EXPECT_EQ(hashmap_has(copy, word(40)), 1);
    EXPECT_EQ(hashmap_has(copy, word(3)), 0);
    // The original is gone, so the copy is now the only counted memory and its total can be held
    // against the growth.
    expectTotalIsGrowth(copy);
    hashmap_uninit(copy);
}

TEST_F(HashmapTest, BucketCountsAndQueries)
{
    // With no buckets, hash % count would divide by zero. Insertion therefore refuses, and every
    // query acts as on an empty map.
    hashmap* none = hashmap_init(0, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(hashmap_insert(none, word(1), word(1)), nullptr);
    EXPECT_EQ(hashmap_has(none, word(1)), 0);
    hashmap_remove(none, word(1));
    hashmapiter* begin = hashmap_begin(none);
    hashmapiter* found = hashmap_find(none, word(1));
    EXPECT_EQ(hashmapiter_is_end(begin), 1);
    EXPECT_EQ(hashmapiter_equal(begin, found), 1);
    hashmapiter_uninit(begin);
    hashmapiter_uninit(found);
    expectTotalIsGrowth(none);
    hashmap_uninit(none);
    // Unlike zero, a negative bucket count makes no map at all.
    EXPECT_EQ(hashmap_init(-1, nullptr), nullptr);

    hashmap* map = hashmap_init(6, nullptr);
    EXPECT_EQ(hashmap_bucket_count(map), 6);
    EXPECT_EQ(hashmap_bucketCount(map), 6);
    // With no map given, the answer is the library-wide total.
    EXPECT_EQ(hashmap_allocated(nullptr), memory_allocated());
    EXPECT_EQ(private_hashmap_hash(map, word(42)), 42u);
    EXPECT_EQ(private_hashmap_keys_equal(map, word(4), word(4)), 1);
    EXPECT_EQ(private_hashmap_keys_equal(map, word(4), word(5)), 0);
    hashmap_entry* e = hashmap_insert(map, word(4), word(5));
    private_hashmap_set_val(map, e, word(6));
    EXPECT_EQ(valueOf(e->value), 6);
    // Read before the release, which frees the header along with the record. hashmap_uninit
    // returns the size of the record's block alone, not the map's whole total with buckets and
    // entries.
    const unsigned long recordBytes = blockSize(map);
    EXPECT_EQ(hashmap_uninit(map), recordBytes);
    EXPECT_EQ(hashmap_uninit(nullptr), 0u);
}

TEST_F(HashmapTest, NullWordsCopyAsZerosAndNegativeSizesAreRefused)
{
    hashmap_descriptor d = {};
    d.value_size = 16;
    d.flags = HASHMAP_OWNS_VALUES;
    hashmap* map = hashmap_init(2, &d);
    // There is nothing to copy from, so the owned value is a full block of 16 zero bytes and not a
    // null pointer.
    hashmap_entry* e = hashmap_insert(map, word(1), nullptr);
    ASSERT_NE(e, nullptr);
    const unsigned char zeros[16] = {};
    EXPECT_EQ(std::memcmp(e->value, zeros, 16), 0);
    // The map reads the caller's descriptor through its pointer, so this change takes effect with
    // the next insertion.
    d.value_size = -1;
    char bytes[16] = "x";
    EXPECT_EQ(hashmap_insert(map, word(2), bytes), nullptr);
    // A refused replacement must leave the old value in place, and the refused new key above must
    // not leave an entry without a value.
    EXPECT_EQ(hashmap_insert(map, word(1), bytes), nullptr);
    EXPECT_EQ(std::memcmp(e->value, zeros, 16), 0);
    EXPECT_EQ(hashmap_count(map), 1);
    expectTotalIsGrowth(map);
    // A valid size is put back so that teardown runs under the descriptor the stored value was
    // copied with.
    d.value_size = 16;
    hashmap_uninit(map);
}

TEST_F(HashmapTest, OwnedKeyThatIsNullReleasesOnlyEntryAndValue)
{
    hashmap_descriptor d = everyHook();
    hashmap* map = hashmap_init(2, &d);
    char k[] = "key", v[] = "value";
    hashmap_entry* e = hashmap_insert(map, k, v);
    // The caller takes the key copy out of the entry (and tears it down itself).
    Box* key = static_cast<Box*>(e->key);
    // A null key tells the map that this entry holds no key copy to release.
    e->key = nullptr;
    map->allocated -= long(memory_free(key->inner) + memory_free(key));
    hookLog.clear();
    hashmap_clear(map);
    // The value still goes through both of its hooks, while no key hook may run on the null
    // pointer.
    EXPECT_EQ(hookLog, (std::vector<std::string>{"value release 2", "value free"}));
    expectTotalIsGrowth(map);
    hashmap_uninit(map);
}

// Out of memory at any allocation of an insertion: a null entry and the map as it was.
TEST_F(HashmapTest, AllocationFailuresLeaveTheMapAsItWas)
{
    hashmap_descriptor strings = ownedStrings();
    hashmap* map = hashmap_init(2, &strings);
    char kept[] = "kept", old[] = "old", fresh[] = "fresh", value[] = "new";
    hashmap_insert(map, kept, old);
    // The counts below mean something only if injected faults reach the library's allocations, so
    // one small allocation is tried first.
    ASSERT_TRUE(allocationsReachTheFaultHook([map] { hashmapiter_uninit(hashmap_begin(map)); }))
        << kNoFaultInjection;

    const auto contents = textContents(map);
    const long total = hashmap_allocated(map);
    const long bytes = memory_allocated();
    // Each walk releases its iterator before returning, so the byte totals compared here are free
    // of the check's own allocations.
    auto expectUnchanged = [&] {
        EXPECT_EQ(textContents(map), contents);
        EXPECT_EQ(hashmap_count(map), 1);
        EXPECT_EQ(hashmap_allocated(map), total);
        EXPECT_EQ(memory_allocated(), bytes);
    };
    struct Case {
        const char* name;
        char* key;
        int failurePoints;  // counted allocations the insertion makes
    };
    // A new entry needs three blocks: the entry, the key copy and the value copy. Replacing a
    // value keeps the entry and its key, so only the new value can fail.
    for (const Case& c : {Case{"new entry", fresh, 3}, Case{"replaced value", kept, 1}}) {
        SCOPED_TRACE(c.name);
        hashmap_entry* e = nullptr;
        // The insertion is repeated with a fault at one allocation after another. The last run
        // meets no fault, so e then holds the successful result checked below.
        EXPECT_EQ(forEachAllocationFailure([&](const AllocationFault& fault) {
                      e = hashmap_insert(map, c.key, value);
                      if (fault.fired()) {
                          EXPECT_EQ(e, nullptr);
                          expectUnchanged();
                      }
                  }),
                  c.failurePoints);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(text(e->value), "new");
        // Brings back the snapshot's single entry for the next case and the checks further down.
        // Where "fresh" was never inserted, removing it does nothing.
        hashmap_insert(map, kept, old);
        hashmap_remove(map, fresh);
    }

    // A failing alloc hook is the same refusal.
    hashmap_descriptor refusing = strings;
    refusing.value_alloc_hook = [](hashmap*) -> void* { return nullptr; };
    // The descriptor is swapped on the live map, so the existing entry now meets the refusing
    // hook.
    map->descriptor = &refusing;
    EXPECT_EQ(hashmap_insert(map, kept, value), nullptr);
    EXPECT_EQ(hashmap_insert(map, fresh, value), nullptr);
    hashmapiter* at = hashmap_find(map, kept);
    // link points at the pointer that holds the entry, so one dereference gives the entry itself.
    // A failed set must keep the old value.
    private_hashmap_set_val(map, *at->link, value);
    // The iterator counts in both totals, so it has to go before they are compared.
    hashmapiter_uninit(at);
    expectUnchanged();
    // Duplication below copies values through this descriptor, so with the refusing hook it could
    // not succeed.
    map->descriptor = &strings;

    hashmap* copy = nullptr;
    EXPECT_EQ(forEachAllocationFailure([&](const AllocationFault& fault) {
                  copy = hashmap_duplicate(map);
                  if (fault.fired()) {
                      EXPECT_EQ(copy, nullptr);
                      expectUnchanged();
                  }
              }),
              5);  // record, buckets, entry, key, value
    EXPECT_EQ(textContents(copy), contents);
    hashmap_uninit(copy);

    EXPECT_EQ(forEachAllocationFailure([&](const AllocationFault& fault) {
                  hashmapiter* it = hashmap_begin(map);
                  if (fault.fired()) {
                      EXPECT_EQ(it, nullptr);
                      expectUnchanged();
                  }
                  // On a failed run this is null, which hashmapiter_uninit accepts, so both
                  // outcomes share the one call.
                  hashmapiter_uninit(it);
              }),
              1);
    // Released before the last part, which expects the counted total to be back at the test's
    // starting value.
    hashmap_uninit(map);

    hashmap* made = nullptr;
    EXPECT_EQ(forEachAllocationFailure([&](const AllocationFault& fault) {
                  made = hashmap_init(4, nullptr);
                  if (fault.fired()) {
                      EXPECT_EQ(made, nullptr);
                      // Whichever of the three allocations fails, the ones made before it must be
                      // given back. The descriptor is among them only because null was passed.
                      EXPECT_EQ(memory_allocated(), bytesAtStart());
                  }
              }),
              3);  // record, buckets, descriptor
    hashmap_uninit(made);
}
