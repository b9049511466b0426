// Tests of TPath: components, joining, the encoding cache, folder chains and the program's
// folder, on real folders in fresh temporary folders.
#include "tpath.h"

#include "c_str.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using veskutil_test::modeOf;
using veskutil_test::resolvedPath;
using veskutil_test::TempDir;

namespace {

// Reads the record behind the value through handle(), so checking a text neither fills the
// encoding cache nor localises a path. The three cases stay apart in failure messages: no record
// gives "<null record>", a record whose data is null gives "<no text>", and an empty text gives
// "".
std::string textOf(const TStr& s)
{
    const str* record = static_cast<const str*>(s.handle());
    if (record == nullptr)
        return "<null record>";
    return record->data != nullptr ? record->data : "<no text>";
}

// Runs body in a fresh forked process (so appPath starts unremembered there) and returns
// the text it produced.
std::string inFreshProcess(const std::function<std::string()>& body)
{
    // The child's status is known before the parent reads, so the text has to fit into the pipe's
    // buffer; a longer one would block the child's write with nobody reading.
    veskutil_test::Pipe pipe;
    const int status = veskutil_test::runInChild([&]() {
        pipe.closeRead();
        const std::string text = body();
        // The whole text has to go out in this one write, otherwise the child exits with 1. An
        // empty text also succeeds, as 0 == 0.
        return ::write(pipe.fds[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1;
    });
    // Must come before readAll(): a pipe reports its end only once no write end is open, and the
    // parent still holds one.
    pipe.closeWrite();
    const std::string text = pipe.readAll();
    // A failed child never passes on a partial text; the marker makes the caller's comparison fail
    // visibly.
    return veskutil_test::exitStatusOf(status) == 0 ? text : "<child failed>";
}

}  // namespace

// ---- components and joining ---------------------------------------------------------

TEST(TPathComponents, BaseNameFolderAndExtension)
{
    struct Case {
        const char* path;
        const char* baseName;
        const char* dirName;
    };
    // A separator at position 0 does not split: "/usr" is its own base name and has no folder,
    // just like "name". A trailing separator does split, so "/usr/bin/" has an empty base name and
    // the folder "/usr/bin".
    const Case cases[] = {
        {"/usr/bin", "bin", "/usr"},
        {"/usr", "/usr", "<no text>"},
        {"/usr/bin/", "", "/usr/bin"},
        {"name", "name", "<no text>"},
    };
    for (const Case& c : cases) {
        // One object answers all the queries, so a query that cut the path itself would show in
        // the last check of the loop.
        TPath path(c.path);
        EXPECT_EQ(textOf(path.baseName()), c.baseName) << c.path;
        EXPECT_EQ(textOf(path.dirName()), c.dirName) << c.path;
        EXPECT_EQ(textOf(path.dirPath(false)), c.dirName) << c.path;
        EXPECT_EQ(textOf(path), c.path) << "the path itself stays";
    }
    // Only the part behind the last dot counts, "gz" and not "tar.gz". Without a dot the whole
    // name comes back, so a non-empty result does not prove that there is an extension.
    EXPECT_EQ(textOf(TPath("archive.tar.gz").extension()), "gz");
    EXPECT_EQ(textOf(TPath("README").extension()), "README");
}

TEST(TPathComponents, PopShiftAndCdUp)
{
    // The steps build on each other. pop() takes "bin" and leaves "/opt/app"; shift() then takes
    // the empty piece before the leading separator, which turns the absolute path into the
    // relative "opt/app".
    TPath path("/opt/app/bin");
    EXPECT_EQ(textOf(path.pop()), "bin");
    EXPECT_EQ(textOf(path), "/opt/app");
    EXPECT_EQ(textOf(path.shift()), "");
    EXPECT_EQ(textOf(path), "opt/app");
    EXPECT_TRUE(path.cdUp());
    EXPECT_EQ(textOf(path), "opt");
    // The pushed-in front part already ends in a separator, so none is added: "/root/" and "opt"
    // give "/root/opt".
    path.unshift(TStr("/root/"));
    EXPECT_EQ(textOf(path), "/root/opt");
    TPath empty;
    // With nothing left to drop cdUp() still reports success, so its result cannot end a loop that
    // climbs upwards; isEmpty() can.
    EXPECT_TRUE(empty.cdUp());
    EXPECT_TRUE(empty.isEmpty());
}

TEST(TPathJoining, OperatorsJoinWithOneSeparator)
{
    const TPath a("/a");
    EXPECT_EQ(textOf(a + "b"), "/a/b");
    EXPECT_EQ(textOf(a + "/b"), "/a/b");
    EXPECT_EQ(textOf(a + TStr("b")), "/a/b");
    // Only the joint is tidied: the separator at the end of the right side stays.
    EXPECT_EQ(textOf(a + TPath("b/")), "/a/b/");
    EXPECT_EQ(textOf(a), "/a") << "operator+ leaves the left side";
    TPath joined("/x");
    // The in-place forms build on one value: "/x/y", then "/x/y/z", where the given separator
    // serves as the joint, then "/x/y/z/w".
    joined += "y";
    joined += TStr("/z");
    joined += TPath("w");
    EXPECT_EQ(textOf(joined), "/x/y/z/w");
}

// A default path holds a record without text, which takes a pushed component unchanged;
// operator+ works on a copy, which holds an empty text and so gets a leading separator.
TEST(TPathJoining, EmptyPathsDependOnWhetherTheyHoldText)
{
    TPath inPlace;
    inPlace += "b";
    EXPECT_EQ(textOf(inPlace), "b");
    const TPath copied;
    EXPECT_EQ(textOf(copied + "b"), "/b");
}

// A path without record is changed like TPath(): in place a component is taken as it is,
// and operator+ joins it with a leading separator.
TEST(TPathJoining, PathsWithoutRecordJoinLikeADefaultPath)
{
    // Factories instead of finished paths, because the in-place operations change what they get
    // and each combination needs an untouched start.
    const std::pair<const char*, std::function<TPath()>> makers[] = {
        {"default", [] { return TPath(); }},
        {"copy of TStr::null", [] { return TPath(TStr::null); }},
        {"mid past the end", [] { return TPath(TStr("abc").mid(10)); }},
        {"popped empty and again",
         [] {
             TPath path("name");
             path.pop();
             path.pop();
             return path;
         }},
    };
    struct Operation {
        const char* name;
        // Returning by value lets the in-place operations and operator+ share one table; the check
        // reads the returned path, not the one passed in.
        std::function<TPath(TPath&)> apply;
        const char* expected;
    };
    // In place "b" stays "b", while operator+ gives "/b". A component that brings its own
    // separator comes out as "/b" either way, never with two.
    const Operation operations[] = {
        {"+= b", [](TPath& p) { return p += "b"; }, "b"},
        {"+= /b", [](TPath& p) { return p += TStr("/b"); }, "/b"},
        {"push b", [](TPath& p) { return p.push(TStr("b")); }, "b"},
        {"unshift b", [](TPath& p) { return p.unshift(TStr("b")); }, "b"},
        {"+ b", [](TPath& p) { return p + "b"; }, "/b"},
        {"+ /b", [](TPath& p) { return p + TPath("/b"); }, "/b"},
    };
    for (const auto& [made, make] : makers) {
        for (const Operation& operation : operations) {
            TPath path = make();
            EXPECT_EQ(textOf(operation.apply(path)), operation.expected)
                << made << ", " << operation.name;
        }
    }
}

TEST(TPathJoining, SetFileReplacesTheWholeText)
{
    TPath path("/a/x.txt");
    // The result is the length of the new text, 5 for "b.txt" and 0 for an empty one. The folder
    // "/a" is not kept, so a caller who wants it has to join it again.
    EXPECT_EQ(path.setFile(TStr("b.txt")), 5);
    EXPECT_EQ(textOf(path), "b.txt");
    EXPECT_EQ(path.setFile(TStr("")), 0);
    EXPECT_TRUE(path.isEmpty());
}

TEST(TPathComparison, PlainTextComparison)
{
    // Nothing is normalised before comparing: a trailing separator or a "." component makes two
    // paths unequal even where they name the same place.
    EXPECT_TRUE(TPath("/a/") != TPath("/a"));
    EXPECT_TRUE(TPath("a/./b") != "a/b");
    EXPECT_TRUE(TPath("/a") == TStr("/a"));
    EXPECT_TRUE(TPath("/a") == "/a");
    EXPECT_FALSE(TPath("/a") != TPath("/a"));
    // Binding to the reference keeps the temporary path alive to the end of the test, and the
    // comparison then runs on a TStr.
    const TStr& asString = TPath("/q");
    EXPECT_TRUE(asString == TStr("/q")) << "a TPath stands in for a TStr";
}

TEST(TPathAssignment, AssignmentCopiesTextAndKeepsBlocksApart)
{
    TPath first("/one");
    // The call is repeated on one path and made on its copy as well. Were a block shared between
    // paths, destroying both would release it twice.
    first.initPrivate();
    first.initPrivate();
    TPath second(first);
    second.initPrivate();
    TPath third;
    third = first;
    third = TStr("/three");
    EXPECT_EQ(textOf(third), "/three");
    third = "/four";
    EXPECT_EQ(textOf(third), "/four");
    {
        // This copy dies at the closing brace, before second is used again; the assignment below
        // then shows that second kept its text.
        TPath gone(second);
        gone.initPrivate();
    }
    first = second;
    EXPECT_EQ(textOf(first), "/one");
    EXPECT_EQ(static_cast<void*>(first), first.handle());
}

// Adopting takes the record over: the path releases it, the caller does not.
TEST(TPathAssignment, AdoptingConstructorTakesTheRecord)
{
    void* record = str_from_utf8("/adopted");
    TPath path(record);
    // The same pointer, not merely the same text: the record was taken over and not copied.
    EXPECT_EQ(path.handle(), record);
    EXPECT_EQ(textOf(path), "/adopted");
}

// ---- the encoding cache -------------------------------------------------------------

// Every member that changes the text, including those that localise, must show the new
// text in the next conversion.
TEST(TPathCache, ChangingMembersReleaseTheCache)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    // Only the last separator is a backslash. Localising turns it into "/", which names the folder
    // made above, so isDir() can succeed.
    const std::string backslashed = dir.path() + "\\sub";
    struct Case {
        const char* name;
        std::string start;
        std::function<void(TPath&)> change;
        std::string after;
    };
    // The rows from "push" to "=" change the text as their purpose. Those starting from
    // backslashed query or act on the file system and change the text only by localising it.
    // mkdir() fails because the folder exists and remove() because it is a folder, so "sub" is
    // there for every row.
    const std::vector<Case> cases = {
        {"push", "/a", [](TPath& p) { p.push(TStr("b")); }, "/a/b"},
        {"+=", "/a", [](TPath& p) { p += "b"; }, "/a/b"},
        {"unshift", "a", [](TPath& p) { p.unshift(TStr("z")); }, "z/a"},
        {"pop", "/a/b", [](TPath& p) { p.pop(); }, "/a"},
        {"shift", "a/b", [](TPath& p) { p.shift(); }, "b"},
        {"cdUp", "/a/b", [](TPath& p) { p.cdUp(); }, "/a"},
        {"setFile", "/a/b", [](TPath& p) { p.setFile(TStr("c")); }, "c"},
        {"=", "/a", [](TPath& p) { p = "/b"; }, "/b"},
        {"isFile", backslashed, [](TPath& p) { EXPECT_FALSE(p.isFile()); }, dir.file("sub")},
        {"isDir", backslashed, [](TPath& p) { EXPECT_TRUE(p.isDir()); }, dir.file("sub")},
        {"size", backslashed, [](TPath& p) { p.size(); }, dir.file("sub")},
        {"baseName", backslashed, [](TPath& p) { EXPECT_EQ(textOf(p.baseName()), "sub"); }, dir.file("sub")},
        {"extension", backslashed, [](TPath& p) { p.extension(); }, dir.file("sub")},
        {"mkdir", backslashed, [](TPath& p) { EXPECT_FALSE(p.mkdir(0700)); }, dir.file("sub")},
        {"remove", backslashed, [](TPath& p) { EXPECT_EQ(p.remove(), -1); }, dir.file("sub")},
    };
    for (const Case& c : cases) {
        TPath path(c.start.c_str());
        // This conversion fills the cache with the old text. Without it the second conversion
        // would have nothing stale to hand out and the test could not fail.
        EXPECT_EQ(std::string(path.toUtf8()), c.start) << c.name;
        c.change(path);
        EXPECT_EQ(std::string(path.toUtf8()), c.after) << c.name;
    }
}

// exists() works on a copy; isFile() converts this path's own text.
TEST(TPathCache, ExistsLeavesBackslashesWhereIsFileConvertsThem)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("f"), ""));
    const std::string backslashed = dir.path() + "\\f";
    TPath path(backslashed.c_str());
    EXPECT_TRUE(path.exists());
    EXPECT_EQ(textOf(path), backslashed);
    // Has to be asked before isFile(), which rewrites the text to the form with "/" and would let
    // the file be found.
    EXPECT_FALSE(path.isReadable()) << "no localising: the name with a backslash is missing";
    EXPECT_TRUE(path.isFile());
    EXPECT_EQ(textOf(path), dir.file("f"));
    EXPECT_FALSE(TPath().exists());
    EXPECT_FALSE(TPath("").exists());
}

// ---- queries and absolute forms -----------------------------------------------------

TEST(TPathQueries, QueriesOnRealFiles)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("f"), "1234"));
    const TPath file(dir.file("f").c_str());
    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(file.isFile());
    EXPECT_FALSE(file.isDir());
    EXPECT_EQ(file.size(), 4);
    EXPECT_TRUE(file.isReadable());
    EXPECT_TRUE(file.isWritable());
    const TPath missing(dir.file("missing").c_str());
    EXPECT_FALSE(missing.exists());
    // A missing file and an empty one both have size 0, so size() cannot stand in for exists().
    EXPECT_EQ(missing.size(), 0);
    EXPECT_TRUE(missing.isWritable()) << "its folder can be written";
    EXPECT_FALSE(missing.isReadable());
    TPath remover(dir.file("f").c_str());
    EXPECT_EQ(remover.remove(), 0);
    // A different object removed the file, so this answer must come from the file system and not
    // from what the path saw earlier.
    EXPECT_FALSE(file.exists());
}

// With the working folder removed a relative path has no absolute form (no text), so a
// caller never goes on with a path from the root.
TEST(TPathQueries, AbsoluteFormsWithoutWorkingFolderHoldNoText)
{
    const std::string texts = inFreshProcess([] {
        TempDir dir;
        const std::string gone = dir.file("gone");
        // The order matters: the folder must be the child's working folder before it is removed. A
        // failed step is returned as text, because an assertion in the child would not stop the
        // test in the parent.
        if (::mkdir(gone.c_str(), 0700) != 0 || ::chdir(gone.c_str()) != 0 ||
            ::rmdir(gone.c_str()) != 0)
            return std::string("<setup failed>");
        const TPath relative("settings.xml");
        return textOf(relative.absPath()) + " " + textOf(relative.absFilePath(TStr("x"))) + " " +
               textOf(TPath("/etc/settings.xml").absPath());
    });
    EXPECT_EQ(texts, "<no text> <no text> /etc/settings.xml");
}

TEST(TPathQueries, AbsoluteFormsUseTheWorkingFolder)
{
    TempDir dir;
    // The system reports the working folder with symbolic links resolved, so the expected text has
    // to be resolved too.
    const std::string here = resolvedPath(dir.path());
    // An open descriptor leads back to the old folder through fchdir(); the working folder belongs
    // to the whole process and later tests share it.
    const int previous = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    // Neither "a" nor "b" exists and ".." is kept: the absolute form is a plain join, without
    // lookup or simplification. For the same reason dirPath(true) only cuts the last component and
    // ends in "/a/..".
    TPath relative("a/../b");
    EXPECT_EQ(textOf(relative.absFilePath()), here + "/a/../b");
    EXPECT_EQ(textOf(relative.absPath()), here + "/a/../b");
    EXPECT_EQ(textOf(relative.absFilePath(TStr("c"))), here + "/a/../b/c");
    EXPECT_EQ(textOf(relative.dirPath(true)), here + "/a/..");
    EXPECT_EQ(textOf(TPath("/abs/x").absPath()), "/abs/x");
    ASSERT_EQ(::fchdir(previous), 0);
    ::close(previous);
}

// ---- folder chains ------------------------------------------------------------------

TEST(TPathMkpath, CreatesEveryMissingFolderWithTheMode)
{
    TempDir dir;
    // The mask would take bits out of the requested mode, for example 0750 under a mask of 077
    // becomes 0700. It is set back at the end because it applies to the whole process.
    const mode_t previous = ::umask(0);
    TPath chain((dir.path() + "/x/y/z").c_str());
    EXPECT_TRUE(chain.mkpath(0750));
    for (const char* folder : {"/x", "/x/y", "/x/y/z"})
        EXPECT_EQ(modeOf(dir.path() + folder), mode_t(S_IFDIR | 0750)) << folder;
    ::umask(previous);
}

TEST(TPathMkpath, TrailingSeparatorRelativePathsAndExistingPaths)
{
    TempDir dir;
    const int previous = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // The empty component behind the last separator must not make the call fail; "p" and "p/q" are
    // created.
    TPath trailing("p/q/");
    EXPECT_TRUE(trailing.mkpath(0700));
    EXPECT_TRUE(S_ISDIR(modeOf(dir.file("p/q"))));
    TPath relative("r");
    EXPECT_TRUE(relative.mkpath(0700));
    EXPECT_TRUE(S_ISDIR(modeOf(dir.file("r"))));
    // A mode other than the requested 0700, so the check below can tell an untouched folder from
    // one whose mode was set again.
    ASSERT_EQ(::chmod(dir.file("r").c_str(), 0711), 0);
    EXPECT_TRUE(relative.mkpath(0700)) << "an existing path is fine as it is";
    EXPECT_EQ(modeOf(dir.file("r")) & 07777, 0711u);
    ASSERT_EQ(::fchdir(previous), 0);
    ::close(previous);
}

TEST(TPathMkpath, FailsBelowAFileAndForAnEmptyPath)
{
    TempDir dir;
    // A plain file in the middle of the chain: nothing can be created below it, so mkpath() has to
    // report failure.
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("file"), ""));
    TPath below((dir.file("file") + "/a/b").c_str());
    EXPECT_FALSE(below.mkpath(0700));
    EXPECT_FALSE(TPath().mkpath(0700));
    EXPECT_FALSE(TPath("").mkpath(0700));
}

TEST(TPathMkdir, CreatesOnlyTheLastComponent)
{
    TempDir dir;
    TPath folder(dir.file("one").c_str());
    EXPECT_TRUE(folder.mkdir(0700));
    // Unlike mkpath(), which accepts an existing folder, mkdir() reports false for it.
    EXPECT_FALSE(folder.mkdir(0700)) << "exists already";
    TPath chain(dir.file("two/three").c_str());
    EXPECT_FALSE(chain.mkdir(0700));
}

// ---- the program's folder -----------------------------------------------------------

// Each case runs in a fresh process with its own working folder and a file "bin/tool".
TEST(TPathAppPath, WorkedOutFromTheInvocationName)
{
    TempDir dir;
    const std::string app = resolvedPath(dir.path());
    ASSERT_EQ(::mkdir((app + "/bin").c_str(), 0700), 0);
    ASSERT_TRUE(veskutil_test::writeFile(app + "/bin/tool", ""));
    // Must outlive the table, which stores only a pointer into this text.
    const std::string absoluteTool = app + "/bin/tool";
    struct Case {
        const char* name;
        std::string workingFolder;
        const char* invocation;
        std::string expected;
    };
    // "bin/tool" is found below the working folder, so its folder app/bin is the answer. "tool" is
    // not in app itself, so the working folder is the answer. With a null name the result is the
    // folder above the working folder: from app/bin it is app.
    const Case cases[] = {
        {"absolute name", "/", absoluteTool.c_str(), app + "/bin"},
        {"relative name", app, "bin/tool", app + "/bin"},
        {"bare name not here", app, "tool", app},
        {"null name", app + "/bin", nullptr, app},
    };
    for (const Case& c : cases) {
        const std::string result = inFreshProcess([&c]() {
            if (::chdir(c.workingFolder.c_str()) != 0)
                return std::string("<chdir failed>");
            return textOf(TPath::appPath(c.invocation));
        });
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(TPathAppPath, RememberedForTheLifeOfTheProcess)
{
    TempDir dir;
    const std::string app = resolvedPath(dir.path());
    ASSERT_TRUE(veskutil_test::writeFile(app + "/tool", ""));
    const std::string result = inFreshProcess([&app]() {
        if (::chdir(app.c_str()) != 0)
            return std::string("<chdir failed>");
        const std::string first = textOf(TPath::appPath("tool"));
        // Both the working folder and the name differ for the second call, so the same answer can
        // only come from the remembered value, which therefore has to be absolute.
        if (::chdir("/") != 0)
            return std::string("<chdir failed>");
        return first + "|" + textOf(TPath::appPath("/usr/bin/env"));
    });
    EXPECT_EQ(result, app + "|" + app);
}

// A name directly under the root gives an empty value, which the next call works out again.
TEST(TPathAppPath, AnEmptyAnswerIsWorkedOutAgain)
{
    TempDir dir;
    const std::string app = resolvedPath(dir.path());
    ASSERT_TRUE(veskutil_test::writeFile(app + "/tool", ""));
    const std::string result = inFreshProcess([&app]() {
        // "/usr" has no folder part, as in the component table above. Were this empty value
        // remembered, the second call would be empty too.
        const std::string atRoot = TPath::appPath("/usr").isEmpty() ? "empty" : "not empty";
        return atRoot + "|" + textOf(TPath::appPath((app + "/tool").c_str()));
    });
    EXPECT_EQ(result, "empty|" + app);
}

// The working folder is read whole, however long it is.
TEST(TPathAppPath, LongWorkingFoldersAreRememberedWhole)
{
    TempDir dir;
    const std::string result = inFreshProcess([&dir]() {
        std::string deep = resolvedPath(dir.path());
        // Each level adds 201 bytes with its separator and stays below the usual limit of 255 for
        // one name.
        const std::string level(200, 'd');
        if (::chdir(deep.c_str()) != 0)
            return std::string("<chdir failed>");
        // Going down one level at a time keeps the names passed to the system short. From a start
        // of 20 bytes it takes 15 levels to reach 3035; the end is at most 3201, below the usual
        // path limit of 4096.
        while (deep.size() <= 3000) {
            if (::mkdir(level.c_str(), 0700) != 0 || ::chdir(level.c_str()) != 0)
                return std::string("<mkdir failed>");
            deep += "/" + level;
        }
        // No file has this name, so the answer is the working folder itself, which can be compared
        // with the path built here.
        const std::string found = textOf(TPath::appPath("not-here"));
        return found == deep ? std::string("whole") : found;
    });
    EXPECT_EQ(result, "whole");
}
