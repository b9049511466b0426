// Tests of the veskutil tool: the built binary run as a real child process, the way a script
// runs it (arguments, standard input from a file, exit status, both output streams), and its
// installed manual page and bash completion.
#include "settings_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

using veskutil_test::Pipe;
using veskutil_test::readFile;
using veskutil_test::SettingsFile;
using veskutil_test::startChild;
using veskutil_test::TempDir;
using veskutil_test::uniqueSuffix;
using veskutil_test::waitForExit;
using veskutil_test::writeFile;

namespace {

// The path leads into the build tree, so the tests run the freshly built tool and not one
// installed on the machine.
const char kTool[] = VESKUTIL_BINARY_DIR "/tools/veskutil/veskutil";
// Saved files are expected to begin with exactly this text, line feed included.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Serves as both user and group id, and as the number in the semaphore name that the permission
// test unlinks.
const uid_t kNobody = 65534;

// One run of a program: what it gets besides its arguments.
struct Call {
    std::vector<std::string> args;          // args[0] is the program
    std::string home;                       // HOME, when not empty
    std::string customEnvironment;          // BRIMVALE_VESK_CUSTOM_ENV; unset when empty
    std::string input = "/dev/null";        // the file on standard input
    std::string output;                     // a file as standard output instead of the pipe
    std::string workingFolder;              // the folder to run in, when not empty
    std::string path;                       // PATH, when not empty
    bool asNobody = false;                  // as root: run as the user nobody
};

// The status is the program's exit status, or 126 when the child could not be prepared and 127
// when the program could not be started. The tool's own statuses expected in these tests run from
// 0 to 5, so the two cannot be confused.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// In the child: the environment and descriptors of call; false when one cannot be set up.
bool prepareChild(const Call& call, const Pipe& out, const Pipe& err)
{
    // Both files are opened before the change of folder and of user. Relative names therefore
    // resolve against the test's own folder, and the rights of nobody do not matter for them.
    const int input = ::open(call.input.c_str(), O_RDONLY);
    const int output = call.output.empty() ? out.fds[1] : ::open(call.output.c_str(), O_WRONLY);
    if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(err.fds[1], 2) < 0)
        return false;
    // An empty home or path leaves the inherited variable as it is, unlike the two variables
    // below, which are cleared so that the environment of whoever runs the tests cannot change the
    // results.
    if (!call.home.empty())
        ::setenv("HOME", call.home.c_str(), 1);
    if (!call.path.empty())
        ::setenv("PATH", call.path.c_str(), 1);
    ::unsetenv("BRIMVALE_VESK_THINCLIENT_ENV");
    if (call.customEnvironment.empty())
        ::unsetenv("BRIMVALE_VESK_CUSTOM_ENV");
    else
        ::setenv("BRIMVALE_VESK_CUSTOM_ENV", call.customEnvironment.c_str(), 1);
    if (!call.workingFolder.empty() && ::chdir(call.workingFolder.c_str()) != 0)
        return false;
    // The group has to change first: after setuid the process is no longer root and setgid would
    // be refused. When the tests do not run as root the switch is skipped, and the files' modes
    // already bind the user.
    if (call.asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        return false;
    // Reached with descriptors 0, 1 and 2 in place; they stay open across exec, which is how the
    // program receives them.
    return true;
}

ToolRun runProgram(const Call& call)
{
    Pipe out, err;
    // The body runs in the child, between fork and exec. What it changes in the environment, the
    // folder and the user id does not reach the test process.
    const pid_t pid = startChild([&] {
        if (!prepareChild(call, out, err))
            return 126;
        // The pointers refer to the strings in call.args, which stay in place until exec replaces
        // the process. The cast is needed because execvp takes pointers to non-const char, though
        // it does not modify the text.
        std::vector<char*> argv;
        for (const std::string& a : call.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // execvp returns only on failure. It searches PATH for names without a slash, such as
        // cmake or bash, and uses the PATH that prepareChild has just set.
        return 127;
    });
    // The parent must drop its own write ends. A pipe reports end of file only when no writer is
    // left, so readAll would otherwise wait forever.
    out.closeWrite();
    err.closeWrite();
    // stderr is read after stdout; it stays far below a pipe's capacity in these tests.
    ToolRun result{-1, out.readAll(), err.readAll()};
    // The wait comes after the reading: a child that fills the pipe blocks until someone reads, so
    // waiting for it first could hang on a large output such as the 1 MiB value.
    result.status = waitForExit(pid);
    return result;
}

// The tool with args, HOME set to home when given and the custom environment file
// customEnvironment (none when empty).
ToolRun runTool(const std::vector<std::string>& args, const std::string& home = "",
            const std::string& customEnvironment = "")
{
    Call call;
    call.args.assign(1, kTool);
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.home = home;
    call.customEnvironment = customEnvironment;
    return runProgram(call);
}

// The tool with args and the given file as standard input.
ToolRun runToolWithInput(const std::vector<std::string>& args, const std::string& input)
{
    Call call;
    call.args.assign(1, kTool);
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.input = input;
    return runProgram(call);
}

// True when text is valid UTF-8 to the C library's converter, which refuses overlong forms,
// surrogates and bytes that begin no character.
bool isStrictUtf8(const std::string& text)
{
    // UTF-32LE is named with its byte order, so the converter writes no byte order mark and the
    // size needed stays predictable.
    iconv_t converter = ::iconv_open("UTF-32LE", "UTF-8");
    // Without a converter the answer is false, so a test that expects valid text fails instead of
    // passing unchecked.
    if (converter == iconv_t(-1))
        return false;
    std::string copy = text;
    // Each input byte yields at most one character of four bytes, so the buffer cannot run out.
    // For example, the two bytes of U+00E9 need 4 bytes and get 12.
    std::string converted(4 * text.size() + 4, '\0');
    char* in = &copy[0];
    size_t inLeft = copy.size();
    char* out = &converted[0];
    size_t outLeft = converted.size();
    const size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    // iconv returns -1 for a bad sequence and for one cut off at the end. The text "caf\xe9" fails
    // this way, with its last byte left unread.
    return result != size_t(-1) && inLeft == 0;
}

// The fields, each followed by a NUL byte.
std::string nulTerminated(const std::vector<std::string>& fields)
{
    std::string text;
    for (const std::string& field : fields)
        text += field + '\0';
    return text;
}

// The NUL-terminated fields of text; false when the text does not end with a NUL.
bool splitAtNul(const std::string& text, std::vector<std::string>& fields)
{
    // from is the start of the next field. For "a\0b\0" it moves from 0 to 2 to 4, the size, and
    // the result is true; for "a\0b" it stops at 2 of 3 and the result is false. Two NULs in a row
    // give an empty field, and an empty text gives no fields and true.
    size_t from = 0;
    for (size_t nul; (nul = text.find('\0', from)) != std::string::npos; from = nul + 1)
        fields.push_back(text.substr(from, nul - from));
    return from == text.size();
}

// A settings file of a name private to the test, in a folder the first save creates.
class ToolSettings : public ::testing::Test {
protected:
    // Must stay declared before file, whose initializer uses it; members are initialized in the
    // order of declaration.
    SettingsFile settings{"tool"};
    std::string file = settings.folder() + "/sub/" + settings.fileName();

    // A file beside the settings, holding text.
    std::string inputFile(const std::string& text)
    {
        // The suffix keeps several inputs within one folder apart.
        const std::string path = settings.folder() + "/input-" + uniqueSuffix();
        // EXPECT_TRUE and not ASSERT_TRUE, because the ASSERT macros return without a value and so
        // cannot be used in a function that returns a string.
        EXPECT_TRUE(writeFile(path, text));
        return path;
    }
};

}  // namespace

TEST_F(ToolSettings, SetGetListRemoveRoundTrip)
{
    ASSERT_EQ(runTool({"settings", "set", file, "General", "Language", "de_DE"}).status, 0);
    // The value starts with a dash, which must not make it an option, and holds characters that
    // XML has to escape.
    ASSERT_EQ(runTool({"settings", "set", file, "General", "Theme", "-dark & <light>"}).status, 0);
    ASSERT_EQ(runTool({"settings", "set", file, "Net", "Proxy", "p:8080"}).status, 0);

    ToolRun get = runTool({"settings", "get", file, "General", "Theme"});
    EXPECT_EQ(get.status, 0);
    // get ends the value with one line feed of its own.
    EXPECT_EQ(get.out, "-dark & <light>\n");

    ToolRun list = runTool({"settings", "list", file});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "[General]\nLanguage=de_DE\nTheme=-dark & <light>\n[Net]\nProxy=p:8080\n");

    ToolRun json = runTool({"settings", "list", "--json", file, "Net"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\n  \"Net\": {\"Proxy\": \"p:8080\"}\n}\n");

    EXPECT_EQ(runTool({"settings", "list", "--names", file}).out, "General\nNet\n");
    // With a section given, --names lists its keys in place of the sections, and -z ends each with
    // a NUL instead of a line feed.
    EXPECT_EQ(runTool({"settings", "list", "--names", "-z", file, "General"}).out,
              nulTerminated({"Language", "Theme"}));

    ASSERT_EQ(runTool({"settings", "remove", file, "General", "Theme"}).status, 0);
    // Without a key, remove takes the whole section, so Net must vanish from the list together
    // with its heading.
    ASSERT_EQ(runTool({"settings", "remove", file, "Net"}).status, 0);
    EXPECT_EQ(runTool({"settings", "list", file}).out, "[General]\nLanguage=de_DE\n");
    // rfind with position 0 can match only at the start, so a result of 0 means that the file
    // begins with the declaration.
    EXPECT_EQ(readFile(file).rfind(kDeclaration, 0), 0u);
}

TEST_F(ToolSettings, AbsentKeyFailsSilently)
{
    ASSERT_EQ(runTool({"settings", "set", file, "S", "k", "v"}).status, 0);
    // The file and the section exist and only the key is missing. Status 1 alone reports that,
    // with both streams empty.
    ToolRun get = runTool({"settings", "get", file, "S", "missing"});
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.out, "");
    EXPECT_EQ(get.err, "");
}

TEST_F(ToolSettings, BareNameUsesPerUserFolder)
{
    // HOME is set to the test's own folder, so the bare name must resolve to Vesk/ below it. Both
    // runs need the same HOME to reach the same file.
    const std::string& home = settings.folder();
    const std::string& bare = settings.fileName();
    ASSERT_EQ(runTool({"settings", "set", bare, "S", "k", "v"}, home).status, 0);
    EXPECT_NE(readFile(home + "/Vesk/" + bare).find("<Data Key=\"k\">v</Data>"), std::string::npos);
    EXPECT_EQ(runTool({"settings", "get", bare, "S", "k"}, home).out, "v\n");
}

// Options stand only before the operands: after them, or after "--", "-h" and "--help" are
// text like any other, and a write is never turned into a help page.
TEST_F(ToolSettings, OptionsOnlyInOptionPosition)
{
    // The empty output shows that no help page was printed; the get further down shows that --help
    // was stored as the value.
    ToolRun set = runTool({"settings", "set", file, "S", "k", "--help"});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.out, "");
    ASSERT_EQ(runTool({"settings", "set", "--", file, "S", "-h", "-h"}).status, 0);
    EXPECT_EQ(runTool({"settings", "get", file, "S", "k"}).out, "--help\n");
    EXPECT_EQ(runTool({"settings", "get", "--", file, "S", "-h"}).out, "-h\n");
    // The key -h was written after k and is expected before it, so the list does not follow the
    // order of writing.
    EXPECT_EQ(runTool({"settings", "list", "-z", "--", file}).out,
              nulTerminated({"S", "-h", "-h", "S", "k", "--help"}));

    for (const std::vector<std::string>& help :
         {std::vector<std::string>{"settings", "set", "--help"},
          std::vector<std::string>{"settings", "-h"}, std::vector<std::string>{"help", "settings"}}) {
        ToolRun run = runTool(help);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: veskutil settings get", 0), 0u) << run.out;
    }
    // An option behind the operands is refused with status 2, neither obeyed nor taken as one more
    // operand.
    ToolRun late = runTool({"settings", "list", file, "S", "--json"});
    EXPECT_EQ(late.status, 2);
    EXPECT_NE(late.err.find("options go before the operands"), std::string::npos) << late.err;
}

TEST_F(ToolSettings, FailuresHaveTheirStatusSayWhatToDoAndTouchNothing)
{
    SettingsFile damagedFile("damaged");
    const std::string& damaged = damagedFile.path();
    // The Data element is never closed, so the text is not well-formed XML. It is compared again
    // at the end to show that no command rewrote it.
    const std::string content = "<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Section>";
    ASSERT_TRUE(writeFile(damaged, content));
    const std::string empty = settings.folder() + "/empty.xml";
    ASSERT_TRUE(writeFile(empty, ""));
    // An ordinary file that one case uses as if it were a folder, so that nothing can be created
    // below it.
    const std::string plainFile = settings.folder() + "/plain";
    ASSERT_TRUE(writeFile(plainFile, "not a folder"));
    // The link points to itself, so opening it fails with too many levels of symbolic links.
    const std::string loop = settings.folder() + "/loop.xml";
    ASSERT_EQ(::symlink("loop.xml", loop.c_str()), 0);
    // Expected statuses: 1 for something absent or not supported, 2 for a bad command line, 3 for
    // content that is not a settings file, 4 for a failed read and 5 for a failed write. Many
    // cases with status 2 name the damaged file on purpose: getting 2 and not 3 shows that the
    // arguments are judged before the content of the file.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errorPart;
    } cases[] = {
        {{"settings", "list", settings.folder() + "/none.xml"}, 1, "there is no settings file"},
        {{"settings", "remove", file + "x", "S"}, 1, "there is no settings file"},
        {{"settings", "set", damaged, "S/T", "k", "w"}, 2, "must not contain '/'"},
        {{"settings", "remove", damaged, "S/T"}, 2, "must not contain '/'"},
        {{"settings", "set", damaged, "S", "k"}, 2, "missing the value"},
        {{"settings", "set", "--stdin", damaged, "S", "k", "w"}, 2, "give no VALUE"},
        {{"settings", "set", "--strip-newline", damaged, "S", "k", "w"}, 2, "standard input"},
        {{"settings", "set", damaged, "S", "k", ""}, 2, "must not be empty"},
        {{"settings", "get", damaged, "", "k"}, 2, "must not be empty"},
        {{"settings", "list", "--json", "-z", damaged}, 2, "exclude each other"},
        {{"settings", "frobnicate", damaged}, 2, "unknown action"},
        {{"settings", "list", "--xml", damaged}, 2, "unknown option --xml"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"help", "frobnicate"}, 2, "unknown command"},
        {{"locale"}, 2, "missing the locale name"},
        {{"locale", "--strict", "nl-NL"}, 1, "not a supported locale"},
        {{"settings", "get", damaged, "S", "k"}, 3, "not a readable settings file"},
        {{"settings", "set", damaged, "S", "k", "w"}, 3, "left unchanged"},
        {{"settings", "remove", damaged, "S"}, 3, "repair it or move it away"},
        {{"settings", "list", empty}, 3, "it is empty"},
        {{"settings", "get", settings.folder(), "S", "k"}, 4, "give the path of a settings file"},
        {{"settings", "list", loop}, 4, "symbolic links"},
        {{"settings", "set", plainFile + "/s.xml", "S", "k", "v"}, 5, "a part of the path is a file"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[1] << " " << run.err;
        // Only a part of the message is compared, so its other wording may change, but the part
        // that tells the user what is wrong must stay.
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.args[1];
    }
    EXPECT_EQ(readFile(damaged), content);
    EXPECT_EQ(readFile(plainFile), "not a folder");

    // Opening a folder for reading succeeds and only reading from it fails. The run therefore gets
    // past prepareChild, and the error is one the tool itself has to notice and report with status
    // 4.
    ToolRun unreadableInput =
        runToolWithInput({"settings", "set", file, "S", "k", "-"}, settings.folder());
    EXPECT_EQ(unreadableInput.status, 4);
    EXPECT_NE(unreadableInput.err.find("could not read the value from standard input: Is a "
                                       "directory"), std::string::npos) << unreadableInput.err;
}

// Files and folders the user may not use: as root the tool runs as nobody, so the rights of
// the files decide as they do for a user.
TEST_F(ToolSettings, UnreadableFileAndUnwritableFolderHaveTheirStatus)
{
    // Runs as the user of the test, so the file and its folder exist before their rights are taken
    // away.
    ASSERT_EQ(runTool({"settings", "set", file, "S", "k", "v"}).status, 0);
    const std::string folder = settings.folder() + "/sub";
    // The outer folder must let other users pass. Without this, nobody might be stopped there and
    // the test would not reach the rights of the inner folder.
    ASSERT_EQ(::chmod(settings.folder().c_str(), 0755), 0);
    // The folder can still be listed and entered, but nothing can be created, renamed or deleted
    // in it.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string before = readFile(file);
    Call call;
    call.asNobody = true;
    call.args = {kTool, "settings", "set", file, "S", "k", "w"};
    ToolRun unwritable = runProgram(call);
    EXPECT_EQ(unwritable.status, 5) << unwritable.err;
    EXPECT_NE(unwritable.err.find("Permission denied; check the owner and modes"),
              std::string::npos) << unwritable.err;
    EXPECT_EQ(readFile(file), before);

    // Mode 0 refuses even the owner, so this also holds when the tests run as an ordinary user.
    // Root would ignore it, hence the run as nobody.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    call.args = {kTool, "settings", "get", file, "S", "k"};
    ToolRun unreadable = runProgram(call);
    EXPECT_EQ(unreadable.status, 4) << unreadable.err;
    EXPECT_NE(unreadable.err.find("could not read " + file + ": Permission denied"),
              std::string::npos) << unreadable.err;
    EXPECT_EQ(unreadable.out, "");
    ::chmod(folder.c_str(), 0755);
    // Without root the tool ran under the test's own user id, so there is no such extra semaphore
    // to remove.
    if (::geteuid() == 0)  // the semaphore of the file's mutex under nobody's name
        ::sem_unlink(("/" + std::to_string(kNobody) + settings.fileName()).c_str());
}

// Text other XML readers would reject is refused before anything is written; the message
// names the first bad byte.
TEST_F(ToolSettings, TextXmlCannotHoldIsRefusedAndTheFileUnchanged)
{
    ASSERT_EQ(runTool({"settings", "set", file, "S", "k", "v"}).status, 0);
    const std::string before = readFile(file);
    // The first value is written as two literals because b is a hexadecimal digit and would
    // otherwise join the escape \x01. Offsets count bytes from 0, so the bad byte in "caf\xe9" is
    // at 3. The section name ends in an overlong form of '/', and the key is U+FFFE, which is
    // well-formed UTF-8 but not a character of XML.
    struct Case {
        std::vector<std::string> args;
        std::string where;
    } cases[] = {
        {{"settings", "set", file, "S", "ctl", "a\x01" "b"}, "the value holds text"},
        {{"settings", "set", file, "S", "latin1", "caf\xe9"}, "at byte offset 3 (0xe9)"},
        {{"settings", "set", file, "S", "ctl", "ok\x1f"}, "at byte offset 2 (0x1f)"},
        {{"settings", "set", file, "S\xc0\xaf", "k", "v"}, "the section name holds text"},
        {{"settings", "set", file, "S", "\xef\xbf\xbe", "v"}, "the key holds text"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.where), std::string::npos) << run.err;
    }
    // A NUL cannot be part of a program argument, so this value comes through standard input,
    // which the operand "-" selects. The length 4 is given because a string built from the bare
    // literal would end after "ab".
    ToolRun fromStdin = runToolWithInput({"settings", "set", file, "S", "nul", "-"},
                                     inputFile(std::string("ab\0c", 4)));
    EXPECT_EQ(fromStdin.status, 2);
    EXPECT_NE(fromStdin.err.find("at byte offset 2 (0x00)"), std::string::npos) << fromStdin.err;
    EXPECT_EQ(readFile(file), before);
}

// Values already in a file (written by hand or by older programs) come out of --json as
// valid UTF-8, with U+FFFD for each byte no character of XML covers.
TEST_F(ToolSettings, JsonIsValidUtf8WhateverTheFileHolds)
{
    // The file is written directly, since the tool would refuse to store the first two values: a
    // character reference to U+0001 and a lone byte 0xe9. The third holds a quote, a backslash, a
    // tab and the euro sign.
    ASSERT_TRUE(writeFile(settings.path(),
                          kDeclaration + "<VeskSettings><Section Name=\"S\"><Data Key=\"c\">a&#1;b"
                          "</Data><Data Key=\"l\">caf\xe9</Data><Data Key=\"q\">\"\\\t\xe2\x82\xac"
                          "</Data></Section></VeskSettings>\n"));
    ToolRun json = runTool({"settings", "list", "--json", settings.path()});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(isStrictUtf8(json.out)) << json.out;
    EXPECT_EQ(json.out, "{\n  \"S\": {\"c\": \"a\\u0001b\", \"l\": \"caf\\ufffd\", "
                        "\"q\": \"\\\"\\\\\\t\xe2\x82\xac\"}\n}\n");
    // Plain get does not replace anything: the stray byte comes out as stored, so this output is
    // not valid UTF-8.
    EXPECT_FALSE(isStrictUtf8(runTool({"settings", "get", settings.path(), "S", "l"}).out));
}

TEST(Tool, WriteErrorsOnStandardOutputFail)
{
    SettingsFile settings;
    ASSERT_EQ(runTool({"settings", "set", settings.path(), "S", "k", "v"}).status, 0);
    // Two commands that read a settings file and two that need none, so the check covers help and
    // version output too.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"settings", "get", settings.path(), "S", "k"},
          std::vector<std::string>{"settings", "list", settings.path()},
          std::vector<std::string>{"version"}, std::vector<std::string>{"--help"}}) {
        Call call;
        call.args.assign(1, kTool);
        call.args.insert(call.args.end(), args.begin(), args.end());
        // Every write to this device fails with "No space left on device". Output this short can
        // sit in a buffer until it is flushed, so the tool has to check the flush as well to end
        // with status 5.
        call.output = "/dev/full";
        ToolRun full = runProgram(call);
        EXPECT_EQ(full.status, 5) << args[0];
        EXPECT_NE(full.err.find("could not write the results to standard output: No space left"),
                  std::string::npos) << full.err;
    }
}

// A value of 1 MiB, of every kind of character XML can hold, goes in through standard input
// and comes out byte for byte.
TEST_F(ToolSettings, LargeValueThroughStandardInputRoundTrips)
{
    // Each piece can be damaged in its own way: an XML parser turns a raw CR LF into a single LF,
    // "]]>" may not stand unescaped in XML text, and the last piece is a backslash and an n, which
    // must not turn into a line feed.
    const std::string pieces[] = {"line\n", "tab\t", "cr\r\n", "<&>\"'", "caf\xc3\xa9",
                                  "\xe2\x82\xac", "\xf0\x9f\x98\x80", " = ", "]]>", "\\n"};
    std::string value;
    // The counter behind each piece makes every stretch of the value different, so a block that is
    // lost, doubled or swapped shows up in the comparison. The value begins
    // "line\n0tab\t1cr\r\n2".
    for (size_t i = 0; value.size() < (1u << 20); ++i)
        value += pieces[i % 10] + std::to_string(i);
    // Gives --strip-newline something to remove, and shows that a plain "-" keeps a final line
    // feed.
    value += "\n";
    const std::string input = inputFile(value);
    ToolRun set = runToolWithInput({"settings", "set", file, "Big", "value", "-"}, input);
    ASSERT_EQ(set.status, 0) << set.err;
    // The output ends in two line feeds, the value's own and the one that get adds.
    EXPECT_EQ(runTool({"settings", "get", file, "Big", "value"}).out, value + "\n");

    ASSERT_EQ(runToolWithInput({"settings", "set", "--stdin", "--strip-newline", file, "Big",
                                "stripped"}, input).status, 0);
    std::vector<std::string> fields;
    ASSERT_TRUE(splitAtNul(runTool({"settings", "list", "-z", file}).out, fields));
    // Two entries of section, key and value each. "stripped" is listed before "value", so
    // fields[2] is the stripped text and fields[5] the full one.
    ASSERT_EQ(fields.size(), 6u);
    // Exactly one line feed may go; everything before it must be unchanged.
    EXPECT_EQ(fields[2], value.substr(0, value.size() - 1));
    EXPECT_EQ(fields[5], value);
}

// -z gives every value back exactly; the line form escapes what would break its lines.
TEST_F(ToolSettings, NulSeparatedListParsesBackExactly)
{
    // Each entry holds something that the line form uses as syntax: an equals sign, a line feed, a
    // backslash or a carriage return, in keys, values and a section name.
    const std::map<std::pair<std::string, std::string>, std::string> values = {
        {{"S", "a=b"}, "c=d"},
        {{"S", "multi\nline key"}, "first\nsecond\n"},
        {{"S", "back\\slash"}, "\\n is not a line feed"},
        {{"T\nU", "k"}, "\r\n"},
    };
    for (const auto& entry : values)
        ASSERT_EQ(runTool({"settings", "set", file, entry.first.first, entry.first.second,
                           entry.second}).status, 0);
    std::vector<std::string> fields;
    ASSERT_TRUE(splitAtNul(runTool({"settings", "list", "-z", file}).out, fields));
    // Checked before the loop, which reads three fields at a time and would run past the end of an
    // incomplete entry.
    ASSERT_EQ(fields.size() % 3, 0u);
    std::map<std::pair<std::string, std::string>, std::string> listed;
    for (size_t i = 0; i < fields.size(); i += 3)
        listed[{fields[i], fields[i + 1]}] = fields[i + 2];
    // Equal maps mean that no entry is missing, added or altered, whatever order they were listed
    // in.
    EXPECT_EQ(listed, values);
    // An equals sign is escaped in a key but not in a value: key a=b with value c=d gives
    // a\=b=c=d, where the first bare sign is the separator. Backslashes are doubled, so a stored
    // backslash and n stay distinct from a line feed.
    EXPECT_EQ(runTool({"settings", "list", file}).out,
              "[S]\na\\=b=c=d\nback\\\\slash=\\\\n is not a line feed\n"
              "multi\\nline key=first\\nsecond\\n\n[T\\nU]\nk=\\r\\n\n");
}

// The tool reads through the store: a file with the doubled declaration, which the store
// repairs, lists whole and loses one key to remove.
TEST_F(ToolSettings, DoubledDeclarationIsReadAsTheStoreReadsIt)
{
    ASSERT_TRUE(writeFile(settings.path(),
                          "<?<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<VeskSettings>\n    <Section Name=\"S\">\n"
                          "        <Data Key=\"a\">1</Data>\n        <Data Key=\"b\">2</Data>\n"
                          "        <Data Key=\"c\">3</Data>\n    </Section>\n</VeskSettings>\n"));
    ToolRun list = runTool({"settings", "list", settings.path()});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "[S]\na=1\nb=2\nc=3\n");
    ToolRun remove = runTool({"settings", "remove", settings.path(), "S", "b"});
    EXPECT_EQ(remove.status, 0) << remove.err;
    EXPECT_EQ(runTool({"settings", "list", settings.path()}).out, "[S]\na=1\nc=3\n");
    // remove has saved the file, and the save must leave a single proper declaration at its start.
    EXPECT_EQ(readFile(settings.path()).rfind(kDeclaration, 0), 0u);
}

TEST_F(ToolSettings, LastValueIsNotRemoved)
{
    ASSERT_EQ(runTool({"settings", "set", file, "S", "k", "v"}).status, 0);
    const std::string before = readFile(file);
    // k is the only value in the file. Removing it is refused as a usage error, and the message
    // points to deleting the file instead.
    ToolRun run = runTool({"settings", "remove", file, "S", "k"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("delete the file"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(file), before);
}

// A custom environment file naming an unset variable: the library's message goes to standard
// error, and the tool creates no folder named after the unexpanded text.
TEST(Tool, UnsetVariableInTheCustomEnvironmentCreatesNothing)
{
    TempDir dir;
    TempDir work;
    // The process id makes it unlikely that the environment happens to define the variable.
    const std::string unset = "VESKUTIL_TEST_UNSET_" + std::to_string(::getpid());
    const std::string env = dir.file("env.xml");
    ASSERT_TRUE(writeFile(env, "<?xml version=\"1.0\"?>\n<VESKCUSTOMENV><PLATFORM OS=\"Linux\">"
                               "<KEY ID=\"VESK_USER_SETTINGS_FILE_LOCATION\"><STRING>$" + unset +
                               "/settings</STRING></KEY></PLATFORM></VESKCUSTOMENV>\n"));
    // A bare name needs the per-user folder, which cannot be worked out here. Both writing and
    // reading must then stop with status 2 and ask for a path.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"settings", "set", "app.xml", "S", "k", "v"},
          std::vector<std::string>{"settings", "get", "app.xml", "S", "k"}}) {
        Call call;
        call.args.assign(1, kTool);
        call.args.insert(call.args.end(), args.begin(), args.end());
        call.customEnvironment = env;
        // If the unexpanded text were used as a path it would be a relative one, so a folder made
        // by mistake would appear in this otherwise unused folder, where the last check looks for
        // it.
        call.workingFolder = work.path();
        ToolRun run = runProgram(call);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Environment variable " + unset + " could not be found"),
                  std::string::npos) << run.err;
        EXPECT_NE(run.err.find("give the settings file as a path"), std::string::npos) << run.err;
    }
    // Listing the locations still succeeds. The complaint must appear on standard error alone, so
    // that a script reading the list does not take it for a line of output.
    Call locations;
    locations.args = {kTool, "locations"};
    locations.customEnvironment = env;
    locations.workingFolder = work.path();
    ToolRun listed = runProgram(locations);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.find("could not be found"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("could not be found"), std::string::npos) << listed.err;
    struct stat status;
    // lstat fails when nothing of that name exists, and it would also find a dangling link.
    EXPECT_NE(::lstat((work.path() + "/$" + unset).c_str(), &status), 0) << "folder created";
}

TEST_F(ToolSettings, TwoToolsSavingAtOnceLoseNothing)
{
    // The file exists before the writers start, so they contend over changing it and not over
    // creating it.
    ASSERT_EQ(runTool({"settings", "set", file, "S", "seed", "0"}).status, 0);
    constexpr int kWriters = 2, kKeys = 15;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each writer starts the tool as a new process for every key, so the exclusion has to work
        // between unrelated processes. The exit status is the number of failed saves, at most 15,
        // which fits into a status.
        writers.push_back(startChild([&, w] {
            int failures = 0;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
                failures += runTool({"settings", "set", file, "S", key, "v"}).status != 0;
            }
            return failures;
        }));
    }
    // Both writers must have ended before the list is taken, or keys still to come would count as
    // lost.
    for (pid_t pid : writers)
        EXPECT_EQ(waitForExit(pid), 0);
    // The search text runs up to "=v\n", because a key alone could match the start of another:
    // w0k1 is also the beginning of w0k10.
    const std::string listed = runTool({"settings", "list", file}).out;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_NE(listed.find("w" + std::to_string(w) + "k" + std::to_string(k) + "=v\n"),
                      std::string::npos) << "lost w" << w << "k" << k;
}

TEST(Tool, HelpOnEveryLevel)
{
    for (const char* command : {"settings", "locations", "locale", "version"}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{command, "--help"},
                                                     std::vector<std::string>{"help", command}}) {
            ToolRun run = runTool(args);
            EXPECT_EQ(run.status, 0) << command;
            EXPECT_EQ(run.out.rfind("usage: veskutil " + std::string(command), 0), 0u) << run.out;
        }
    }
    ToolRun top = runTool({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Commands:"), std::string::npos);
    EXPECT_EQ(runTool({"help"}).out, top.out);
    // A call without a command is a usage error with status 2, while asking for help explicitly
    // succeeds.
    EXPECT_EQ(runTool({}).status, 2);
    ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, runTool({"version"}).out);
}

TEST(Tool, LocationsLocaleAndVersion)
{
    // The locale is given as de-de and must appear in the path in its normal form, de_DE. HOME is
    // fixed so that the per-user path is known.
    ToolRun locations = runTool({"locations", "--locale", "de-de"}, "/home/u");
    EXPECT_EQ(locations.status, 0);
    EXPECT_NE(locations.out.find("/opt/Brimvale/Vesk/R36/bin/"), std::string::npos);
    EXPECT_NE(locations.out.find("/var/opt/Brimvale/Vesk/R36/de_DE/"), std::string::npos);
    EXPECT_NE(locations.out.find("/home/u/Vesk/"), std::string::npos);
    EXPECT_NE(locations.out.find("default"), std::string::npos);

    // The value of an option may follow an equals sign or be the next argument, with the same
    // result.
    EXPECT_EQ(runTool({"locations", "--locale=de-de"}, "/home/u").out, locations.out);

    ToolRun json = runTool({"locations", "--json"}, "/home/u");
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("{\"kind\": \"log-file\", \"key\": \"VESK_LOG_FILE_LOCATION\", "
                            "\"path\": \"/var/log/Brimvale/Vesk/R36/\"}"), std::string::npos)
        << json.out;

    // Names are matched without regard to case, and a language name also stands for a locale.
    EXPECT_EQ(runTool({"locale", "DE_de"}).out, "de_DE\n");
    EXPECT_EQ(runTool({"locale", "english"}).out, "en_US\n");
    // The whole text is compared, so a change of the version numbers has to be made here too.
    EXPECT_EQ(runTool({"version"}).out, "libveskutil 36.0.11.0\nmodifier a\nframework 36a\n");
}

TEST(Tool, LocationsFromCustomEnvironmentFile)
{
    TempDir dir;
    const std::string env = dir.file("env.xml");
    // The folder is given without a final slash; the listing below must show it with one.
    ASSERT_TRUE(writeFile(env, "<?xml version=\"1.0\"?>\n<VESKCUSTOMENV><PLATFORM OS=\"Linux\">"
                               "<KEY ID=\"VESK_LOG_FILE_LOCATION\"><STRING>/srv/logs</STRING></KEY>"
                               "</PLATFORM></VESKCUSTOMENV>\n"));
    ToolRun run = runTool({"locations", "--json"}, "", env);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"source\": \"custom environment file\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"path\": \"/srv/logs/\""), std::string::npos) << run.out;
}

// The manual page and the completion as installed with the tool (the Runtime component).
class InstalledTool : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so each has an installation of its own. When the
    // installation fails, the ASSERT ends SetUp and the test body is skipped.
    void SetUp() override
    {
        Call install;
        install.args = {"cmake", "--install", VESKUTIL_BINARY_DIR, "--prefix", prefix.path(),
                        "--component", "Runtime"};
        const ToolRun installed = runProgram(install);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    }

    TempDir prefix;
};

TEST_F(InstalledTool, ManualPageRendersWithoutWarnings)
{
    const std::string page = prefix.path() + "/share/man/man1/veskutil.1";
    Call man;
    // env sets what Call has no field for: the C locale keeps headings and messages in English,
    // and the fixed width keeps line breaks independent of the terminal. With -l, man reads the
    // given file instead of searching for an installed page.
    man.args = {"env", "LC_ALL=C", "MANWIDTH=80", "man", "--warnings", "-l", page};
    ToolRun rendered = runProgram(man);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    // --warnings sends formatting complaints to standard error, so an empty stream means there
    // were none.
    EXPECT_EQ(rendered.err, "");
    EXPECT_NE(rendered.out.find("EXIT STATUS"), std::string::npos) << rendered.out;
    EXPECT_NE(rendered.out.find("--strip-newline"), std::string::npos);
    const std::string version = runTool({"version"}).out;  // "libveskutil <version>\n..."
    // The first line of the version output must appear in the page, which ties the page to the
    // version of the tool it is installed with.
    EXPECT_NE(rendered.out.find(version.substr(0, version.find('\n'))), std::string::npos)
        << rendered.out;
}

TEST_F(InstalledTool, CompletionLoadsAndCompletesSectionNames)
{
    SettingsFile settings;
    ASSERT_EQ(runTool({"settings", "set", settings.path(), "General", "Language", "de"}).status, 0);
    ASSERT_EQ(runTool({"settings", "set", settings.path(), "Network", "Proxy", "p"}).status, 0);
    const std::string script = prefix.path() + "/share/bash-completion/completions/veskutil";
    // The script exits with 9 when the completion cannot be loaded and 8 when it is not
    // registered. show then does the work of an interactive shell: it puts its arguments into
    // COMP_WORDS, points COMP_CWORD at the last one, calls the function and prints each candidate
    // in angle brackets. For "show veskutil se" the index is 1.
    const std::string complete =
        "source '" + script + "' || exit 9; complete -p veskutil || exit 8;"
        " show() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _veskutil;"
        " printf '<%s>' \"${COMPREPLY[@]}\"; echo; };"
        " show veskutil se; show veskutil settings get '" + settings.path() + "' '';"
        " show veskutil settings get '" + settings.path() + "' General '';"
        " show veskutil settings list -";
    Call bash;
    bash.args = {"bash", "--norc", "--noprofile", "-c", complete};
    // The build folder comes first, so a veskutil started by name is the built one. The old PATH
    // must follow, since bash itself is looked up through it.
    bash.path = std::string(VESKUTIL_BINARY_DIR "/tools/veskutil:") + ::getenv("PATH");
    ToolRun completed = runProgram(bash);
    EXPECT_EQ(completed.status, 0) << completed.err;
    EXPECT_EQ(completed.err, "");
    // The first line comes from complete -p, and each further line from one call of show:
    // commands, sections, the keys of General and the options of list.
    EXPECT_EQ(completed.out, "complete -F _veskutil veskutil\n<settings>\n<General><Network>\n"
                             "<Language>\n<--json><-z><--names><--help><-->\n");
}
