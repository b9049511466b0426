// test_reread_faults.cpp - a failure of the system while a save re-reads its file (looking
// at it, opening it, reading it) fails the save with its errno, and the file stays byte for
// byte as it was: an error is never taken for a missing file.  A failure while a file is
// written in place leaves the journal with the whole new content.  The failures are
// injected by a preloaded shim into a helper program that saves.
#include "semaphore_name.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <unistd.h>

using veskutil_test::Pipe;
using veskutil_test::readFile;
using veskutil_test::SemaphoreName;
using veskutil_test::TempDir;
using veskutil_test::writeFile;

namespace {

// A settings file of 100 values.
std::string hundredValues()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<VeskSettings>\n    <Section Name=\"S\">\n";
    for (int n = 0; n < 100; ++n)
        text +=
            "        <Data Key=\"k" + std::to_string(n) + "\">" + std::to_string(n) + "</Data>\n";
    return text + "    </Section>\n</VeskSettings>\n";
}

struct SaveRun {
    int status;         // the helper's exit status
    std::string error;  // the errno it printed
};

// Runs the helper on file with the shim preloaded and fault armed before its save.
SaveRun saveWithFault(const std::string& file, const std::string& fault)
{
    Pipe out;
    const pid_t pid = veskutil_test::startChild([&] {
        ::dup2(out.fds[1], 1);
        ::setenv("LD_PRELOAD", REREAD_FAULT_SHIM, 1);
        // The sanitizers' run time need not come first in the list of loaded libraries.
        const char* options = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS",
                 (std::string(options ? options : "") + ":verify_asan_link_order=0").c_str(), 1);
        ::execl(SETTINGS_REREAD, SETTINGS_REREAD, file.c_str(), fault.c_str(), nullptr);
        return 127;
    });
    out.closeWrite();
    std::string error = out.readAll();
    const int status = veskutil_test::waitForExit(pid);
    if (!error.empty() && error.back() == '\n')
        error.pop_back();
    return {status, error};
}

// A settings file of 100 values in a folder of its own, whose semaphore goes with the test.
class FaultedSave : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeFile(file, before)); }

    // Runs the helper on the file with the call of that kind on it failing with error.
    SaveRun saveFailing(const std::string& call, int error) const
    {
        return saveWithFault(file, call + ":" + std::to_string(error) + ":" + name);
    }

    TempDir dir;
    const std::string name = "settings-" + veskutil_test::uniqueSuffix() + ".xml";
    const SemaphoreName semaphore = SemaphoreName::adopt("/" + std::to_string(::getuid()) + name);
    const std::string file = dir.file(name);
    const std::string before = hundredValues();
};

struct FaultCase {
    const char* call;
    int error;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.call << " " << c.error;
}

class RereadFault : public FaultedSave, public testing::WithParamInterface<FaultCase> {};

TEST_P(RereadFault, FailsTheSaveAndLeavesTheFile)
{
    const SaveRun run = saveFailing(GetParam().call, GetParam().error);
    EXPECT_EQ(run.status, 0) << "1: the save reported success";
    EXPECT_EQ(run.error, std::to_string(GetParam().error));
    EXPECT_TRUE(readFile(file) == before) << "the file changed";
}

INSTANTIATE_TEST_SUITE_P(Faults, RereadFault,
                         testing::Values(FaultCase{"fstat", EIO}, FaultCase{"fstat", ENOMEM},
                                         FaultCase{"fstat", EACCES}, FaultCase{"fstat", ESTALE},
                                         FaultCase{"openat", EIO}, FaultCase{"openat", EACCES},
                                         FaultCase{"openat", ESTALE}, FaultCase{"read", EIO},
                                         FaultCase{"read", ENOMEM}));

using RereadShim = FaultedSave;

// The shim and the helper themselves: without a fault the save goes through.
TEST_F(RereadShim, WithoutAFaultTheSaveGoesThrough)
{
    EXPECT_EQ(saveWithFault(file, "none").status, 1);
    EXPECT_NE(readFile(file).find("<Data Key=\"new\">value</Data>"), std::string::npos);
}

// The content of the journal beside fileName in folder (".<name>~" and six letters or
// digits); "<none>" when there is none.
std::string journalOf(const std::string& folder, const std::string& fileName)
{
    for (const std::string& name : veskutil_test::entriesOf(folder)) {
        if (name.size() == fileName.size() + 8 &&
            name.compare(0, fileName.size() + 2, "." + fileName + "~") == 0)
            return readFile(folder + "/" + name);
    }
    return "<none>";
}

using InPlaceFault = FaultedSave;

// A file with a second hard link is written in place; when that write fails, the save
// reports it and the journal holding the complete new content stays beside the file.
TEST_F(InPlaceFault, FailedWriteLeavesTheJournal)
{
    ASSERT_EQ(::link(file.c_str(), dir.file("second.xml").c_str()), 0);
    const SaveRun run = saveFailing("pwrite", EIO);
    EXPECT_EQ(run.status, 0) << "1: the save reported success";
    EXPECT_EQ(run.error, std::to_string(EIO));
    EXPECT_NE(journalOf(dir.path(), name).find("<Data Key=\"new\">value</Data>"),
              std::string::npos);
    EXPECT_TRUE(readFile(dir.file("second.xml")) == readFile(file));
}

}  // namespace
