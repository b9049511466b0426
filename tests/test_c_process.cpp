// Tests of the process family with real children (tests/helpers/process_probe), of
// hookless exit, descriptor closing and daemonizing with real processes, and of the exact
// lines sent to the system log (recorded by LogCapture).
#include "c_process.h"

#include "log_capture.h"
#include "str_records.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <sched.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

using veskutil_test::criticalMessage;
using veskutil_test::LogCapture;
using veskutil_test::Pipe;
using veskutil_test::record;
using veskutil_test::StrRecord;
using veskutil_test::TempDir;
using veskutil_test::Text;
using veskutil_test::textOf;
using veskutil_test::waitForExit;

namespace {

// The build supplies the folder. The tests expect the child's argv[0] to be the last component,
// "process_probe", not this full path.
const std::string kProbe = std::string(VESKUTIL_TEST_HELPER_DIR) + "/process_probe";

// Lets unique_ptr release records through process_uninit, so tests that return early on a failed
// ASSERT do not leak them.
struct ProcessRelease {
    void operator()(process* p) const { process_uninit(p); }
};
using OwnedProcess = std::unique_ptr<process, ProcessRelease>;

// A record starting the probe with the "\r"-separated arguments.
OwnedProcess probe(const std::string& arguments)
{
    // Both text records end with this function; that is allowed because process_init keeps copies
    // of its own.
    StrRecord command = record(kProbe.c_str());
    StrRecord args = record(arguments.c_str());
    return OwnedProcess(process_init(command.get(), args.get()));
}

// Joins words with "\r", the record's argument form.
std::string argumentText(const std::vector<std::string>& words)
{
    // The separator goes in front of each word except while the text is still empty: {"state",
    // "a", "b"} becomes "state\ra\rb".
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : "\r") + word;
    return text;
}

// The zero-terminated entries written by "process_probe argv".
std::vector<std::string> entries(const std::string& output)
{
    // A zero byte ends an entry, so "a\0\0b\0" gives three entries, the middle one empty. This
    // lets the tests see empty arguments and arguments with line breaks.
    std::vector<std::string> result;
    for (size_t start = 0; start < output.size();) {
        const size_t end = output.find('\0', start);
        result.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// The arguments the probe received (argv[0] included) when started with the record's
// argument text; its descriptor 1 is a pipe of the test.
std::vector<std::string> argumentsReceived(const std::string& arguments)
{
    OwnedProcess p = probe(arguments);
    Pipe out;
    // The arguments are the source descriptor, its number in the child, a flag and a name. The
    // probe's standard output thus becomes the write end of the pipe.
    process_map_descriptor(p.get(), out.fds[1], 1, 0, "out");
    process_execute(p.get(), 0, 0);
    out.fds[1] = -1;  // closed by process_execute in the parent
    // The output is read to its end before waiting. The other way round, a child with more output
    // than the pipe holds would block in its write while the parent blocks in the wait.
    const std::vector<std::string> received = entries(out.readAll());
    process_wait(p.get(), 0);
    return received;
}

bool isOpen(int fd)
{
    // F_GETFD has no side effects and fails on a number that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

// Makes every later fork of this process fail with EAGAIN (clone, clone3, fork, vfork).
bool forbidForks()
{
    // The filter first compares the architecture and lets every call through when it is not
    // x86-64, because call numbers differ between architectures. Then the call number is compared
    // four times; the jump distances 4, 3, 2 and 1 all lead from their own line to the last
    // statement, the one that returns EAGAIN. Inserting a line means recounting them.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // An unprivileged process may install a filter only after giving up new privileges. A filter
    // cannot be removed again and is inherited by children, so the tests call this inside
    // runInChild and never in the test process itself.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Concatenation of several messages' log lines.
std::vector<std::string> messages(const std::vector<std::vector<std::string>>& parts)
{
    // Keeps the order of the parts, since the recorded lines are compared as a sequence.
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

// ---- the system log -----------------------------------------------------------------

TEST(ProcessLog, EachMessageOpensWritesAndClosesTheLog)
{
    LogCapture capture;
    msg_debug("hello %d", 42);
    // That err_quit returns is shown by the next message, which would otherwise be absent from the
    // recorded lines.
    err_quit("%s: can't %s", "tool", "go on");  // returns like msg_debug
    msg_debug("%s", "done");
    // The capture records the lines of several processes; selecting by pid leaves those of this
    // one.
    EXPECT_EQ(capture.linesOf(::getpid()),
              messages({criticalMessage("hello 42"), criticalMessage("tool: can't go on"),
                        criticalMessage("done")}));
}

// ---- records and the descriptor map -------------------------------------------------

TEST(ProcessRecord, NewRecordsHoldCopiesAndNoProcess)
{
    StrRecord command = record("/bin/ls");
    OwnedProcess withoutArguments(process_init(command.get(), nullptr));
    ASSERT_NE(withoutArguments, nullptr);
    EXPECT_EQ(textOf(withoutArguments->command), "/bin/ls");
    // Compares pointers, not texts: the record must hold its own copy so that either side can be
    // released first.
    EXPECT_NE(withoutArguments->command, command.get());
    EXPECT_EQ(withoutArguments->arguments, nullptr);
    EXPECT_EQ(process_pid(withoutArguments.get()), 0);
    // The number is stored as given, without a check that such a process exists or can exist.
    OwnedProcess watcher(process_from_pid(-12));
    EXPECT_EQ(process_pid(watcher.get()), -12);
    EXPECT_EQ(watcher->command, nullptr);
    // A null record reads like an unstarted one here, while other functions answer it with
    // PROCESS_NO_RECORD.
    EXPECT_EQ(process_pid(nullptr), 0);
    process_uninit(nullptr);
}

TEST(ProcessDescriptorMap, SamePairKeepsOneEntryWithTheLastFlag)
{
    // A record with no child behind it is enough, as the map is plain data until process_execute
    // uses it.
    OwnedProcess p(process_from_pid(0));
    EXPECT_EQ(process_map_descriptor(p.get(), 3, 1, 0, "first"), 0);
    EXPECT_EQ(process_map_descriptor(p.get(), 4, 2, 0, nullptr), 0);
    // The pair 3 to 1 is already in the map, so its flag becomes 1 and no third entry appears; the
    // new name is ignored.
    EXPECT_EQ(process_map_descriptor(p.get(), 3, 1, 1, "renamed"), 0);
    ASSERT_NE(p->descriptors, nullptr);
    EXPECT_EQ(p->descriptors->flag, 1);
    EXPECT_EQ(std::string(p->descriptors->name), "first") << "the name stays";
    ASSERT_NE(p->descriptors->next, nullptr);
    // Entries keep the order in which they were added, with the new pair 4 to 2 behind the first.
    EXPECT_EQ(p->descriptors->next->from, 4);
    EXPECT_EQ(p->descriptors->next->next, nullptr);
    process_clear_descriptor_map(p.get());
    EXPECT_EQ(p->descriptors, nullptr);
    EXPECT_EQ(process_map_descriptor(nullptr, 3, 1, 0, "x"), PROCESS_NO_RECORD);
}

TEST(ProcessDescriptorMap, NamesCompareInTheirFirstSixteenBytes)
{
    OwnedProcess p(process_from_pid(0));
    process_map_descriptor(p.get(), 5, 6, 0, nullptr);
    process_map_descriptor(p.get(), 7, 8, 0, "twenty-characters-x");
    process_map_descriptor(p.get(), 9, 10, 0, "log");
    // The name field holds sixteen bytes and has no terminating zero when a long name fills it, so
    // the length must be given here.
    EXPECT_EQ(std::string(p->descriptors->next->name, 16), "twenty-character");
    struct Case {
        const char* name;
        int found, from, to;
    };
    // "twenty-characters-y" finds the entry stored as "twenty-characters-x", because the two
    // differ only after byte 16. Shorter names must match completely: "lo" does not find "log". An
    // empty name finds the entry that was mapped with a null name.
    const Case cases[] = {
        {"twenty-character", 1, 7, 8},
        {"twenty-characters-y", 1, 7, 8},
        {"log", 1, 9, 10},
        {"", 1, 5, 6},  // the first entry without a name
        {"lo", 0, -1, -1},
        {"missing", 0, -1, -1},
    };
    for (const Case& c : cases) {
        // Both start at -1 so that a failed lookup can be seen to leave the caller's variable
        // untouched.
        int from = -1;
        int to = -1;
        EXPECT_EQ(process_get_from_descriptor(p.get(), c.name, &from), c.found) << c.name;
        EXPECT_EQ(process_get_to_descriptor(p.get(), c.name, &to), c.found) << c.name;
        EXPECT_EQ(from, c.from) << c.name;
        EXPECT_EQ(to, c.to) << c.name;
    }
}

// ---- splitting command lines --------------------------------------------------------

TEST(ProcessSplitArguments, SpacesTabsAndQuotes)
{
    // A quote opens a quoted argument only at the start of an argument: in a"b c" it is an
    // ordinary character and the space still splits. The matching quote ends the argument at once,
    // so "x"y gives two. Empty quoted arguments disappear, an unclosed quote runs to the end of
    // the line, backslashes escape nothing, and line feeds are not separators.
    const std::pair<std::string, Text> cases[] = {
        {"cp -r \"My Files\" 'b c' d", "cp\r-r\rMy Files\rb c\rd"},
        {"a\"b c\"", "a\"b\rc\""},
        {"\"x\"y", "x\ry"},
        {"\t one\ttwo  ", "one\rtwo"},
        {"\"\" ''", std::nullopt},
        {" \t \t", std::nullopt},
        {"", std::nullopt},
        {"it's \"open quote", "it's\ropen quote"},
        {"'say \"hi\"' \\ back\\slash", "say \"hi\"\r\\\rback\\slash"},
        {"line\nfeed and\rreturn", "line\nfeed\rand\rreturn"},
    };
    for (const auto& [line, expected] : cases) {
        StrRecord given = record(line);
        EXPECT_EQ(veskutil_test::takeText(process_split_arguments(given.get())), expected) << line;
    }
}

// An argument longer than any collecting buffer is kept whole.
TEST(ProcessSplitArguments, LongArgumentsAreKeptWhole)
{
    const std::string word(5000, 'w');
    // The space in the middle shows that quoting still holds after thousands of characters.
    const std::string quoted = "\"" + std::string(3000, 'q') + " " + std::string(3000, 'q') + "\"";
    StrRecord line = record((word + " " + quoted).c_str());
    StrRecord arguments(process_split_arguments(line.get()));
    // The expected text leaves off the two outer quotes, hence the start at 1 and the length less
    // 2.
    EXPECT_EQ(textOf(arguments.get()), word + "\r" + quoted.substr(1, quoted.size() - 2));
}

// ---- starting children --------------------------------------------------------------

TEST(ProcessExecute, ArgumentsArriveExactlyAndEveryStepIsLogged)
{
    LogCapture capture;
    // Quotes mean nothing in this form, where "\r" alone separates: the third argument must arrive
    // with its quotes and the second with its space.
    OwnedProcess p = probe("argv\ra b\r\"q\"");
    Pipe out;
    process_map_descriptor(p.get(), out.fds[1], 1, 0, "out");
    const long started = process_execute(p.get(), 0, 0);
    // process_execute has closed this descriptor in the parent. The Pipe must forget the number,
    // or it would later close whatever has received it since.
    out.fds[1] = -1;
    // The child may or may not have ended by the time process_execute looks, so both answers are
    // right.
    EXPECT_TRUE(started == PROCESS_RUNNING || started == PROCESS_EXITED) << started;
    EXPECT_EQ(entries(out.readAll()), (std::vector<std::string>{"process_probe", "argv", "a b", "\"q\""}));
    EXPECT_EQ(process_wait(p.get(), 0), PROCESS_EXITED);
    EXPECT_EQ(process_exit_code(p.get()), 0);
    const std::string child = std::to_string(p->pid);
    // The child writes these lines itself, after the fork and before the exec, which is why they
    // are found under its pid.
    EXPECT_EQ(capture.linesOf(p->pid),
              messages({criticalMessage(child + " Execing " + kProbe),
                        criticalMessage(child + " with argument: process_probe"),
                        criticalMessage(child + " with argument: argv"),
                        criticalMessage(child + " with argument: a b"),
                        criticalMessage(child + " with argument: \"q\"")}));
}

TEST(ProcessExecute, SplitLinesArriveAsSplit)
{
    // Long enough to show that neither splitting nor starting cuts an argument.
    const std::string longWord(3000, 'x');
    StrRecord line = record(("argv 'two words' \"" + longWord + "\" tab\there").c_str());
    StrRecord arguments(process_split_arguments(line.get()));
    EXPECT_EQ(argumentsReceived(textOf(arguments.get()).value_or("")),
              (std::vector<std::string>{"process_probe", "argv", "two words", longWord, "tab", "here"}));
}

// A carriage return inside an argument of the line stays in it, and starting the record
// splits the argument there.
TEST(ProcessExecute, CarriageReturnsSplitArgumentsWhenStarted)
{
    StrRecord line = record("argv a\rb c");
    StrRecord arguments(process_split_arguments(line.get()));
    // The splitter does not treat the carriage return as a separator, but in its result the
    // character looks the same as one, so "a\rb" can no longer be told from two arguments.
    EXPECT_EQ(textOf(arguments.get()), "argv\ra\rb\rc");
    // Runs of separators count as one: empty arguments are not passed to the program.
    EXPECT_EQ(argumentsReceived("argv\r\r\ra\r\rb"),
              (std::vector<std::string>{"process_probe", "argv", "a", "b"}));
}

TEST(ProcessExecute, AtMost255ArgumentsArePassed)
{
    // There are 300 words, "argv" and w1 to w299. With the limit of 255 the last one passed is
    // words[254], which is w254; it arrives at index 255 because the program name comes first.
    std::vector<std::string> words = {"argv"};
    for (int i = 1; i < 300; ++i)
        words.push_back("w" + std::to_string(i));
    const std::vector<std::string> received = argumentsReceived(argumentText(words));
    ASSERT_EQ(received.size(), 256u) << "the program name and 255 arguments";
    EXPECT_EQ(received[1], "argv");
    EXPECT_EQ(received[255], "w254");
}

TEST(ProcessExecute, MappedDescriptorsArriveUnderTheirNewNumbers)
{
    Pipe first;
    Pipe second;
    OwnedProcess p = probe("write\r40\rhello\r41\rworld");
    process_map_descriptor(p.get(), first.fds[1], 40, 0, "first");
    process_map_descriptor(p.get(), second.fds[1], 41, 1, "second");
    // Remembered because the Pipe's own copy is overwritten below.
    const int firstSource = first.fds[1];
    process_execute(p.get(), 0, 0);
    EXPECT_FALSE(isOpen(firstSource)) << "the parent gives its end up";
    first.fds[1] = -1;
    second.fds[1] = -1;
    int from = -1;
    EXPECT_EQ(process_get_from_descriptor(p.get(), "first", &from), 1);
    // After the start the entry is still in the map under its name, but its source reads 0, since
    // the parent no longer has that descriptor. The target number is kept.
    EXPECT_EQ(from, 0);
    int to = -1;
    EXPECT_EQ(process_get_to_descriptor(p.get(), "second", &to), 1);
    EXPECT_EQ(to, 41);
    // readAll needs the end of the file, which comes once no process holds a write end; this
    // depends on the parent having closed its own.
    EXPECT_EQ(first.readAll(), "hello");
    EXPECT_EQ(second.readAll(), "world");
    EXPECT_EQ(process_wait(p.get(), 0), PROCESS_EXITED);
    EXPECT_EQ(process_exit_code(p.get()), 0);
}

TEST(ProcessExecute, BareNamesAreLookedUpOnTheSearchPath)
{
    // PATH is replaced, not extended, so the probe is the program found under this name. The
    // change applies to the whole process.
    ASSERT_EQ(::setenv("PATH", VESKUTIL_TEST_HELPER_DIR, 1), 0);
    StrRecord command = record("process_probe");
    StrRecord arguments = record("exit\r3");
    OwnedProcess p(process_init(command.get(), arguments.get()));
    process_execute(p.get(), 0, 0);
    EXPECT_EQ(process_wait(p.get(), 0), PROCESS_EXITED);
    EXPECT_EQ(process_exit_code(p.get()), 3);
}

// ---- waiting and status codes -------------------------------------------------------

TEST(ProcessWait, ExitCodesOfNormalEnds)
{
    // 255 is the largest value an exit status can carry in its eight bits.
    for (int code : {0, 7, 255}) {
        OwnedProcess p = probe("exit\r" + std::to_string(code));
        process_execute(p.get(), 0, 0);
        EXPECT_EQ(process_wait(p.get(), 0), PROCESS_EXITED) << code;
        // The child has already been collected by the wait, so the code can only come from the
        // status kept in the record.
        EXPECT_EQ(process_exit_code(p.get()), code) << "read again from the stored status";
    }
}

TEST(ProcessWait, AProgramThatCannotBeExecutedEndsWith255)
{
    LogCapture capture;
    // One command is a path and the other a bare name, so both the direct start and the search
    // along PATH are made to fail.
    for (const char* command : {"/nonexistent/program", "veskutil-test-no-such-program"}) {
        StrRecord name = record(command);
        OwnedProcess p(process_init(name.get(), nullptr));
        // The fork itself works, so starting reports no error; the failure shows up only in how
        // the child ends.
        const long started = process_execute(p.get(), 0, 0);
        EXPECT_TRUE(started == PROCESS_RUNNING || started == PROCESS_EXITED) << started;
        EXPECT_EQ(process_wait(p.get(), 0), PROCESS_EXITED) << command;
        // The result -1 cut to the eight bits of an exit status is 255. A program that ends with
        // 255 by itself looks the same.
        EXPECT_EQ(process_exit_code(p.get()), 255) << command;
        const std::vector<std::string> lines = capture.linesOf(p->pid);
        // One message takes three recorded lines. The check also keeps end() - 3 below within the
        // vector.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
                  criticalMessage("!!!! exec failed with result: -1"));
    }
}

TEST(ProcessWait, RecordsWithoutProcess)
{
    StrRecord command = record(kProbe.c_str());
    OwnedProcess unstarted(process_init(command.get(), nullptr));
    // A record that was never started and a null record are told apart by their codes.
    EXPECT_EQ(process_wait(unstarted.get(), 0), PROCESS_NOT_STARTED);
    EXPECT_EQ(process_wait(nullptr, 0), PROCESS_NO_RECORD);
    EXPECT_EQ(process_execute(nullptr, 0, 0), PROCESS_NO_RECORD);
    EXPECT_EQ(process_exit_code(nullptr), PROCESS_NO_RECORD);
    EXPECT_EQ(process_status(nullptr), PROCESS_NO_RECORD);
}

// A child that has ended exists until it is collected.
TEST(ProcessStatus, ExistsUntilCollected)
{
    Pipe input;
    // The probe stays alive until its standard input ends, so the test decides through the pipe
    // when the child may finish.
    OwnedProcess p = probe("block");
    process_map_descriptor(p.get(), input.fds[0], 0, 0, "in");
    EXPECT_EQ(process_execute(p.get(), 0, 0), PROCESS_RUNNING);
    input.fds[0] = -1;
    EXPECT_EQ(process_status(p.get()), PROCESS_EXISTS);
    // With WNOHANG the call returns at once, whereas 0 would block until the child ends.
    EXPECT_EQ(process_wait(p.get(), WNOHANG), PROCESS_RUNNING);
    // The stored status is still 0 and reads as exit code 0, so the code means something only
    // after a wait has returned PROCESS_EXITED.
    EXPECT_EQ(process_exit_code(p.get()), 0) << "still running";
    input.closeWrite();
    siginfo_t info = {};
    // WNOWAIT blocks until the child has ended but leaves it uncollected. That makes the state
    // between ending and collection certain, without sleeping or polling.
    ASSERT_EQ(::waitid(P_PID, id_t(p->pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(process_status(p.get()), PROCESS_EXISTS) << "ended, not collected";
    EXPECT_EQ(process_wait(p.get(), 0), PROCESS_EXITED);
    EXPECT_EQ(process_status(p.get()), PROCESS_GONE);
}

TEST(ProcessStatus, NegativeIdsAndOtherOwners)
{
    // To kill() a negative number names a process group; here it must simply count as no process.
    OwnedProcess negative(process_from_pid(-4));
    EXPECT_EQ(process_status(negative.get()), PROCESS_GONE);
    // Process 1 usually belongs to another user, and lacking the right to signal a process must
    // not be read as its absence.
    OwnedProcess init(process_from_pid(1));
    EXPECT_EQ(process_status(init.get()), PROCESS_EXISTS) << "there, whoever owns it";
    OwnedProcess ownGroup(process_from_pid(0));
    EXPECT_EQ(process_status(ownGroup.get()), PROCESS_EXISTS);
}

TEST(ProcessWait, SignalledAndStoppedChildren)
{
    Pipe input;
    OwnedProcess p = probe("block");
    process_map_descriptor(p.get(), input.fds[0], 0, 0, nullptr);
    process_execute(p.get(), 0, 0);
    input.fds[0] = -1;
    ASSERT_EQ(::kill(p->pid, SIGSTOP), 0);
    // With option 2 the wait also returns for a child that has merely stopped, which WIFSTOPPED
    // confirms from the stored status. A stopped child is still reported as running.
    EXPECT_EQ(process_wait(p.get(), 2), PROCESS_RUNNING);
    EXPECT_TRUE(WIFSTOPPED(p->status));
    ASSERT_EQ(::kill(p->pid, SIGKILL), 0);
    // This wait does collect the child, yet the answer is PROCESS_RUNNING, because PROCESS_EXITED
    // is given for normal ends. To recognise a death by signal a caller has to look at the status,
    // as the next line does; the exit code reads 0.
    EXPECT_EQ(process_wait(p.get(), 0), PROCESS_RUNNING);
    EXPECT_TRUE(WIFSIGNALED(p->status));
    EXPECT_EQ(process_exit_code(p.get()), 0);
}

namespace {

// Global because a signal handler receives nothing but the signal number.
int gInputToClose = -1;

// Ends the probe's input from within the handler; close is among the calls a signal handler may
// make.
void closeInput(int)
{
    ::close(gInputToClose);
}

// The scheduler state of a process: 'S' while it sleeps, for instance in a blocking wait.
char schedulerState(pid_t pid)
{
    const std::string stat = veskutil_test::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain spaces and ")", so the last
    // ")" is searched. In "12 (a) b) S 1" the state follows two characters after it. An unreadable
    // or short file gives '?'.
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

}  // namespace

// A signal that interrupts a blocking wait is no news about the child: the wait goes on
// and reports the child's real end.  The signal's handler is what lets the child end.
TEST(ProcessWait, BlockingWaitsResumeAfterSignals)
{
    Pipe input;
    OwnedProcess p = probe("block\r7");
    process_map_descriptor(p.get(), input.fds[0], 0, 0, nullptr);
    ASSERT_EQ(process_execute(p.get(), 0, 0), PROCESS_RUNNING);
    input.fds[0] = -1;
    // The write end passes from the Pipe to the handler, so that it is closed once and at the
    // moment the signal arrives.
    gInputToClose = input.fds[1];
    input.fds[1] = -1;
    struct sigaction action = {};
    action.sa_handler = closeInput;  // no SA_RESTART: the wait is interrupted
    ASSERT_EQ(::sigaction(SIGALRM, &action, nullptr), 0);
    // Taken before the fork, since getpid would name the signaller in the child.
    const pid_t waiter = ::getpid();
    const pid_t signaller = ::fork();
    ASSERT_GE(signaller, 0);
    // The signaller first gives up its inherited copy of the write end, because the probe sees the
    // end of its input only when no copy is left open.
    if (signaller == 0) {
        ::close(gInputToClose);
        // The signal must arrive while the test process is blocked in the wait; sent earlier, it
        // would be handled before the wait and interrupt nothing. Sleeping is the sign that the
        // wait has begun.
        while (schedulerState(waiter) != 'S')
            ::sched_yield();
        ::kill(waiter, SIGALRM);
        ::_exit(0);
    }
    EXPECT_EQ(process_wait(p.get(), 0), PROCESS_EXITED);
    // The probe could end only after the handler had closed its input, so reading its real code 7
    // proves that the wait went on after the interruption.
    EXPECT_EQ(process_exit_code(p.get()), 7);
    // The signaller is a second child of the test and is collected separately.
    EXPECT_EQ(waitForExit(signaller), 0);
}

// Without a wait status of its own, a record judges by its stored status 0: a normal end.
TEST(ProcessWait, ARecordNeverWaitedForReadsAsANormalEnd)
{
    // The parent of the test process is not its child, so the system refuses to wait for it and no
    // status is ever stored.
    OwnedProcess foreign(process_from_pid(int(::getppid())));
    EXPECT_EQ(process_wait(foreign.get(), 0), PROCESS_EXITED);
    EXPECT_EQ(process_exit_code(foreign.get()), 0);
}

// When fork fails there is no child: the record stays unstarted and the caller keeps its
// descriptors and the map.
TEST(ProcessExecute, AFailedForkIsReportedAndChangesNothing)
{
    LogCapture capture;
    Pipe out;
    OwnedProcess p = probe("argv");
    process_map_descriptor(p.get(), out.fds[1], 1, 0, "out");
    const int source = out.fds[1];
    // The fork ban is permanent, so it is set up in a child that is thrown away. The numbers 10 to
    // 13 tell which step went wrong, as the exit status is what the parent gets to see.
    const int status = veskutil_test::runInChild([&]() {
        if (!forbidForks())
            return 10;
        if (process_execute(p.get(), 0, 0) != PROCESS_FORK_FAILED)
            return 11;
        int from = -1;
        // After a successful start the source would read 0; here it must still be the original
        // number.
        if (p->pid != 0 || process_get_from_descriptor(p.get(), "out", &from) != 1 || from != source)
            return 12;
        if (!isOpen(source) || process_wait(p.get(), 0) != PROCESS_NOT_STARTED)
            return 13;
        return 0;
    });
    ASSERT_EQ(veskutil_test::exitStatusOf(status), 0);
    const std::vector<std::string> lines = capture.lines();
    // The failed fork yields a single message of three lines, and the middle one, at index 1,
    // carries the text.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(" vsyslog 2 "), std::string::npos);
    EXPECT_NE(lines[1].find(" fork failed: Resource temporarily unavailable"), std::string::npos) << lines[1];
}

// ---- hookless exit and closing descriptors ------------------------------------------

namespace {

// Global because exit handlers take no arguments.
int gHookPipe = -1;

// Leaves a trace in the pipe if it runs; a short write aborts, so the trace cannot be lost
// unnoticed.
void exitHandler()
{
    if (::write(gHookPipe, "hook", 4) != 4)
        std::abort();
}

}  // namespace

TEST(ProcessExitNoHooks, SkipsExitHandlersAndUnflushedOutput)
{
    LogCapture capture;
    for (int success : {1, 0}) {
        Pipe hooks;
        Pipe output;
        // Everything is set up inside the child, so the handler is not registered in the test
        // process and its standard output is not redirected.
        const int status = veskutil_test::runInChild([&]() {
            gHookPipe = hooks.fds[1];
            std::atexit(exitHandler);
            ::dup2(output.fds[1], 1);
            // Full buffering keeps the text in the stream's buffer, where an ordinary exit would
            // flush it into the pipe.
            std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
            std::fputs("unflushed", stdout);
            exit_no_hooks(success);
            // Reached only if exit_no_hooks returned; the status 99 would then fail the check
            // below.
            return 99;
        });
        // The parent's own write ends must be closed, or the reads below would wait for an end
        // that never comes.
        hooks.closeWrite();
        output.closeWrite();
        // The argument is a truth value, not a status: 1 ends with 0 and 0 ends with 1.
        EXPECT_EQ(veskutil_test::exitStatusOf(status), success ? 0 : 1) << success;
        EXPECT_EQ(hooks.readAll(), "") << "no exit handler ran";
        EXPECT_EQ(output.readAll(), "") << "buffered output was not flushed";
    }
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 6u);
    // Two messages of three lines each put their texts at indexes 1 and 4. The part up to the
    // first space is the pid, which differs on each run. The spelling of the message is compared
    // letter for letter.
    EXPECT_EQ(lines[1].substr(lines[1].find(' ') + 1), "vsyslog 2 exiting and supressing hooks: 1");
    EXPECT_EQ(lines[4].substr(lines[4].find(' ') + 1), "vsyslog 2 exiting and supressing hooks: 0");
}

// Descriptors up to the hard limit are closed; one opened above it before the limit was
// lowered survives.
TEST(ProcessCloseDescriptors, ClosesUpToTheHardLimit)
{
    const int status = veskutil_test::runInChild([]() {
        // The two copies lie on either side of the limit of 64 set below; they are made first, as
        // 100 could not be opened afterwards.
        if (::dup2(2, 50) != 50 || ::dup2(2, 100) != 100)
            return 10;
        // A limit of 64 allows the numbers 0 to 63. Lowering it does not close descriptors that
        // are already open.
        const struct rlimit limit = {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 11;
        close_file_descriptors();
        for (int fd : {0, 1, 2, 50, 63}) {
            // The code shows which descriptor stayed open: 0, 1 and 2 give 20 to 22, 50 gives 30
            // and 63 gives 23.
            if (isOpen(fd))
                return 20 + fd % 20;
        }
        return isOpen(100) ? 0 : 12;
    });
    EXPECT_EQ(veskutil_test::exitStatusOf(status), 0);
}

// ---- daemons ------------------------------------------------------------------------

namespace {

// Watches a daemon made by a test.  The test process becomes a child subreaper, so the
// session leader, orphaned when the caller's process ends, is reparented to it and can be
// collected.  The daemon ("process_probe state") writes its report into one FIFO and stays
// until the test has opened and closed the other.
class DaemonWatch {
public:
    // The subreaper setting and both FIFOs must be in place before a daemon is started. ASSERT
    // macros cannot be used in a constructor, so a failure aborts.
    DaemonWatch()
    {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::mkfifo(reportPath().c_str(), 0600) != 0 ||
            ::mkfifo(releasePath().c_str(), 0600) != 0)
            std::abort();
    }
    std::string reportPath() const { return mDir.file("report"); }
    std::string releasePath() const { return mDir.file("release"); }

    // The daemon's "key=value" lines; blocks until it has written them.
    std::map<std::string, std::string> readReport() const
    {
        std::map<std::string, std::string> report;
        // Opening a FIFO for reading waits for a writer, and reading goes on until the writer
        // closes it, so the call returns with the complete report.
        std::string text = veskutil_test::readFile(reportPath());
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            const size_t equals = line.find('=');
            report[line.substr(0, equals)] = line.substr(equals + 1);
            // A last line without a line feed ends the loop too: "pid=12\nsid=9" gives both
            // entries.
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return report;
    }

    // Lets the daemon end.
    void releaseDaemon() const
    {
        // This open waits until the daemon has opened its side for reading. Closing the descriptor
        // then gives the daemon the end of the file it is waiting for.
        const int fd = ::open(releasePath().c_str(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    }

private:
    TempDir mDir;
};

// A child of this process that has not ended yet.
bool stillRunning(pid_t pid)
{
    // A result of 0 means a child that is still alive. For an ended child this call would collect
    // it and return its pid, and a later waitForExit could not find it any more.
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

// This process leads a new session whose controlling terminal is a new pseudo-terminal.
bool takeControllingTerminal()
{
    // setsid is refused to the leader of a process group, so this has to run in a freshly forked
    // child.
    if (::setsid() < 0)
        return false;
    // O_NOCTTY keeps this open from choosing the terminal; the open of the other side below is
    // meant to do that. The master stays open, since closing it would hang up the terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return false;
    const char* name = ::ptsname(master);
    // A session leader without terminal that opens one without O_NOCTTY acquires it.
    return name != nullptr && ::open(name, O_RDWR) >= 0;
}

bool hasControllingTerminal()
{
    // /dev/tty stands for the caller's controlling terminal and cannot be opened without one.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0)
        return false;
    ::close(tty);
    return true;
}

// The pid that wrote the first recorded line.
pid_t firstLogger(const LogCapture& capture)
{
    const std::vector<std::string> lines = capture.lines();
    // Each recorded line begins with the writer's pid and a space, and stoi stops at that space.
    // Without lines the result is -1.
    return lines.empty() ? -1 : pid_t(std::stoi(lines.front()));
}

// The caller's process forks, leaves the rest to its child and ends through exit_no_hooks(0),
// which is why the tests expect exit status 1 from it.
std::vector<std::string> daemonizeLinesOfCaller(pid_t pid)
{
    const std::string id = std::to_string(pid);
    return messages({criticalMessage(id + " DAEMONIZE: setting umask 0"),
                     criticalMessage(id + " DAEMONIZE: session parent exiting"),
                     criticalMessage("exiting and supressing hooks: 0")});
}

// The session leader forks once more and stays until the daemon has ended, then leaves the same
// way with status 1.
std::vector<std::string> daemonizeLinesOfLeader(pid_t pid)
{
    const std::string id = std::to_string(pid);
    return messages({criticalMessage(id + " DAEMONIZE: session new session leader"),
                     criticalMessage(id + " DAEMONIZE: tty disconnect parent exiting"),
                     criticalMessage("exiting and supressing hooks: 0")});
}

// The final openlog has no closing line after it: the log stays open under the daemon's identity,
// so that the program's own messages carry it.
std::vector<std::string> daemonizeLinesOfDaemon(pid_t pid, const std::string& identity)
{
    const std::string id = std::to_string(pid);
    return messages({criticalMessage(id + " DAEMONIZE: tty disconnect child"),
                     criticalMessage(id + " DAEMONIZE: closing file descriptors"),
                     {"openlog " + identity + " 2 24"}});
}

}  // namespace

TEST(ProcessDaemon, ExecuteStartsTheProgramAsADaemon)
{
    for (int leaveClosed : {0, 1}) {
        SCOPED_TRACE(leaveClosed);
        LogCapture capture;
        DaemonWatch watch;
        Pipe mapped;
        OwnedProcess p = probe(argumentText({"state", watch.reportPath(), watch.releasePath()}));
        // Mapped to see what becomes of it: the daemon closes its descriptors before the program
        // starts, so number 5 must be reported closed below.
        process_map_descriptor(p.get(), mapped.fds[1], 5, 0, "five");
        EXPECT_EQ(process_execute(p.get(), 1, leaveClosed), PROCESS_RUNNING);
        mapped.fds[1] = -1;
        // The record holds the pid of the process that called _daemonize, not that of the daemon;
        // that process has already ended.
        const pid_t caller = p->pid;
        EXPECT_EQ(process_status(p.get()), PROCESS_GONE) << "the intermediate child was collected";
        EXPECT_EQ(process_exit_code(p.get()), 1) << "and ended with exit status 1";

        // Blocks until the daemon has reported, so from here on it is known to be running the
        // probe.
        std::map<std::string, std::string> report = watch.readReport();
        const pid_t daemon = std::stoi(report["pid"]);
        const pid_t leader = std::stoi(report["ppid"]);
        // The parent being the session's leader means that the daemon is not, and a process that
        // does not lead its session cannot acquire a controlling terminal by opening one.
        EXPECT_EQ(report["sid"], report["ppid"]) << "the daemon's parent leads its session";
        EXPECT_NE(daemon, leader);
        EXPECT_EQ(report["tty"], "0");
        // The last argument of process_execute chooses between leaving descriptors 0 to 2 closed
        // and opening them on the null device.
        const char* standard = leaveClosed ? "closed" : "null";
        for (const char* fd : {"fd0", "fd1", "fd2"})
            EXPECT_EQ(report[fd], standard) << fd;
        for (int fd = 3; fd < 10; ++fd)
            EXPECT_EQ(report["fd" + std::to_string(fd)], "closed") << "mapped descriptor 5 too: " << fd;
        EXPECT_EQ(report["umask"], "0");
        EXPECT_EQ(report["sighup"], "ignored");
        // Must be asked before the daemon is released, because the leader ends soon after it.
        EXPECT_TRUE(stillRunning(leader)) << "the session leader stays while the daemon runs";

        watch.releaseDaemon();
        // The test can collect the leader because DaemonWatch made this process the one that
        // inherits orphans.
        EXPECT_EQ(waitForExit(leader), 1);
        EXPECT_EQ(capture.linesOf(caller), daemonizeLinesOfCaller(caller));
        EXPECT_EQ(capture.linesOf(leader), daemonizeLinesOfLeader(leader));
        const std::string id = std::to_string(daemon);
        // The daemon first writes its part of the daemonizing steps and then the lines of an
        // ordinary start, all under one pid.
        EXPECT_EQ(capture.linesOf(daemon),
                  messages({daemonizeLinesOfDaemon(daemon, "process_probe"),
                            criticalMessage(id + " Execing " + kProbe),
                            criticalMessage(id + " with argument: process_probe"),
                            criticalMessage(id + " with argument: state"),
                            criticalMessage(id + " with argument: " + watch.reportPath()),
                            criticalMessage(id + " with argument: " + watch.releasePath())}));
    }
}

// The caller runs in a session with a controlling terminal, as a program started from a
// shell does; the terminal's owner stays until the daemon has reported.
TEST(ProcessDaemon, DaemonizeLeavesTheTerminalBehind)
{
    // Opened only to find out whether the machine has pseudo-terminals; the child opens its own.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminals on this machine: " << std::strerror(errno);
    ::close(master);
    LogCapture capture;
    DaemonWatch watch;
    // Nothing is written to this pipe. The terminal's owner reads from it and is let go when the
    // test closes the write end.
    Pipe permit;
    const std::string report = watch.reportPath();
    const std::string release = watch.releasePath();
    const pid_t terminalOwner = ::fork();
    ASSERT_GE(terminalOwner, 0);
    if (terminalOwner == 0) {
        if (!takeControllingTerminal())
            ::_exit(90);
        // One more process is needed, since the session leader made above must outlive the caller
        // of _daemonize. The status 91 would mean that the caller had no terminal to lose.
        const int callerStatus = veskutil_test::runInChild([&]() {
            if (!hasControllingTerminal())
                return 91;
            // Returns in the daemon only; the caller and the session leader end inside it. What
            // follows up to the exec is therefore the daemon's own output.
            _daemonize("vku-daemon", 0);
            ::syslog(LOG_INFO, "daemon says %d", 7);
            // The library opens and closes the log around its message, which drops the daemon's
            // identity. The syslog call after it shows that logging then goes on with default
            // settings.
            msg_debug("%s", "library message");
            ::syslog(LOG_INFO, "%s", "default settings");
            ::execl(kProbe.c_str(), "process_probe", "state", report.c_str(), release.c_str(),
                    static_cast<char*>(nullptr));
            return 92;
        });
        // The owner's inherited copy of the write end has to go, or its read below would wait for
        // itself.
        permit.closeWrite();
        char byte;
        // The read ends with 0 when the test closes the pipe; an interruption by a signal must not
        // be taken for that.
        while (::read(permit.fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(veskutil_test::exitStatusOf(callerStatus));
    }
    permit.closeRead();

    std::map<std::string, std::string> state = watch.readReport();
    const pid_t daemon = std::stoi(state["pid"]);
    // The leader's own parent has ended and the owner of the terminal is no subreaper, so the
    // leader now belongs to the test process.
    const pid_t leader = std::stoi(state["ppid"]);
    EXPECT_EQ(state["tty"], "0") << "no controlling terminal";
    EXPECT_EQ(state["sid"], state["ppid"]);
    for (const char* fd : {"fd0", "fd1", "fd2"})
        EXPECT_EQ(state[fd], "null") << fd;
    for (int fd = 3; fd < 10; ++fd)
        EXPECT_EQ(state["fd" + std::to_string(fd)], "closed") << fd;
    EXPECT_EQ(state["umask"], "0");
    EXPECT_EQ(state["sighup"], "ignored");
    EXPECT_TRUE(stillRunning(leader));

    // Releasing the daemon comes first, as the leader waits for it. The terminal's owner is
    // released last and passes on the exit status of the caller's process.
    watch.releaseDaemon();
    EXPECT_EQ(waitForExit(leader), 1) << "the session leader";
    permit.closeWrite();
    EXPECT_EQ(waitForExit(terminalOwner), 1) << "the caller's process";

    // The caller was forked inside another child, so the test does not know its pid; it is the
    // first process to write to the log.
    const pid_t caller = firstLogger(capture);
    EXPECT_EQ(capture.linesOf(caller), daemonizeLinesOfCaller(caller));
    EXPECT_EQ(capture.linesOf(leader), daemonizeLinesOfLeader(leader));
    // The daemon's own messages go out under its identity until the library's next message
    // closes the log.
    EXPECT_EQ(capture.linesOf(daemon),
              messages({daemonizeLinesOfDaemon(daemon, "vku-daemon"), {"syslog 6 daemon says 7"},
                        criticalMessage("library message"), {"syslog 6 default settings"}}));
}

// A fork that fails is logged and the steps go on in the process at hand, which then is
// the session leader and the daemon itself.
TEST(ProcessDaemon, WithoutForksTheCallerBecomesTheDaemon)
{
    LogCapture capture;
    // The fork ban and the new session apply to this child alone.
    const int status = veskutil_test::runInChild([]() {
        if (!forbidForks())
            return 10;
        _daemonize("vku-alone", 1);
        // Without forks the process itself calls setsid, so its session id equals its pid, unlike
        // an ordinary daemon's.
        const bool leadsSession = ::getsid(0) == ::getpid();
        // The second argument 1 asks for descriptors 0 to 2 to stay closed.
        return leadsSession && !isOpen(0) && !isOpen(1) && !isOpen(2) ? 0 : 11;
    });
    EXPECT_EQ(veskutil_test::exitStatusOf(status), 0) << "returned from _daemonize as the daemon";
    const pid_t self = firstLogger(capture);
    const std::string id = std::to_string(self);
    // Both forks fail, and each time the steps continue under the same pid; none of the messages
    // about an exiting parent may appear.
    EXPECT_EQ(capture.linesOf(self),
              messages({criticalMessage(id + " DAEMONIZE: setting umask 0"),
                        criticalMessage("vku-alone: can't fork"),
                        criticalMessage(id + " DAEMONIZE: session new session leader"),
                        criticalMessage("vku-alone: can't fork"),
                        daemonizeLinesOfDaemon(self, "vku-alone")}));
}

// With SIGCHLD ignored the system reaps the daemon itself, and the session leader's wait
// finds no child left once the daemon has ended: the leader then ends as after the
// daemon's end instead of waiting on.
TEST(ProcessDaemon, ASessionLeaderWithNoChildLeftEnds)
{
    LogCapture capture;
    DaemonWatch watch;
    const std::string report = watch.reportPath();
    const std::string release = watch.releasePath();
    const int callerStatus = veskutil_test::runInChild([&]() {
        // Set before _daemonize, because the processes it forks inherit the ignored signal; the
        // test process keeps its own setting and can still collect children.
        if (::signal(SIGCHLD, SIG_IGN) == SIG_ERR)
            return 90;
        _daemonize("vku-reaped", 0);
        ::execl(kProbe.c_str(), "process_probe", "state", report.c_str(), release.c_str(),
                static_cast<char*>(nullptr));
        return 91;
    });
    EXPECT_EQ(veskutil_test::exitStatusOf(callerStatus), 1) << "the caller's process";
    // The report is read to its end here, which also proves that the daemon is running before the
    // leader is examined.
    const pid_t leader = std::stoi(watch.readReport()["ppid"]);
    EXPECT_TRUE(stillRunning(leader)) << "the session leader stays while the daemon runs";
    watch.releaseDaemon();
    EXPECT_EQ(waitForExit(leader), 1);
    // The log must look like that of an ordinary daemon's leader: a wait that finds no child adds
    // no message.
    EXPECT_EQ(capture.linesOf(leader), daemonizeLinesOfLeader(leader));
}
