// Tests of the doubly linked list: storing through real descriptors, the two matching rules,
// positions, iterators, and what running out of memory leaves behind.
#include "c_list.h"

#include "allocation_faults.h"
#include "counted_memory.h"
#include "c_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using veskutil_test::AllocationFault;
using veskutil_test::allocationsReachTheFaultHook;
using veskutil_test::kNoFaultInjection;
using veskutil_test::CountedMemoryBalance;
using veskutil_test::forEachAllocationFailure;
using veskutil_test::valueOf;
using veskutil_test::word;

namespace {

// The stored words from head to tail, checking the back links on the way.
std::vector<void*> storedValues(list* l)
{
    std::vector<void*> values;
    // prev trails one entry behind e. After the loop it is the last entry visited, or null for an
    // empty list, so the tail check below covers both cases.
    list_entry* prev = nullptr;
    for (list_entry* e = list_head(l); e != nullptr; prev = e, e = e->next) {
        EXPECT_EQ(e->prev, prev);
        values.push_back(e->data);
    }
    EXPECT_EQ(list_tail(l), prev);
    EXPECT_EQ(int(values.size()), list_count(l));
    return values;
}

// Reads through storedValues, so each comparison of words also checks the back links, the tail and
// the count.
std::vector<std::intptr_t> words(list* l)
{
    std::vector<std::intptr_t> out;
    for (void* v : storedValues(l))
        out.push_back(valueOf(v));
    return out;
}

// Reads each stored pointer up to its terminating zero, so a fixed-size element must hold its
// terminator within item_size bytes.
std::vector<std::string> strings(list* l)
{
    std::vector<std::string> out;
    for (void* v : storedValues(l))
        out.emplace_back(static_cast<const char*>(v));
    return out;
}

// A list of plain words 1..n.
list* wordList(list_descriptor* d, int n)
{
    list* l = list_init(d);
    for (int i = 1; i <= n; ++i)
        list_push(l, word(i));
    return l;
}

// Size hook of C strings: the bytes up to and including the terminating zero.
int stringSize(list*, void* element, list_descriptor*)
{
    // The terminator counts as a byte of the element: "abc" gives 4.
    return int(std::strlen(static_cast<const char*>(element))) + 1;
}

int stringsEqual(void* a, void* b, list_descriptor*)
{
    // The hook returns nonzero for a match, the reverse of what strcmp returns.
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

// Hooks that keep their own strings and count every call.
struct HookCounts {
    int creates = 0, destroys = 0, copies = 0, sizes = 0;
};
// Shared by all the hooks and outlives a single test, so SetUp has to reset it.
HookCounts counts;

// A null result tells the list to store the caller's pointer itself; the text "self" takes that
// path.
void* createString(list*, void* element, list_descriptor*)
{
    counts.creates += 1;
    const char* text = static_cast<const char*>(element);
    if (std::strcmp(text, "self") == 0)
        return nullptr;  // store the caller's own pointer
    void* copy = memory_allocate(std::strlen(text) + 1);
    std::strcpy(static_cast<char*>(copy), text);
    return copy;
}

void destroyString(list*, void* value, list_descriptor*)
{
    counts.destroys += 1;
    // A "self" value is the caller's own array, which did not come from memory_allocate and must
    // not be given to memory_free. The text is read before the release.
    if (std::strcmp(static_cast<const char*>(value), "self") != 0)
        memory_free(value);
}

// Writes the letters but no terminator. The result is a proper string only because the list passes
// a zero-filled buffer of the size the hook reported: for "abc" that is 4 bytes, of which 3 are
// written.
void upperCaseCopy(list*, void* buffer, void* element)
{
    counts.copies += 1;
    char* out = static_cast<char*>(buffer);
    // Correct for lower-case letters only: 'x' - 'a' + 'A' gives 'X', while other characters would
    // be shifted to something else.
    for (const char* in = static_cast<const char*>(element); *in != '\0'; ++in)
        *out++ = char(*in - 'a' + 'A');
}

int countedStringSize(list* l, void* element, list_descriptor* d)
{
    counts.sizes += 1;
    return stringSize(l, element, d);
}

class ListTest : public CountedMemoryBalance {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base setup has to be called explicitly.
        CountedMemoryBalance::SetUp();
        counts = HookCounts();
    }
};

}  // namespace

TEST_F(ListTest, PlainWordsComeBackInStackAndQueueOrder)
{
    list_descriptor plain = {};
    // An empty descriptor and a null one must behave alike. The cast gives both elements of the
    // braced list one type, without which the loop would not compile.
    for (list_descriptor* d : {&plain, static_cast<list_descriptor*>(nullptr)}) {
        list* l = wordList(d, 3);
        EXPECT_EQ(list_info(l), d);
        EXPECT_EQ(valueOf(list_pop(l)), 3);
        EXPECT_EQ(valueOf(list_pop(l)), 2);
        EXPECT_EQ(valueOf(list_shift(l)), 1);
        EXPECT_EQ(list_is_empty(l), 1);
        EXPECT_EQ(list_pop(l), nullptr);
        EXPECT_EQ(list_shift(l), nullptr);
        // An emptied list must still accept values at both ends: 7 is pushed, then 6 goes in front
        // of it.
        list_push(l, word(7));
        list_unshift(l, word(6));
        EXPECT_EQ(words(l), (std::vector<std::intptr_t>{6, 7}));
        EXPECT_EQ(list_is_empty(l), 0);
        list_uninit(l);
    }
}

TEST_F(ListTest, FixedSizeCopiesAreTheListsOwn)
{
    list_descriptor eightBytes = {};
    eightBytes.item_size = 8;
    list* l = list_init(&eightBytes);
    std::uint64_t caller = 0x1122334455667788u;
    list_entry* e = list_push(l, &caller);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->data, &caller);
    // Changing the caller's variable after the push shows that the stored bytes are separate from
    // it.
    caller = 1;
    std::uint64_t stored;
    std::memcpy(&stored, e->data, 8);
    EXPECT_EQ(stored, 0x1122334455667788u);
    // Three blocks are live: the list record, the entry and the 8-byte copy. Each costs one
    // MMWORDSIZE on top of its own size.
    EXPECT_EQ(memory_allocated(), bytesAtStart() + 3 * MMWORDSIZE + long(sizeof(list)) +
                                      long(sizeof(list_entry)) + 8);

    // A popped copy is the caller's to release.
    void* popped = list_pop(l);
    // The returned size includes 8 bytes of overhead: 8 copied bytes + 8 = 16.
    EXPECT_EQ(memory_free(popped), 16u);
    list_uninit(l);
}

// Matching: list_remove and list_index by contents (or equal(element, stored)), list_find and
// list_equal by identity (or equal(stored, element)).
TEST_F(ListTest, RemoveAndIndexMatchContentsFindAndEqualMatchIdentity)
{
    list_descriptor fixed = {};
    fixed.item_size = 8;
    list_descriptor sized = {};
    sized.size = stringSize;
    list_descriptor withEqual = {};
    withEqual.size = stringSize;
    withEqual.equal = stringsEqual;
    struct Case {
        const char* name;
        list_descriptor* descriptor;
        bool findsEqualBytes;  // list_find and list_equal with equal contents elsewhere
    };
    for (const Case& c : {Case{"item_size", &fixed, false}, Case{"size hook", &sized, false},
                          Case{"equal hook", &withEqual, true}}) {
        SCOPED_TRACE(c.name);
        // The arrays are 8 bytes long because the item_size case copies and compares all 8.
        // Initialisation fills the rest with zeros, so two arrays holding "beta" match in every
        // byte.
        char first[8] = "alpha", second[8] = "beta";
        char sameAsSecond[8] = "beta";
        list* l = list_init(c.descriptor);
        list_push(l, first);
        list_entry* stored = list_push(l, second);

        EXPECT_EQ(list_index(l, sameAsSecond), 1);
        list_iter* byOtherPointer = list_find(l, sameAsSecond);
        // A search that finds nothing still returns an iterator, one with a null entry, and it has
        // to be released like the other.
        EXPECT_EQ(list_iter_entry(byOtherPointer), c.findsEqualBytes ? stored : nullptr);
        list_iter* byStoredPointer = list_find(l, stored->data);
        EXPECT_EQ(list_iter_entry(byStoredPointer), stored);
        list_iter_uninit(byOtherPointer);
        list_iter_uninit(byStoredPointer);

        list* copy = list_dup(l);
        // The duplicate holds new copies at other addresses, so comparison by identity fails
        // despite equal bytes; only the equal hook sees a match. Comparing l with itself succeeds
        // in all three cases because the pointers are the same.
        EXPECT_EQ(list_equal(l, copy), c.findsEqualBytes ? 1 : 0);
        EXPECT_EQ(list_equal(l, l), 1);
        list_uninit(copy);

        // One call removes the only match, so the second call returns 0 and the index becomes -1.
        EXPECT_EQ(list_remove(l, sameAsSecond), 1);
        EXPECT_EQ(list_remove(l, sameAsSecond), 0);
        EXPECT_EQ(list_index(l, sameAsSecond), -1);
        EXPECT_EQ(strings(l), (std::vector<std::string>{"alpha"}));
        list_uninit(l);
    }
}

TEST_F(ListTest, WordsMatchByIdentityAndEqualHookGetsArgumentsInTableOrder)
{
    list* l = wordList(nullptr, 3);
    EXPECT_EQ(list_index(l, word(2)), 1);
    EXPECT_EQ(list_index(l, word(9)), -1);
    EXPECT_EQ(list_remove(l, word(9)), 0);
    EXPECT_EQ(list_remove(l, word(2)), 1);
    EXPECT_EQ(words(l), (std::vector<std::intptr_t>{1, 3}));
    list_uninit(l);

    // equal(a, b) says "a is the stored value": the order of its arguments shows.
    static std::vector<std::pair<std::intptr_t, std::intptr_t>> calls;
    list_descriptor recording = {};
    // Only a lambda without captures converts to a function pointer, which is why calls is static.
    // Returning 0 means nothing ever matches, so the list still holds 10 for each later step.
    recording.equal = [](void* a, void* b, list_descriptor*) {
        calls.emplace_back(valueOf(a), valueOf(b));
        return 0;
    };
    l = list_init(&recording);
    list_push(l, word(10));
    list_index(l, word(1));
    list_remove(l, word(2));
    list_iter_uninit(list_find(l, word(3)));
    list* other = list_init(&recording);
    list_push(other, word(20));
    list_equal(l, other);
    // One pair per operation, in call order: index and remove pass the searched value first, find
    // passes the stored value first, and list_equal passes the first list's value before the
    // second's.
    EXPECT_EQ(calls, (std::vector<std::pair<std::intptr_t, std::intptr_t>>{
                         {1, 10}, {2, 10}, {10, 3}, {10, 20}}));
    list_uninit(other);
    list_uninit(l);
}

// Comparing only the smaller size still tells a prefix from the whole string, because the
// terminator takes part: at the fourth byte "abc" has zero where "abcdefgh" has 'd'.
TEST_F(ListTest, ContentComparisonStaysWithinTheSmallerSize)
{
    list_descriptor sized = {};
    sized.size = stringSize;
    list* l = list_init(&sized);
    list_push(l, const_cast<char*>("abcdefgh"));
    // "abc" has 4 bytes: comparing more would read past it (the sanitizer would stop us).
    EXPECT_EQ(list_index(l, const_cast<char*>("abc")), -1);
    EXPECT_EQ(list_index(l, const_cast<char*>("abcdefgh")), 0);
    list_uninit(l);
}

TEST_F(ListTest, CopyOfANullElementStaysZeroFilled)
{
    list_descriptor eightBytes = {};
    eightBytes.item_size = 8;
    list* l = list_init(&eightBytes);
    // A null element in a copying list still gets its own 8-byte block, with nothing copied into
    // it.
    list_entry* e = list_push(l, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->data, nullptr);
    const unsigned char zeros[8] = {};
    EXPECT_EQ(std::memcmp(e->data, zeros, 8), 0);
    EXPECT_EQ(list_index(l, nullptr), -1);  // null matches only null, never a copy
    EXPECT_EQ(list_index(l, const_cast<unsigned char*>(zeros)), 0);
    list_uninit(l);
}

TEST_F(ListTest, HooksCreateCopyAndDestroyEveryValue)
{
    list_descriptor created = {};
    created.create = createString;
    created.destroy = destroyString;
    created.item_size = 64;  // create wins over any size
    list* l = list_init(&created);
    // A named array gives a known address, so the next check can show that the pointer was stored
    // and not a copy.
    char selfText[] = "self";
    list_push(l, const_cast<char*>("one"));
    list_entry* self = list_push(l, selfText);
    EXPECT_EQ(self->data, selfText);
    list_insert_after(l, 0, const_cast<char*>("two"));
    EXPECT_EQ(strings(l), (std::vector<std::string>{"one", "two", "self"}));
    EXPECT_EQ(counts.creates, 3);
    // Fetched before the removal, because list_remove_entry destroys the head and returns the
    // entry that followed it.
    list_entry* second = list_head(l)->next;
    EXPECT_EQ(list_remove_entry(l, list_head(l)), second);
    EXPECT_EQ(counts.destroys, 1);
    list_uninit(l);
    // The two remaining values are destroyed here. "self" is counted too, though its hook call
    // frees nothing.
    EXPECT_EQ(counts.destroys, 3);

    list_descriptor copied = {};
    copied.size = countedStringSize;
    copied.copy = upperCaseCopy;
    l = list_init(&copied);
    list_push(l, const_cast<char*>("abc"));
    list_unshift(l, const_cast<char*>("xy"));
    EXPECT_EQ(strings(l), (std::vector<std::string>{"XY", "ABC"}));
    EXPECT_EQ(counts.copies, 2);
    // The size hook runs once per stored value, and reading the list back does not call it.
    EXPECT_EQ(counts.sizes, 2);
    list_uninit(l);  // copies of a sized list are released with memory_free
}

TEST_F(ListTest, ReplacedDescriptorGovernsLaterReleases)
{
    list_descriptor copies = {};
    copies.item_size = 4;
    list_descriptor plain = {};
    list* l = list_init(&copies);
    char text[4] = "abc";
    list_push(l, text);
    // Kept before the descriptor is swapped: list_clear drops the entry without releasing this
    // block, so the test has to free it.
    void* copy = list_head(l)->data;
    EXPECT_EQ(list_set_info(l, &plain), &copies);
    EXPECT_EQ(list_info(l), &plain);
    list_clear(l);  // plain words are not released
    EXPECT_EQ(list_count(l), 0);
    // The block is still allocated after the clear: 4 copied bytes + 8 of overhead = 12.
    EXPECT_EQ(memory_free(copy), 12u);
    list_uninit(l);
}

TEST_F(ListTest, InsertionsByIndex)
{
    struct Case {
        const char* name;
        bool before;
        // long, because list_insert_before accepts indexes beyond int. Cut down to 32 bits, 1L <<
        // 40 would become 0 and put the 9 at the front instead of the end.
        long index;
        std::vector<std::intptr_t> expected;  // after inserting 9 into 1, 2
    };
    // Negative indexes differ between the two functions: inserting after -1 appends, inserting
    // before -5 prepends. At the count or past it, both append.
    const Case cases[] = {
        {"after 0", false, 0, {1, 9, 2}},      {"after 1 (tail)", false, 1, {1, 2, 9}},
        {"after -1", false, -1, {1, 2, 9}},    {"after count", false, 2, {1, 2, 9}},
        {"before 0", true, 0, {9, 1, 2}},      {"before -5", true, -5, {9, 1, 2}},
        {"before 1", true, 1, {1, 9, 2}},      {"before count", true, 2, {1, 2, 9}},
        {"before past int", true, 1L << 40, {1, 2, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list* l = wordList(nullptr, 2);
        // The cast to int loses nothing, since the "after" cases only use indexes from -1 to 2.
        list_entry* e = c.before ? list_insert_before(l, c.index, word(9))
                                 : list_insert_after(l, int(c.index), word(9));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(valueOf(e->data), 9);
        EXPECT_EQ(words(l), c.expected);  // also checks prev links and the tail
        list_uninit(l);
    }

    list* l = wordList(nullptr, 2);
    list_insert_after(l, 0, word(9));
    std::vector<std::intptr_t> backwards;
    // Walks from the tail over the prev links alone, the direction that words does not take.
    for (list_entry* e = list_tail(l); e != nullptr; e = e->prev)
        backwards.push_back(valueOf(e->data));
    EXPECT_EQ(backwards, (std::vector<std::intptr_t>{2, 9, 1}));
    EXPECT_EQ(valueOf(list_pop(l)), 2);
    EXPECT_EQ(words(l), (std::vector<std::intptr_t>{1, 9}));
    list_uninit(l);
}

TEST_F(ListTest, RemovingEntriesKeepsTheLinks)
{
    list* l = wordList(nullptr, 3);
    EXPECT_EQ(list_remove_entry(l, list_tail(l)), nullptr);
    EXPECT_EQ(valueOf(list_tail(l)->data), 2);
    // The list is now 1, 2, so the entry after the removed head is also the tail.
    EXPECT_EQ(list_remove_entry(l, list_head(l)), list_tail(l));
    EXPECT_EQ(words(l), (std::vector<std::intptr_t>{2}));
    EXPECT_EQ(list_remove_entry(l, list_head(l)), nullptr);
    EXPECT_EQ(list_head(l), nullptr);
    EXPECT_EQ(list_tail(l), nullptr);
    list_uninit(l);
}

TEST_F(ListTest, IteratorsWalkToOneEnd)
{
    list* l = wordList(nullptr, 2);
    list_iter* it = list_begin(l);
    list_iter* end = list_end(l);
    EXPECT_EQ(list_iter_list(it), l);
    EXPECT_EQ(valueOf(list_iter_dereference(it)), 1);
    EXPECT_EQ(list_iter_next(it), 1);
    EXPECT_EQ(list_iter_entry(it), list_tail(l));
    EXPECT_EQ(list_iter_not_equal(it, end), 1);
    EXPECT_EQ(list_iter_next(it), 0);  // off the last entry
    EXPECT_EQ(list_iter_equal(it, end), 1);
    EXPECT_EQ(list_iter_next(it), 0);  // stays at the end
    EXPECT_EQ(list_iter_dereference(it), nullptr);
    EXPECT_EQ(list_iter_entry(it), nullptr);

    // Any index outside 0 to count - 1 gives the end position, negative ones included.
    const int positions[] = {-1, 2, 100};
    for (int index : positions) {
        list_iter* at = list_at(l, index);
        EXPECT_EQ(list_iter_equal(at, end), 1) << index;
        list_iter_uninit(at);
    }
    list_iter* second = list_at(l, 1);
    list_iter* fromEntry = list_iter_init(l, list_tail(l));
    // Equality depends on the list and the entry, not on how the iterator was made.
    EXPECT_EQ(list_iter_equal(second, fromEntry), 1);

    list* empty = list_init(nullptr);
    list_iter* emptyBegin = list_begin(empty);
    list_iter* emptyEnd = list_end(empty);
    EXPECT_EQ(list_iter_equal(emptyBegin, emptyEnd), 1);
    // Both iterators have a null entry, so only the list tells them apart.
    EXPECT_EQ(list_iter_equal(emptyEnd, end), 0);  // another list
    for (list_iter* i : {it, end, second, fromEntry, emptyBegin, emptyEnd})
        list_iter_uninit(i);
    list_iter_uninit(nullptr);
    list_uninit(empty);
    list_uninit(l);
}

TEST_F(ListTest, EqualityNeedsSameDescriptorLengthAndElements)
{
    // The two descriptors have the same contents, so the first case below shows that they are
    // compared by address, even when both lists are empty.
    list_descriptor d1 = {}, d2 = {};
    struct Case {
        const char* name;
        list_descriptor* second;
        int firstCount, secondCount;
        int expected;
    };
    const Case cases[] = {
        {"different descriptors, empty", &d2, 0, 0, 0},
        {"same descriptor, empty", &d1, 0, 0, 1},
        {"same elements", &d1, 3, 3, 1},
        {"longer second", &d1, 2, 3, 0},
        {"longer first", &d1, 3, 2, 0},
    };
    for (const Case& c : cases) {
        list* a = wordList(&d1, c.firstCount);
        list* b = wordList(c.second, c.secondCount);
        EXPECT_EQ(list_equal(a, b), c.expected) << c.name;
        list_uninit(a);
        list_uninit(b);
    }
    list* a = wordList(&d1, 2);
    list* b = wordList(&d1, 2);
    // Only the last element differs, so the comparison has to reach the end to notice it.
    list_tail(b)->data = word(5);
    EXPECT_EQ(list_equal(a, b), 0);
    list_uninit(a);
    list_uninit(b);
}

TEST_F(ListTest, AppendAndDupStoreEveryValueAgain)
{
    list_descriptor sized = {};
    sized.size = stringSize;
    list* l = list_init(&sized);
    list_push(l, const_cast<char*>("a"));
    list_push(l, const_cast<char*>("b"));
    list* copy = list_dup(l);
    EXPECT_EQ(list_info(copy), &sized);
    EXPECT_EQ(strings(copy), strings(l));
    EXPECT_NE(list_head(copy)->data, list_head(l)->data);  // copied again

    list_append(l, copy);
    EXPECT_EQ(strings(l), (std::vector<std::string>{"a", "b", "a", "b"}));
    // Four entries become eight. A walk that followed the growing list would never reach its end.
    list_append(l, l);  // onto itself: its entries as they were, once
    EXPECT_EQ(list_count(l), 8);
    list_uninit(copy);
    list_uninit(l);
}

// Out of memory at any allocation of a storing operation: a null result and the list as it
// was (no entry, no stored copy, no hook called for a value that was never made).
TEST_F(ListTest, AllocationFailuresLeaveTheListAsItWas)
{
    list_descriptor sized = {};
    sized.size = stringSize;
    list* l = list_init(&sized);
    list_push(l, const_cast<char*>("kept"));
    // The probe stores one value and removes it again, leaving the single "kept" entry that the
    // snapshot below records.
    ASSERT_TRUE(allocationsReachTheFaultHook([l] { list_remove_entry(l, list_push(l, l->head->data)); }))
        << kNoFaultInjection;

    const std::vector<std::string> before = strings(l);
    long bytes = memory_allocated();
    // Captures by reference, so it follows bytes when a later step takes a new baseline.
    auto expectUnchanged = [&] {
        EXPECT_EQ(strings(l), before);
        EXPECT_EQ(memory_allocated(), bytes);
    };
    char element[] = "new";
    using Store = std::function<list_entry*()>;
    const std::pair<const char*, Store> stores[] = {
        {"push", [&] { return list_push(l, element); }},
        {"unshift", [&] { return list_unshift(l, element); }},
        {"insert_after", [&] { return list_insert_after(l, 0, element); }},
        {"insert_before", [&] { return list_insert_before(l, 1, element); }},
    };
    for (const auto& [name, store] : stores) {
        SCOPED_TRACE(name);
        list_entry* stored = nullptr;
        // The action is repeated with a different allocation failing each time, and finally with
        // none failing. That last run leaves its result in stored.
        const int failures = forEachAllocationFailure([&](const AllocationFault& fault) {
            stored = store();
            if (fault.fired()) {
                EXPECT_EQ(stored, nullptr);
                expectUnchanged();
            }
        });
        EXPECT_EQ(failures, 2);  // the entry, then the copy
        ASSERT_NE(stored, nullptr);
        // Takes the new entry out again so that the next operation starts from the same list as
        // before.
        list_remove_entry(l, stored);
    }

    list* other = list_dup(l);
    list_push(other, element);
    // The second list adds to the total, so the baseline is taken again.
    bytes = memory_allocated();
    // A later failure comes after earlier allocations have succeeded, so append must give back
    // whatever it had already added.
    EXPECT_EQ(forEachAllocationFailure([&](const AllocationFault& fault) {
                  list_append(l, other);
                  if (fault.fired())
                      expectUnchanged();
              }),
              4);  // two entries, two copies
    EXPECT_EQ(strings(l), (std::vector<std::string>{"kept", "kept", "new"}));
    // The run without a fault really appended. Trimming to one entry makes before and bytes valid
    // again for the list_dup part.
    while (list_count(l) > 1)
        list_remove_entry(l, list_tail(l));

    list* dup = nullptr;
    EXPECT_EQ(forEachAllocationFailure([&](const AllocationFault& fault) {
                  dup = list_dup(l);
                  if (fault.fired()) {
                      EXPECT_EQ(dup, nullptr);
                      expectUnchanged();
                  }
              }),
              3);  // the record, the entry, the copy
    EXPECT_EQ(strings(dup), before);
    list_uninit(dup);
    list_uninit(other);
    list_uninit(l);
}
