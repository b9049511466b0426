// Tests of TStr and TPath with the standard library: moves, hashing in unordered
// containers, printing to streams, and the const forms of TPath's component queries.
// Every test ends with the counted memory where it started.
#include "tpath.h"
#include "tstr.h"

#include "allocation_faults.h"
#include "custom_env_support.h"
#include "str_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using veskutil_test::bytesOf;
using veskutil_test::textOf;

namespace {

using TStrStdlibTest = veskutil_test::CountedMemoryBalance;

// The literal is split before the last e because a \x escape takes in every hex digit that
// follows: \x9fe would be read as one value too big for a char.
const char kGruesse[] = "Gr\xc3\xbc\xc3\x9f" "e";  // "Grüße" in UTF-8

// The cast is unchecked and relies on handle() pointing at a str. A moved-from value gives null
// here, so callers pass values that still have a record.
const str* recordOf(const TStr& value)
{
    return static_cast<const str*>(value.handle());
}

}  // namespace

// std::vector moves its elements on growth when their move constructor cannot throw and otherwise
// copies copyable ones, so VectorGrowthMovesTheElements depends on these four holding.
static_assert(std::is_nothrow_move_constructible_v<TStr>);
static_assert(std::is_nothrow_move_assignable_v<TStr>);
static_assert(std::is_nothrow_move_constructible_v<TPath>);
static_assert(std::is_nothrow_move_assignable_v<TPath>);

// ---- moves ----------------------------------------------------------------------------

TEST_F(TStrStdlibTest, MoveTakesTheRecordAndCacheAndLeavesNoRecord)
{
    TStr source(kGruesse);
    const void* record = source.handle();
    // The UTF-8 form is asked for before the move so that there is a cached pointer to compare
    // afterwards.
    const char* cached = source.toUtf8();

    TStr moved(std::move(source));
    EXPECT_EQ(moved.handle(), record);
    EXPECT_EQ(moved.toUtf8(), cached) << "the cache moves with the record";
    EXPECT_EQ(source.handle(), nullptr);  // NOLINT(bugprone-use-after-move)

    // The target starts with a record of its own, which the assignment has to give up; if it were
    // kept, the counted memory would not balance at the end.
    TStr assigned("old text");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.handle(), record);
    EXPECT_EQ(moved.handle(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(bytesOf(assigned), kGruesse);
}

TEST_F(TStrStdlibTest, MovesKeepTheStateACopyWouldChange)
{
    // A copy of a record without text holds an empty text; a move keeps it without text.
    TStr noText;
    TStr moved(std::move(noText));
    EXPECT_EQ(textOf(recordOf(moved)), veskutil_test::kNoText);
    // The copy is made from moved, which was just seen to have no text, so the empty text can only
    // come from the copying.
    TStr copied(moved);
    EXPECT_EQ(textOf(recordOf(copied)), veskutil_test::Text(""));
}

TEST_F(TStrStdlibTest, SelfMoveAndMovesIntoNullChangeNothing)
{
    TStr value("kept");
    // The reference keeps the self-move from being spelled value = std::move(value), which
    // compilers can warn about.
    TStr& alias = value;
    value = std::move(alias);
    EXPECT_EQ(bytesOf(value), "kept");

    // Both sides have to stay as they are: the target keeps its null handle, and the source still
    // owns "kept".
    TStr::null = std::move(value);
    EXPECT_EQ(TStr::null.handle(), nullptr);
    EXPECT_EQ(bytesOf(value), "kept") << "nothing was taken from the source";
}

TEST_F(TStrStdlibTest, PathMovesTakeTheRecord)
{
    TPath source("/usr/bin");
    const void* record = source.handle();
    TPath moved(std::move(source));
    EXPECT_EQ(moved.handle(), record);
    EXPECT_EQ(source.handle(), nullptr);  // NOLINT(bugprone-use-after-move)

    TPath assigned("/tmp");
    // The target goes through initPrivate() as well as holding a record, so the memory balance
    // also covers whatever that call may have allocated.
    assigned.initPrivate();
    assigned = std::move(moved);
    EXPECT_EQ(assigned.handle(), record);
    EXPECT_EQ(moved.handle(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned, "/usr/bin");
}

// Allocations of the counted allocator while body runs; -1 when they cannot be counted.
long countedAllocationsOf(const std::function<void()>& body)
{
    // The probe shows that the hook sees the library's allocations at all. Without it, a
    // difference of 0 could just mean that nothing was being counted.
    if (!veskutil_test::allocationsReachTheFaultHook([] { TStr("probe").clear(); }))
        return -1;
    // The counter is a running total, so it is read after the probe, whose own allocations must
    // not be added to those of body.
    const long before = veskutil_test::allocation_faults_detail::callsSeen;
    body();
    return veskutil_test::allocation_faults_detail::callsSeen - before;
}

// A copy would give every element a new record (str_dup: counted allocations, and a new
// address); a move hands the same counted block on.
TEST_F(TStrStdlibTest, VectorGrowthMovesTheElements)
{
    std::vector<TStr> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(TStr::number(long(i)));
    // The addresses are noted after the last push_back, so that the reserve() below is the one
    // growth being judged.
    std::vector<const void*> records;
    for (const TStr& value : values)
        records.push_back(value.handle());
    std::vector<TPath> paths(3, TPath("/a"));
    const void* firstPath = paths.front().handle();

    const long allocations = countedAllocationsOf([&] {
        // reserve() does nothing for a size within the capacity; asking for twice the capacity
        // forces a new array and so a move or copy of every element.
        values.reserve(values.capacity() * 2);
        paths.reserve(paths.capacity() * 2);
    });
    ASSERT_NE(allocations, -1) << veskutil_test::kNoFaultInjection;
    EXPECT_EQ(allocations, 0) << "growing the vectors copied elements";
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].handle(), records[i]) << "element " << i << " was copied";
    EXPECT_EQ(paths.front().handle(), firstPath) << "the path was copied";
}

// ---- hashing ------------------------------------------------------------------------

// Values that compare equal, given by reference so that no copy changes their state.
void expectEqualHashes(const TStr& a, const TStr& b)
{
    // Equal hashes are required just of equal values, so equality is checked first. A failed
    // ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(a == b) << bytesOf(a) << " and " << bytesOf(b);
    EXPECT_EQ(std::hash<TStr>()(a), std::hash<TStr>()(b)) << bytesOf(a);
}

TEST_F(TStrStdlibTest, EqualValuesHashEqually)
{
    // 0xFC and 0xDF are the UTF-16 units of the two letters that take two bytes each in kGruesse,
    // so both spellings hold the same five characters.
    const unsigned short utf16[] = {'G', 'r', 0xFC, 0xDF, 'e', 0};
    expectEqualHashes(TStr(kGruesse), TStr(utf16));
    // One side is built in one piece and the other by appending 14 characters to 11, so the hash
    // may depend on the 25 characters but not on how they came together.
    expectEqualHashes(TStr("a long text of many bytes"), TStr("a long text") + " of many bytes");
    // A record without text and no record at all compare equal, so they must share a hash too.
    expectEqualHashes(TStr(), TStr::null);
    const TStr noText;
    expectEqualHashes(TStr(""), TStr(noText));  // a copy of a record without text is empty
    expectEqualHashes(TPath("/usr/bin"), TStr("/usr/bin"));
    // The line above hashes the path as a TStr; this one goes through std::hash<TPath>, which has
    // to agree.
    EXPECT_EQ(std::hash<TPath>()(TPath("/usr/bin")), std::hash<TStr>()(TStr("/usr/bin")));
}

TEST_F(TStrStdlibTest, UnorderedContainersFindValuesMadeAnotherWay)
{
    // Five words with "two" given twice make four entries. The lookups then build their keys from
    // UTF-16 or by appending, so they succeed only if hash and equality both ignore the way a
    // value was made.
    std::unordered_map<TStr, int> counts;
    for (const char* word : {"one", "two", kGruesse, "two", "a text longer than eight"})
        ++counts[TStr(word)];
    const unsigned short utf16[] = {'G', 'r', 0xFC, 0xDF, 'e', 0};
    EXPECT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts.at(TStr(utf16)), 1);
    EXPECT_EQ(counts.at(TStr("t") + "wo"), 2);
    EXPECT_EQ(counts.count(TStr("a text longer than eight!")), 0u);

    // Appending "b" to the path "/a" puts the separator in, giving "/a/b" again, so three paths
    // make two elements.
    std::unordered_set<TPath> paths = {TPath("/a/b"), TPath("/a") + "b", TPath("/a/c")};
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths.count(TPath("/a/c")), 1u);
}

// ---- printing -----------------------------------------------------------------------

TEST_F(TStrStdlibTest, PrintingWritesUtf8AndLeavesTheCache)
{
    TStr text(kGruesse);
    // This leaves the UTF-16 form in the cache. Printing that went through the cached conversion
    // to UTF-8 would replace it, and the pointer compared at the end would differ.
    const unsigned short* utf16 = text.toUtf16();
    std::ostringstream out;
    // The null value and the record without text both print nothing, which is why the two bars end
    // up side by side.
    out << text << '|' << TStr::null << TStr() << '|' << TPath("/usr/bin");
    EXPECT_EQ(out.str(), std::string(kGruesse) + "||/usr/bin");
    EXPECT_EQ(text.toUtf16(), utf16) << "printing replaced the cached UTF-16 text";
}

TEST_F(TStrStdlibTest, StandardOutputGetsTheUtf8Bytes)
{
    veskutil_test::StdoutCapture capture;
    // The flush pushes the bytes out of the stream's buffer before the capture is read.
    std::cout << TStr(kGruesse) << std::flush;
    EXPECT_EQ(capture.text(), kGruesse);
}

TEST_F(TStrStdlibTest, PrintingHonoursWidthAndFill)
{
    std::ostringstream out;
    // The width lasts for one insertion, while fill and alignment stay. "ab" gets four dots in
    // front, "c" needs its own setw(4) and gets three dots behind, and the bar is not padded.
    out << std::setw(6) << std::setfill('.') << TStr("ab") << std::left << std::setw(4)
        << TStr("c") << '|';
    EXPECT_EQ(out.str(), "....abc...|");
}

// ---- const forms --------------------------------------------------------------------

TEST_F(TStrStdlibTest, ConstComponentQueriesMatchAndLeaveTheTextAsWritten)
{
    // Each query comes as a pair of lambdas whose parameter type, TPath& or const TPath&, picks
    // the overload that is called.
    struct Case {
        const char* name;
        std::function<TStr(TPath&)> mutableForm;
        std::function<TStr(const TPath&)> constForm;
    };
    const Case cases[] = {
        {"baseName", [](TPath& p) { return p.baseName(); },
         [](const TPath& p) { return p.baseName(); }},
        {"extension", [](TPath& p) { return p.extension(); },
         [](const TPath& p) { return p.extension(); }},
        {"dirName", [](TPath& p) { return p.dirName(); },
         [](const TPath& p) { return p.dirName(); }},
        {"absFilePath", [](TPath& p) { return p.absFilePath(); },
         [](const TPath& p) { return p.absFilePath(); }},
        {"absFilePath(file)", [](TPath& p) { return p.absFilePath("f"); },
         [](const TPath& p) { return p.absFilePath("f"); }},
    };
    // A null text makes a path without text.
    const char* const texts[] = {"/usr/lib/archive.tar.gz", "dir\\file.txt", "README", "", nullptr};
    for (const char* text : texts) {
        for (const Case& c : cases) {
            const TPath path(text);
            const veskutil_test::Text written = textOf(recordOf(path));
            // The mutable form gets a path of its own because it may change the text it works on;
            // path stays untouched for the const form.
            TPath mutablePath(text);
            const TStr expected = c.mutableForm(mutablePath);
            // The records are compared instead of the values, since == treats no text and an empty
            // text as equal and would hide a difference between the two forms.
            EXPECT_EQ(textOf(recordOf(c.constForm(path))), textOf(recordOf(expected)))
                << c.name << " of " << bytesOf(path);
            EXPECT_EQ(textOf(recordOf(path)), written) << c.name << " changed the text";
        }
    }
}
