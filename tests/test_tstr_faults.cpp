// TStr when memory runs out: each allocation of an operation is made to fail in turn.  A
// changed value then holds its whole new text or keeps its old one, a new value holds its
// whole text or none, nothing crashes, and nothing stays allocated.
#include "tstr.h"

#include "allocation_faults.h"
#include "c_memory.h"
#include "c_str.h"
#include "str_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using veskutil_test::AllocationFault;
using veskutil_test::allocationsReachTheFaultHook;
using veskutil_test::kNoFaultInjection;
using veskutil_test::bytesOf;
using veskutil_test::forEachAllocationFailure;

namespace {

using TStrFaults = veskutil_test::CountedMemoryBalance;

}  // namespace

// Each change is rerun with a later allocation failing, until a run completes with no failure.
// That last run proves the new text; the earlier ones prove that a failure leaves no half-made
// text.
TEST_F(TStrFaults, ChangesEndWithTheOldOrTheNewText)
{
    // Without this check an unreachable hook would show up further down as a change that allocates
    // nothing, which hides the real cause.
    ASSERT_TRUE(allocationsReachTheFaultHook([] { TStr probe("x"); })) << kNoFaultInjection;
    using Arguments = const TStr&;
    struct Case {
        const char* name;
        const char* before;
        const char* first;
        const char* second;
        std::function<void(TStr&, Arguments, Arguments)> change;
        const char* after;
    };
    const Case cases[] = {
        {"+= itself", "ab", "", "", [](TStr& v, Arguments, Arguments) { v += v; }, "abab"},
        {"push itself", "a", "/", "", [](TStr& v, Arguments sep, Arguments) { v.push(v, sep); },
         "a/a"},
        {"+= text", "ab", "cd", "", [](TStr& v, Arguments t, Arguments) { v += t; }, "abcd"},
        {"replaceAll", "a,,b", ",", ";",
         [](TStr& v, Arguments set, Arguments with) { v.replaceAll(set, with); }, "a;b"},
        {"replace", "aXb", "X", "YY",
         [](TStr& v, Arguments find, Arguments with) { v.replace(find, with); }, "aYYb"},
        {"assignment", "ab", "cd", "", [](TStr& v, Arguments t, Arguments) { v = t; }, "cd"},
    };
    for (const Case& c : cases) {
        // The loop has no upper bound: it ends on the first pass whose fault does not fire. A
        // change with two allocations fails at nth 1 and 2, then runs clean at nth 3.
        for (long nth = 1;; ++nth) {
            // The values exist before the fault is armed: only the change itself fails.
            TStr v(c.before);
            // Values are rebuilt on every pass because the change alters v, and a pass must not
            // start from the result of the one before.
            const TStr first(c.first), second(c.second);
            bool fired = false;
            {
                // The inner scope ends the fault before the result is read and compared, so fired
                // has to be copied out while the fault still exists.
                const AllocationFault fault(nth);
                c.change(v, first, second);
                fired = fault.fired();
            }
            const std::string now = bytesOf(v);
            if (!fired) {
                EXPECT_EQ(now, c.after) << c.name;
                // A clean run at nth 1 means that no allocation was there to fail, so the case
                // would have tested nothing.
                EXPECT_GT(nth, 1) << c.name << " allocates nothing";
                break;
            }
            // Both texts are accepted because a change may survive a failed allocation. For "+=
            // itself" that means "ab" or "abab"; "aba" would be reported.
            EXPECT_TRUE(now == c.before || now == c.after)
                << c.name << ", allocation " << nth << " failing: " << now;
        }
    }
}

TEST_F(TStrFaults, NewValuesAreWholeOrWithoutText)
{
    ASSERT_TRUE(allocationsReachTheFaultHook([] { TStr probe("x"); })) << kNoFaultInjection;
    const TStr source("Hello");
    const TStr format("<%1>");
    const TStr appended(", world");
    struct Case {
        const char* name;
        std::function<TStr()> make;
        const char* text;
    };
    const Case cases[] = {
        {"copy", [&] { return TStr(source); }, "Hello"},
        {"mid", [&] { return source.mid(1, 3); }, "ell"},
        {"upper", [&] { return source.upper(); }, "HELLO"},
        {"arg", [&] { return format.arg(source); }, "<Hello>"},
        {"sum", [&] { return source + appended; }, "Hello, world"},
        {"sum with text", [&] { return source + "!"; }, "Hello!"},
        {"sum with code point", [&] { return source + 0xE9ul; }, "Hello\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const int failures = forEachAllocationFailure([&](const AllocationFault&) {
            // The value is built inside the callback, so every run makes it anew under that run's
            // fault.
            const TStr made = c.make();
            // An empty value that is not null fails here too, since every expected text has
            // characters.
            EXPECT_TRUE(made.isNull() || bytesOf(made) == c.text)
                << c.name << ": " << bytesOf(made);
        });
        EXPECT_GT(failures, 0) << c.name;
    }
}

TEST_F(TStrFaults, HandedOutTextIsNullOrWhole)
{
    ASSERT_TRUE(allocationsReachTheFaultHook([] { TStr probe("x"); })) << kNoFaultInjection;
    const TStr v("A\xC3\xA9");
    struct Form {
        long encoding;
        // The text has two characters, so three units with the terminator: 3 bytes in ASCII, 12 in
        // UTF-32. UTF-8 needs 4, as the second character takes two bytes. STR_UTF16 counts one
        // two-byte unit more than the BE and LE forms.
        size_t bytes;  // of the converted text and its terminator
    };
    const Form forms[] = {{STR_ASCII, 3}, {STR_UTF8, 4}, {STR_UTF16, 8},
                          {STR_UTF16BE, 6}, {STR_UTF16LE, 6}, {STR_UTF32, 12}};
    for (const Form& f : forms) {
        const TStr reference(v);
        // The length is passed explicitly because the wide forms contain zero bytes, at which a
        // plain C string copy would stop.
        const std::string whole(static_cast<const char*>(reference.asEncoding(f.encoding)),
                                f.bytes);
        const int failures = forEachAllocationFailure([&](const AllocationFault&) {
            // A form kept from an earlier run could be handed out again without allocating,
            // leaving nothing to fail.
            v.clearCachedEncoding();
            const void* text = v.asEncoding(f.encoding);
            if (text != nullptr) {
                EXPECT_EQ(std::string(static_cast<const char*>(text), f.bytes), whole)
                    << "encoding " << f.encoding;
            }
        });
        EXPECT_GT(failures, 0) << "encoding " << f.encoding;
    }
    v.clearCachedEncoding();
}
