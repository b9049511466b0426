// Tests of TProcess with real children (tests/helpers/process_probe).
#include "tprocess.h"

#include "c_process.h"
#include "log_capture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using veskutil_test::Pipe;

namespace {

const TStr kProbe((std::string(VESKUTIL_TEST_HELPER_DIR) + "/process_probe").c_str());

// No text and an empty text both come out as "", so a test that must tell them apart has to ask
// isNull().
std::string textOf(const TStr& s)
{
    const char* utf8 = s.toUtf8();
    return utf8 != nullptr ? utf8 : "";
}

}  // namespace

TEST(TProcessArguments, SplitArgumentStringSeparatesWithCarriageReturns)
{
    // The quotes are dropped and the spaces inside them kept; a carriage return separates the
    // arguments, so they may contain spaces.
    const TStr arguments = TProcess::splitArgumentString(TStr("\"first word\" 'second word'"));
    EXPECT_EQ(textOf(arguments), "first word\rsecond word");
    EXPECT_TRUE(TProcess::splitArgumentString(TStr("  ")).isNull());
}

TEST(TProcessDescriptors, MappingsByNameBeforeAndAfterTheStart)
{
    veskutil_test::LogCapture capture;
    Pipe out;
    TProcess probe(kProbe, TProcess::splitArgumentString(TStr("write 1 logged")));
    EXPECT_EQ(probe.mapDescriptor(out.fds[1], 1, true, TStr("log")), 0);
    EXPECT_EQ(probe.fromDescriptor(TStr("log")), out.fds[1]);
    EXPECT_EQ(probe.toDescriptor(TStr("log")), 1);
    EXPECT_EQ(probe.toDescriptor(TStr("never")), -1);
    probe.execute();
    // execute() has closed this descriptor in the parent, as the mapping's true asked. Marking it
    // keeps the Pipe from closing a number that may already belong to something else.
    out.fds[1] = -1;
    EXPECT_EQ(probe.fromDescriptor(TStr("log")), 0) << "given up by the parent once started";
    char buffer[16] = {};
    // Blocks until the probe has written; 6 is the length of "logged".
    EXPECT_EQ(::read(out.fds[0], buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer), "logged");
    EXPECT_EQ(probe.wait(), PROCESS_EXITED);
}

// Names are stored in their ASCII form and looked up in their UTF-8 form.
TEST(TProcessDescriptors, NamesOutsideAsciiAreNotFoundAgain)
{
    TProcess record(TStr("/bin/true"), TStr());
    record.mapDescriptor(7, 8, false, TStr("caf\xc3\xa9"));
    record.mapDescriptor(9, 10);
    EXPECT_EQ(record.toDescriptor(TStr("caf\xc3\xa9")), -1);
    EXPECT_EQ(record.toDescriptor(TStr("caf?")), 8);
    // The mapping of 9 to 10 was made without a name.
    EXPECT_EQ(record.fromDescriptor(TStr("")), 9) << "an empty name finds the mapping without name";
}

TEST(TProcessCopies, CopiesWatchTheSamePidWithTheirOwnStatus)
{
    veskutil_test::LogCapture capture;
    // Exit code 9 differs from the 0 a fresh copy holds, so the two cannot be confused.
    TProcess child(kProbe, TStr("exit\r9"));
    child.execute();
    const TProcess copy(child);
    EXPECT_EQ(copy.pid(), child.pid());
    EXPECT_EQ(child.wait(), PROCESS_EXITED);
    TProcess second(copy);
    // The process can be collected only once and child has done that; the copy still answers
    // PROCESS_EXITED, but not with code 9.
    EXPECT_EQ(second.wait(), PROCESS_EXITED) << "collected already: its own stored status 0";
    TProcess assigned;
    assigned = child;
    EXPECT_EQ(assigned.pid(), child.pid());
    assigned = assigned;
    EXPECT_EQ(assigned.pid(), child.pid());
    // The pid was collected above, so it no longer names a process.
    EXPECT_EQ(assigned.status(), PROCESS_GONE);
    EXPECT_EQ(TProcess(int(::getpid())).status(), PROCESS_EXISTS);
}

TEST(TProcessWithoutRecord, AnswersWithoutRecordCodes)
{
    TProcess none;
    EXPECT_EQ(none.wait(), PROCESS_NO_RECORD);
    EXPECT_EQ(none.execute(), PROCESS_NO_RECORD);
    EXPECT_EQ(none.status(), PROCESS_NO_RECORD);
    // Without a record pid() gives 0 and the descriptor lookups give -1, not PROCESS_NO_RECORD.
    EXPECT_EQ(none.pid(), 0);
    EXPECT_EQ(none.mapDescriptor(3, 4, false, TStr("x")), PROCESS_NO_RECORD);
    EXPECT_EQ(none.fromDescriptor(TStr("x")), -1);
    EXPECT_EQ(none.toDescriptor(TStr("x")), -1);
    const TProcess copy(none);
    EXPECT_EQ(TProcess(copy).wait(), PROCESS_NO_RECORD) << "a copy of nothing holds nothing";
}
