// Tests of the path functions: component operations on text, and queries and changes on
// real files, folders and sockets in fresh temporary folders.
#include "c_path.h"

#include "allocation_faults.h"
#include "str_records.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using veskutil_test::modeOf;
using veskutil_test::record;
using veskutil_test::resolvedPath;
using veskutil_test::StrRecord;
using veskutil_test::TempDir;
using veskutil_test::Text;
using veskutil_test::textOf;

namespace {

// Enters a folder for the scope of the object and returns to the previous working folder.
class WorkingFolder {
public:
    // The old folder is opened before the change of folder, because "." names the new one
    // afterwards. A descriptor also keeps leading back when the folder being left has since been
    // removed.
    explicit WorkingFolder(const std::string& folder) : mPrevious(::open(".", O_RDONLY | O_DIRECTORY))
    {
        // The ASSERT macros cannot be used in a constructor, so a failure ends the whole program
        // rather than letting later relative paths resolve in the wrong folder.
        if (mPrevious < 0 || ::chdir(folder.c_str()) != 0)
            std::abort();
    }
    ~WorkingFolder()
    {
        // fchdir goes back through the descriptor, so it does not matter how far the test has
        // moved on in the meantime or whether its current folder still exists.
        if (::fchdir(mPrevious) != 0)
            std::abort();
        ::close(mPrevious);
    }

private:
    // Owned by the object from construction until the destructor has returned through it.
    int mPrevious;
};

// The folder's name with every symbolic link resolved, as the system reports working folders.
void makeSocket(const std::string& path)
{
    // Binding a Unix socket to a path creates a file of type socket there. Closing the descriptor
    // does not remove that file, so the caller is left with a socket on disk and nobody listening
    // on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A failed ASSERT leaves this helper only; the calling test runs on and is marked as failed.
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Strictly smaller, so that at least one zero byte of the cleared address remains behind the
    // path; the copy below writes no terminator.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Permission checks on files go by the effective user, and root passes them whatever the mode
// says, so tests of refused access must ask this first.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

}  // namespace

// ---- components ---------------------------------------------------------------------

struct TakeCase {
    // The pop, shift and base name tests share this form: the input, the component handed out and
    // what remains. In each field std::nullopt stands for a record without text, which is
    // different from "".
    Text path;
    Text taken;
    Text left;
};

TEST(PathComponents, PopTakesTheLastComponent)
{
    // The split is at the last separator, and exactly one separator is dropped: "a//b" gives "b"
    // and leaves "a/". A trailing separator therefore yields an empty component. A separator at
    // position 0 is not a split point, so "/usr" is taken whole and the record is left without
    // text.
    const TakeCase cases[] = {
        {"/usr/bin", "bin", "/usr"},
        {"/usr/bin/", "", "/usr/bin"},
        {"/usr", "/usr", std::nullopt},
        {"name", "name", std::nullopt},
        {"a//b", "b", "a/"},
    };
    for (const TakeCase& c : cases) {
        StrRecord path = record(c.path);
        // The component comes back as a new record that the caller has to release, while the path
        // is shortened in place.
        StrRecord taken(path_pop(path.get()));
        EXPECT_EQ(textOf(taken.get()), c.taken) << testing::PrintToString(c.path);
        EXPECT_EQ(textOf(path.get()), c.left) << testing::PrintToString(c.path);
    }
    // With no text there is nothing to take: the result is null instead of an empty record.
    StrRecord noText(str_init());
    EXPECT_EQ(path_pop(noText.get()), nullptr);
    EXPECT_EQ(textOf(noText.get()), std::nullopt);
}

TEST(PathComponents, ShiftTakesTheFirstComponent)
{
    // The split is at the first separator, and here position 0 does count, unlike in path_pop:
    // "/usr/bin" gives "" and leaves "usr/bin". Again one separator is dropped, so "a//b" leaves
    // "/b".
    const TakeCase cases[] = {
        {"/usr/bin", "", "usr/bin"},
        {"usr/bin", "usr", "bin"},
        {"name", "name", std::nullopt},
        {"a//b", "a", "/b"},
    };
    for (const TakeCase& c : cases) {
        StrRecord path = record(c.path);
        StrRecord taken(path_shift(path.get()));
        EXPECT_EQ(textOf(taken.get()), c.taken) << testing::PrintToString(c.path);
        EXPECT_EQ(textOf(path.get()), c.left) << testing::PrintToString(c.path);
    }
}

struct JoinCase {
    // For push the component goes behind the path, for unshift in front of it; the result replaces
    // the text of the path record.
    Text path;
    Text component;
    Text joined;
};

TEST(PathComponents, PushJoinsWithOneSeparator)
{
    // Separators on either side of the joint collapse into one, as in "/usr/" + "/bin". An empty
    // path is still a text and gets a separator, giving "/bin", while a record without text simply
    // becomes "bin". Pushing an empty component adds nothing, not even a separator.
    const JoinCase cases[] = {
        {"/usr", "bin", "/usr/bin"},   {"/usr", "/bin", "/usr/bin"}, {"/usr/", "/bin", "/usr/bin"},
        {"/", "bin", "/bin"},          {"usr/", "bin", "usr/bin"},   {"", "bin", "/bin"},
        {std::nullopt, "bin", "bin"},       {"/usr", "", "/usr"},
    };
    for (const JoinCase& c : cases) {
        StrRecord path = record(c.path);
        StrRecord component = record(c.component);
        // The path is changed in place; the component record remains the test's own to release.
        path_push(path.get(), component.get());
        EXPECT_EQ(textOf(path.get()), c.joined) << testing::PrintToString(c.path) << " + " << testing::PrintToString(c.component);
    }
}

TEST(PathComponents, UnshiftJoinsInFront)
{
    // The joint follows the same rule as in path_push, seen from the other side: "bin/" before
    // "/usr" gives "bin/usr". An empty path still gets the separator and becomes "bin/", a record
    // without text becomes plain "bin".
    const JoinCase cases[] = {
        {"usr", "bin/", "bin/usr"}, {"/usr", "bin", "bin/usr"}, {"usr", "bin", "bin/usr"},
        {"/usr", "bin/", "bin/usr"}, {"", "bin", "bin/"},       {std::nullopt, "bin", "bin"},
    };
    for (const JoinCase& c : cases) {
        StrRecord path = record(c.path);
        StrRecord component = record(c.component);
        path_unshift(path.get(), component.get());
        EXPECT_EQ(textOf(path.get()), c.joined) << testing::PrintToString(c.component) << " in front of " << testing::PrintToString(c.path);
    }
}

TEST(PathComponents, BaseNameAndFolder)
{
    // These are the splits path_pop makes, including "/usr" as its own base name with no folder,
    // but delivered as two new records.
    const TakeCase cases[] = {
        {"/usr/bin", "bin", "/usr"},
        {"/usr/bin/", "", "/usr/bin"},
        {"/usr", "/usr", std::nullopt},
        {"name", "name", std::nullopt},
    };
    for (const TakeCase& c : cases) {
        StrRecord path = record(c.path);
        StrRecord base(path_basename(path.get()));
        StrRecord folder(path_dirname(path.get()));
        EXPECT_EQ(textOf(base.get()), c.taken) << testing::PrintToString(c.path);
        EXPECT_EQ(textOf(folder.get()), c.left) << testing::PrintToString(c.path);
        // This is the difference from path_pop: asking for the parts must not shorten the caller's
        // path.
        EXPECT_EQ(textOf(path.get()), c.path) << "the path itself stays";
    }
}

TEST(PathComponents, ExtensionLooksAtTheWholePath)
{
    // The extension is what follows the last dot anywhere in the path, not just in the last
    // component, so "/opt/a.b/c" gives "b/c". Without a dot, or with the dot at position 0 as in
    // ".profile", the whole text comes back.
    const std::pair<const char*, const char*> cases[] = {
        {"archive.tar.gz", "gz"},
        {"README", "README"},
        {".profile", ".profile"},
        {"/opt/a.b/c", "b/c"},
    };
    for (const auto& [path, extension] : cases) {
        StrRecord given = record(path);
        EXPECT_EQ(veskutil_test::takeText(path_ext(given.get())), extension) << path;
    }
}

TEST(PathComponents, AbsoluteMeansALeadingSeparator)
{
    EXPECT_EQ(path_is_absolute(nullptr), 0);
    StrRecord noText(str_init());
    EXPECT_EQ(path_is_absolute(noText.get()), 0);
    // "\a" counts as relative because the function looks for "/" and does not localise its
    // argument first.
    const std::pair<const char*, int> cases[] = {{"", 0}, {"/", 1}, {"/a", 1}, {"a/b", 0}, {"\\a", 0}};
    for (const auto& [path, absolute] : cases) {
        StrRecord given = record(path);
        EXPECT_EQ(path_is_absolute(given.get()), absolute) << path;
    }
}

TEST(PathComponents, SeparatorRecords)
{
    EXPECT_EQ(textOf(&path_separator_str), "/");
    // Room for one character and its terminating zero.
    EXPECT_EQ(path_separator_str.capacity, 2);
    EXPECT_EQ(textOf(&ext_separator_str), ".");
    EXPECT_EQ(ext_separator_str.capacity, 2);
}

// ---- localising ---------------------------------------------------------------------

TEST(PathLocalise, BackslashesBecomeSeparatorsInPlace)
{
    // The literal holds single backslashes; the drive prefix "C:" is left as it is, since nothing
    // but the backslashes is replaced.
    StrRecord path = record("C:\\dir\\file.txt");
    path_localise(path.get());
    EXPECT_EQ(textOf(path.get()), "C:/dir/file.txt");
    StrRecord empty = record("");
    path_localise(empty.get());
    EXPECT_EQ(textOf(empty.get()), "");
    // A missing text and a null record are both accepted and left alone; in particular the record
    // is not given an empty text.
    StrRecord noText(str_init());
    path_localise(noText.get());
    EXPECT_EQ(textOf(noText.get()), std::nullopt);
    path_localise(nullptr);
}

// Each function is called on "<folder>\sub", where sub is an empty folder; the functions
// that localise leave "<folder>/sub" in the caller's record, the others leave it as written.
TEST(PathLocalise, OnlyTheLocalisingFunctionsRewriteTheCallersRecord)
{
    // Each call also checks its function's result where that is predictable, because a function
    // could rewrite the record correctly and still use the wrong path.
    struct Case {
        const char* name;
        bool localises;
        std::function<void(str*)> call;
    };
    // Several results follow from "sub" being an existing folder: path_mkdir gives 0 and
    // path_unlink gives -1. The size of a folder depends on the file system and is not checked.
    // Functions that do not localise see a single component with a backslash in its name, so
    // path_is_readable finds nothing. The path_pop case pushes the component back, which restores
    // the text before it is compared.
    const std::vector<Case> cases = {
        {"path_exists", true, [](str* p) { EXPECT_EQ(path_exists(p), 1); }},
        {"path_stat", true, [](str* p) { struct stat b; EXPECT_EQ(path_stat(p, &b), 1); }},
        {"path_is_file", true, [](str* p) { EXPECT_EQ(path_is_file(p), 0); }},
        {"path_is_dir", true, [](str* p) { EXPECT_EQ(path_is_dir(p), 1); }},
        {"path_size", true, [](str* p) { path_size(p); }},
        {"path_permissions", true, [](str* p) { EXPECT_NE(path_permissions(p) & S_IFDIR, 0u); }},
        {"path_basename", true, [](str* p) { StrRecord r(path_basename(p)); EXPECT_EQ(textOf(r.get()), "sub"); }},
        {"path_dirname", true, [](str* p) { StrRecord r(path_dirname(p)); }},
        {"path_ext", true, [](str* p) { StrRecord r(path_ext(p)); }},
        {"path_fopen", true, [](str* p) { FILE* f = path_fopen(p, "r"); EXPECT_NE(f, nullptr); if (f) fclose(f); }},
        {"path_chmod", true, [](str* p) { EXPECT_EQ(path_chmod(p, 0750), 0); }},
        {"path_mkdir", true, [](str* p) { EXPECT_EQ(path_mkdir(p, 0700), 0); }},
        {"path_rmdir", true, [](str* p) { EXPECT_EQ(path_rmdir(p), 0); }},
        {"path_unlink", true, [](str* p) { EXPECT_EQ(path_unlink(p), -1); }},
        {"path_chdir", true, [](str* p) {
             // Leaving the lambda restores the working folder, so the process is out of the
             // temporary folder before that folder is cleaned up.
             WorkingFolder back("/");
             EXPECT_EQ(path_chdir(p), 1);
         }},
        {"path_is_readable", false, [](str* p) { EXPECT_EQ(path_is_readable(p), 0); }},
        {"path_is_writable", false, [](str* p) { path_is_writable(p); }},
        {"path_is_absolute", false, [](str* p) { EXPECT_EQ(path_is_absolute(p), 1); }},
        {"path_absolute", false, [](str* p) { StrRecord r(path_absolute(p)); }},
        {"path_pop", false, [](str* p) { StrRecord r(path_pop(p)); path_push(p, r.get()); }},
    };
    for (const Case& c : cases) {
        // A new folder for each case, because some calls change the mode of "sub" or remove it.
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
        const std::string written = dir.path() + "\\sub";
        StrRecord path = record(written);
        // The expectations inside the lambdas do not name the function under test; the trace adds
        // it to their failure messages.
        SCOPED_TRACE(c.name);
        c.call(path.get());
        EXPECT_EQ(textOf(path.get()), c.localises ? dir.file("sub") : written);
    }
}

// ---- working folder and absolute paths ----------------------------------------------

TEST(PathWorkingFolder, RelativePathsAreJoinedToTheWorkingFolder)
{
    TempDir dir;
    // The system reports the working folder without symbolic links, so the expected text must be
    // resolved too; the temporary folder may lie behind a link.
    const std::string here = resolvedPath(dir.path());
    WorkingFolder inside(here);
    StrRecord cwd(path_cwd());
    EXPECT_EQ(textOf(cwd.get()), here);
    // Joining is purely textual: "." and ".." are kept and nothing has to exist. An empty path
    // gives the folder itself without a trailing separator, and an absolute path comes back
    // unchanged.
    const std::pair<const char*, std::string> cases[] = {
        {"a/../b", here + "/a/../b"},
        {"./x", here + "/./x"},
        {"", here},
        {"/usr/./bin", "/usr/./bin"},
    };
    for (const auto& [path, absolute] : cases) {
        StrRecord given = record(path);
        StrRecord result(path_absolute(given.get()));
        EXPECT_EQ(textOf(result.get()), absolute) << path;
    }
}

TEST(PathWorkingFolder, QueriesOnRelativePathsUseTheWorkingFolder)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("here.txt"), "12345"));
    // Declared after the TempDir and so destroyed before it: the process leaves the folder before
    // the folder goes away.
    WorkingFolder inside(dir.path());
    StrRecord relative = record("here.txt");
    EXPECT_EQ(path_exists(relative.get()), 1);
    EXPECT_EQ(path_size(relative.get()), 5);
    StrRecord missing = record("elsewhere.txt");
    EXPECT_EQ(path_exists(missing.get()), 0);
}

// A working folder longer than the first buffer is reported whole.
TEST(PathWorkingFolder, LongWorkingFolderIsReportedWhole)
{
    TempDir dir;
    WorkingFolder inside(dir.path());
    const std::string level(200, 'd');
    std::string expected = resolvedPath(dir.path());
    // Each level adds 201 characters, so the loop ends with a path of 3001 to 3201 characters, or
    // a little more than a short starting path needs. Moving down one level at a time keeps the
    // names given to mkdir and chdir short.
    while (expected.size() <= 3000) {
        ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(level.c_str()), 0);
        expected += "/" + level;
    }
    StrRecord cwd(path_cwd());
    EXPECT_EQ(textOf(cwd.get()), expected);
    StrRecord name = record("leaf");
    StrRecord absolute(path_absolute(name.get()));
    EXPECT_EQ(textOf(absolute.get()), expected + "/leaf");
}

// Without a working folder a relative path has no absolute form: path_absolute gives a
// record without text (not a path from the root); absolute paths are still copied.
TEST(PathWorkingFolder, RemovedWorkingFolderGivesAnEmptyPathAndNoAbsoluteForm)
{
    TempDir dir;
    const std::string gone = dir.file("gone");
    ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
    WorkingFolder inside(gone);
    // Linux allows removing an empty folder that is somebody's working folder. From here on the
    // system has no path to report for it, though the process is still in it.
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    StrRecord cwd(path_cwd());
    // The failure shows as an empty text in a real record; null is kept for running out of memory.
    EXPECT_EQ(textOf(cwd.get()), "");
    const std::pair<const char*, Text> cases[] = {
        {"settings.xml", std::nullopt},
        {"", std::nullopt},
        {"/etc/settings.xml", "/etc/settings.xml"},
    };
    for (const auto& [path, absolute] : cases) {
        StrRecord given = record(path);
        StrRecord result(path_absolute(given.get()));
        // Checked apart from the text, since a null result would mean something else than a record
        // without text.
        ASSERT_NE(result.get(), nullptr) << path;
        EXPECT_EQ(textOf(result.get()), absolute) << path;
    }
}

TEST(PathWorkingFolder, OutOfMemoryGivesNull)
{
    // Without this check the test could pass or fail for the wrong reason on a build where the
    // fault hook does not see the allocations of path_cwd.
    ASSERT_TRUE(veskutil_test::allocationsReachTheFaultHook([]() { StrRecord cwd(path_cwd()); }))
        << veskutil_test::kNoFaultInjection;
    veskutil_test::AllocationFault bufferFails(1);
    EXPECT_EQ(path_cwd(), nullptr);
    // Confirms that the null above came from the injected fault and not from some other failure.
    EXPECT_TRUE(bufferFails.fired());
    // Created before the second fault is armed, so that the fault hits an allocation of
    // path_absolute and not one made for this record.
    StrRecord relative = record("name");
    veskutil_test::AllocationFault cwdFails(1);
    EXPECT_EQ(path_absolute(relative.get()), nullptr);
}

TEST(PathWorkingFolder, ChdirChangesTheWorkingFolder)
{
    TempDir dir;
    // Here the guard serves for its destructor: path_chdir moves the process into the temporary
    // folder, and this brings it back before the folder is removed.
    WorkingFolder back("/");
    StrRecord folder = record(dir.path());
    // Success is 1 and failure 0, unlike the system call's 0 and -1.
    EXPECT_EQ(path_chdir(folder.get()), 1);
    StrRecord cwd(path_cwd());
    EXPECT_EQ(textOf(cwd.get()), resolvedPath(dir.path()));
    StrRecord missing = record(dir.file("missing"));
    EXPECT_EQ(path_chdir(missing.get()), 0);
    StrRecord noText(str_init());
    EXPECT_EQ(path_chdir(noText.get()), 0);
    EXPECT_EQ(path_chdir(nullptr), 0);
}

// ---- queries on real things ---------------------------------------------------------

TEST(PathQueries, KindsAndSizes)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("file"), "12345"));
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    makeSocket(dir.file("socket"));
    // The size of a folder differs between file systems, so the expected value is measured instead
    // of written down.
    struct stat folderStat;
    ASSERT_EQ(::stat(dir.file("folder").c_str(), &folderStat), 0);
    struct Case {
        std::string path;
        int exists, isFile, isDir;
        long size;
    };
    const Case cases[] = {
        {dir.file("file"), 1, 1, 0, 5},
        {dir.file("folder"), 1, 0, 1, long(folderStat.st_size)},
        // A socket's type bits hold both the file and the folder bit.
        {dir.file("socket"), 1, 1, 1, 0},
        {dir.file("missing"), 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        StrRecord path = record(c.path);
        EXPECT_EQ(path_exists(path.get()), c.exists) << c.path;
        // The functions test single bits of the mode: S_IFSOCK is 0140000, which contains both
        // S_IFREG (0100000) and S_IFDIR (0040000), so a socket answers 1 to both questions.
        EXPECT_EQ(path_is_file(path.get()), c.isFile) << c.path;
        EXPECT_EQ(path_is_dir(path.get()), c.isDir) << c.path;
        // A missing path gives 0, just as an empty file would; path_exists tells the two apart.
        EXPECT_EQ(path_size(path.get()), c.size) << c.path;
    }
}

TEST(PathQueries, StatFillsTheCallersBuffer)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("file"), "abc"));
    StrRecord path = record(dir.file("file"));
    struct stat buf = {};
    EXPECT_EQ(path_stat(path.get(), &buf), 1);
    EXPECT_EQ(buf.st_size, 3);
    EXPECT_TRUE(S_ISREG(buf.st_mode));
    StrRecord missing = record(dir.file("missing"));
    // Failure is 0 here, where stat itself would give -1.
    EXPECT_EQ(path_stat(missing.get(), &buf), 0);
}

TEST(PathQueries, PermissionsAreTheWholeModeWord)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("file"), ""));
    // Set explicitly, because the mode of a newly created file depends on the umask.
    ASSERT_EQ(::chmod(dir.file("file").c_str(), 0641), 0);
    StrRecord file = record(dir.file("file"));
    // The type bits are included: 0100000 | 0641 is 0100641. An existing path thus never gives 0,
    // which leaves 0 free to mean a missing one.
    EXPECT_EQ(path_permissions(file.get()), unsigned(S_IFREG | 0641));
    StrRecord missing = record(dir.file("missing"));
    EXPECT_EQ(path_permissions(missing.get()), 0u);
}

TEST(PathQueries, WritableCountsAMissingPathUnderAWritableFolder)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("file"), ""));
    WorkingFolder inside(dir.path());
    // An existing path is judged by its own access. For a missing one the folder one level up
    // decides, so "missing/deeper" fails because "missing" is not there. Paths for which
    // path_dirname has no folder, a bare name or a name directly under the root, are reported as
    // not writable, even for root.
    const std::pair<std::string, int> cases[] = {
        {dir.file("file"), 1},
        {dir.file("missing"), 1},
        {dir.file("missing/deeper"), 0},
        {"missing-bare-name", 0},  // no parent folder, however writable the working folder is
        {"/missing-under-root", 0},
        {"", 0},
    };
    for (const auto& [path, writable] : cases) {
        StrRecord given = record(path);
        EXPECT_EQ(path_is_writable(given.get()), writable) << path;
    }
}

TEST(PathQueries, ReadableNeedsAnExistingReadablePath)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("file"), ""));
    StrRecord file = record(dir.file("file"));
    EXPECT_EQ(path_is_readable(file.get()), 1);
    StrRecord missing = record(dir.file("missing"));
    EXPECT_EQ(path_is_readable(missing.get()), 0);
}

TEST(PathQueries, UnreadableAndUnwritableFiles)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root reads and writes every file whatever its mode";
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("locked"), "x"));
    // Mode 0 refuses the owner as well, so the test does not depend on groups.
    ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0), 0);
    StrRecord locked = record(dir.file("locked"));
    EXPECT_EQ(path_is_readable(locked.get()), 0);
    EXPECT_EQ(path_is_writable(locked.get()), 0);
    EXPECT_EQ(path_fopen(locked.get(), "r"), nullptr);
    // Without read access the mode cannot be changed through this function.
    EXPECT_EQ(path_chmod(locked.get(), 0644), 0);
    // path_chmod returns 0 whether or not it changed anything, so the mode has to be read back.
    // The mask 07777 removes the type bits.
    EXPECT_EQ(modeOf(dir.file("locked")) & 07777, 0u);
}

// A record without text names nothing: every query and change fails without the system.
TEST(PathQueries, RecordsWithoutTextNameNothing)
{
    StrRecord noText(str_init());
    // Left uninitialised on purpose of the test: the failing path_stat call is checked by its
    // result alone and the buffer is not read.
    struct stat buf;
    EXPECT_EQ(path_stat(noText.get(), &buf), 0);
    EXPECT_EQ(path_exists(noText.get()), 0);
    EXPECT_EQ(path_is_dir(noText.get()), 0);
    EXPECT_EQ(path_size(noText.get()), 0);
    EXPECT_EQ(path_permissions(noText.get()), 0u);
    EXPECT_EQ(path_is_readable(noText.get()), 0);
    EXPECT_EQ(path_is_writable(noText.get()), 0);
    // The failure values differ within the family: path_mkdir and path_chmod give 0, path_rmdir
    // and path_unlink give -1.
    EXPECT_EQ(path_mkdir(noText.get(), 0700), 0);
    EXPECT_EQ(path_rmdir(noText.get()), -1);
    EXPECT_EQ(path_unlink(noText.get()), -1);
    EXPECT_EQ(path_chmod(noText.get(), 0700), 0);
    EXPECT_EQ(textOf(noText.get()), std::nullopt);
}

// ---- changes ------------------------------------------------------------------------

TEST(PathChanges, ChmodWorksOnReadableFilesAndFolders)
{
    TempDir dir;
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("file"), ""));
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    for (const char* name : {"file", "folder"}) {
        StrRecord path = record(dir.file(name));
        // 0604 differs from the starting modes and still lets the owner read. The path stays
        // reachable without execute permission on "folder", since only its parent has to be
        // searched.
        EXPECT_EQ(path_chmod(path.get(), 0604), 0) << name;
        EXPECT_EQ(modeOf(dir.file(name)) & 07777, 0604u) << name;
    }
    StrRecord missing = record(dir.file("missing"));
    EXPECT_EQ(path_chmod(missing.get(), 0604), 0);
    // modeOf gives 0 for a missing path, so this shows that the failed change did not create the
    // file.
    EXPECT_EQ(modeOf(dir.file("missing")), 0u);
}

TEST(PathChanges, MkdirCreatesOneFolderUnderTheUmask)
{
    TempDir dir;
    // The umask belongs to the whole process, so it is set to a known value and put back at the
    // end. The checks in between are EXPECTs, which do not leave the test before that.
    const mode_t previous = ::umask(022);
    StrRecord folder = record(dir.file("new"));
    EXPECT_EQ(path_mkdir(folder.get(), 0777), 1);
    // 0777 without the umask bits 022 is 0755.
    EXPECT_EQ(modeOf(dir.file("new")), mode_t(S_IFDIR | 0755));
    EXPECT_EQ(path_mkdir(folder.get(), 0777), 0) << "it exists now";
    // Its parent "a" does not exist, and path_mkdir does not create it.
    StrRecord chain = record(dir.file("a/b"));
    EXPECT_EQ(path_mkdir(chain.get(), 0777), 0) << "only the last component is made";
    ::umask(previous);
}

TEST(PathChanges, RmdirAndUnlinkPassTheSystemResult)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("full").c_str(), 0700), 0);
    ASSERT_TRUE(veskutil_test::writeFile(dir.file("full/file"), ""));
    StrRecord full = record(dir.file("full"));
    StrRecord file = record(dir.file("full/file"));
    // The order matters: the folder can be removed only after the file in it has gone, so the same
    // call fails here and succeeds below.
    EXPECT_EQ(path_rmdir(full.get()), -1) << "not empty";
    EXPECT_EQ(path_unlink(file.get()), 0);
    EXPECT_EQ(path_unlink(file.get()), -1) << "gone already";
    EXPECT_EQ(path_rmdir(full.get()), 0);
    EXPECT_EQ(path_exists(full.get()), 0);
}

TEST(PathChanges, FopenOpensWithTheCallersMode)
{
    TempDir dir;
    StrRecord path = record(dir.file("out.txt"));
    FILE* out = path_fopen(path.get(), "w");
    ASSERT_NE(out, nullptr);
    fputs("written", out);
    // Closing flushes the stream; before that the text might still be in its buffer and not in the
    // file.
    fclose(out);
    EXPECT_EQ(veskutil_test::readFile(dir.file("out.txt")), "written");
    // Mode "r" does not create files, so a missing path must give null.
    StrRecord missing = record(dir.file("missing"));
    EXPECT_EQ(path_fopen(missing.get(), "r"), nullptr);
}

TEST(PathChanges, FopenOfAnEmptyPathGivesNull)
{
    StrRecord empty = record("");
    EXPECT_EQ(path_fopen(empty.get(), "r"), nullptr);
    StrRecord noText(str_init());
    EXPECT_EQ(path_fopen(noText.get(), "r"), nullptr);
}
