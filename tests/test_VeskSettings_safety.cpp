// test_VeskSettings_safety.cpp - saving settings cannot be turned against the system: links
// another user planted in a shared folder, shared sticky folders, files shared through a
// group, hard links, and names as long as the file system allows.  The attacks run as root,
// with an unprivileged user as the attacker; they skip, saying why, when not run as root.
#include "VeskSettings.h"

#include "other_users.h"
#include "semaphore_name.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using veskutil_test::kAttackerUid;
using veskutil_test::kOtherUid;
using veskutil_test::kSharedGid;
using veskutil_test::permissionsOf;
using veskutil_test::readFile;
using veskutil_test::runAs;
using veskutil_test::SemaphoreName;
using veskutil_test::SharedFolders;
using veskutil_test::snapshotOf;
using veskutil_test::TempDir;
using veskutil_test::writeFile;

namespace {

const char kTool[] = VESKUTIL_BINARY_DIR "/tools/veskutil/veskutil";

// A settings document holding the one value name/key.
std::string oneValueText(const std::string& key, const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<VeskSettings>\n"
           "    <Section Name=\"S\">\n        <Data Key=\"" +
           key + "\">" + value + "</Data>\n    </Section>\n</VeskSettings>\n";
}

// The value of S/key in the settings file at path, or "<absent>".
std::string valueIn(const std::string& path, const char* key)
{
    VeskSettings settings;
    TStr value;
    if (!settings.open(path.c_str()) || !settings.getData("S", key, value))
        return "<absent>";
    return value.toUtf8();
}

// Opens the settings file at path, sets S/key to value and saves it there; false when the
// open or the save failed.
bool saveValue(const std::string& path, const char* key, const char* value)
{
    VeskSettings settings;
    return settings.open(path.c_str()) && settings.setData("S", key, value) &&
           settings.save(path.c_str());
}

// A settings file name private to the test ("settings-<pid>-<n><padding>.xml", padded with
// "x" up to length bytes when given), whose semaphores, one per user that saves it, are
// removed when the object goes.
class PrivateName {
public:
    explicit PrivateName(const std::vector<uid_t>& users = {::getuid()}, size_t length = 0)
        : mName("settings-" + veskutil_test::uniqueSuffix())
    {
        mName += std::string(length > mName.size() + 4 ? length - mName.size() - 4 : 0, 'x');
        mName += ".xml";
        for (const uid_t user : users)
            mSemaphores.emplace_back(
                new SemaphoreName(SemaphoreName::adopt("/" + std::to_string(user) + mName)));
    }
    const std::string& str() const { return mName; }

private:
    std::string mName;
    std::vector<std::unique_ptr<SemaphoreName>> mSemaphores;
};

// Everything outside the shared folder, and the shared folder's own modes.
std::string outsideTheSharedFolder(const SharedFolders& folders)
{
    return snapshotOf(folders.privateFile()) + std::to_string(permissionsOf(folders.base())) + " " +
           std::to_string(permissionsOf(folders.shared()));
}

// The names in folder that have the length of a temporary file of fileName and begin as one
// (".<name>" and seven more bytes), each followed by a blank.
std::string temporaryFilesOf(const std::string& folder, const std::string& fileName)
{
    std::string names;
    for (const std::string& name : veskutil_test::entriesOf(folder)) {
        if (name.size() == fileName.size() + 8 &&
            name.compare(0, fileName.size() + 1, "." + fileName) == 0)
            names += name + " ";
    }
    return names;
}

std::string skipReason()
{
    return veskutil_test::whyOtherUsersCannotBeTested();
}

// ---- links planted by another user ----

enum class Target { dangling, privateSettings, nonXml };
enum class Way { openAndSave, saveToAnotherPath, parseAndSave, tool };

const char* const kTargetNames[] = {"DanglingLink", "LinkToPrivateSettings", "LinkToNonXmlFile"};
const char* const kWayNames[] = {"OpenAndSave", "SaveToAnotherPath", "ParseAndSave", "Tool"};

// The outcome of one way of saving: whether it reported success, and errno (for the tool:
// its exit status).
struct Outcome {
    bool saved;
    int error;
};

// Runs the tool's "settings set" on file as this process's user; its exit status.
int toolSets(const std::string& file)
{
    return veskutil_test::exitStatusOf(veskutil_test::runInChild([&] {
        ::freopen("/dev/null", "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execl(kTool, kTool, "settings", "set", file.c_str(), "S", "k", "attacked", nullptr);
        return 127;
    }));
}

// Saves the value S/k through the way into file, with _bAllUsers (the case in which a save
// changes the most).  ownFile is a settings file of the caller's elsewhere.
Outcome saveBy(Way way, const std::string& file, const std::string& ownFile)
{
    if (way == Way::tool) {
        const int status = toolSets(file);
        return {status == 0, status};
    }
    VeskSettings settings(true);
    errno = 0;
    bool ready = false;
    if (way == Way::openAndSave)
        ready = settings.open(file.c_str());
    else if (way == Way::saveToAnotherPath)
        ready = settings.open(ownFile.c_str());
    else
        ready = settings.parse(oneValueText("p", "parsed").c_str());
    if (!ready)
        return {false, errno};
    settings.setData("S", "k", "attacked");
    errno = 0;
    const bool saved = settings.save(file.c_str());
    return {saved, errno};
}

class PlantedLink : public testing::TestWithParam<std::tuple<Target, Way>> {};

// Root saves "its" settings file in a shared sticky folder where another user put a link:
// the save is refused with EACCES, and nothing outside the shared folder is created,
// changed or given other modes.
TEST_P(PlantedLink, IsRefusedAndNothingOutsideTheSharedFolderChanges)
{
    if (!skipReason().empty())
        GTEST_SKIP() << skipReason();
    const Target target = std::get<0>(GetParam());
    const Way way = std::get<1>(GetParam());
    SharedFolders folders;
    const PrivateName name;
    ASSERT_TRUE(writeFile(folders.privateFile("own.xml"), oneValueText("mine", "secret")));
    ASSERT_TRUE(writeFile(folders.privateFile("data.bin"), "not a settings file\n"));
    for (const char* file : {"own.xml", "data.bin"})
        ASSERT_EQ(::chmod(folders.privateFile(file).c_str(), 0600), 0);
    const std::string targets[] = {folders.privateFile("created.xml"),
                                   folders.privateFile("own.xml"), folders.privateFile("data.bin")};
    const std::string link = folders.shared(name.str());
    ASSERT_TRUE(veskutil_test::plantLink(kAttackerUid, targets[int(target)], link));
    const std::string ownFile = folders.base() + "/" + name.str();
    ASSERT_TRUE(writeFile(ownFile, oneValueText("mine", "1")));
    const std::string before = outsideTheSharedFolder(folders);

    const Outcome outcome = saveBy(way, link, ownFile);

    EXPECT_FALSE(outcome.saved);
    if (way != Way::tool) {
        EXPECT_EQ(outcome.error, EACCES);
    }
    EXPECT_EQ(outsideTheSharedFolder(folders), before);
    EXPECT_EQ(readFile(ownFile), oneValueText("mine", "1"));
}

INSTANTIATE_TEST_SUITE_P(Attacks, PlantedLink,
                         testing::Combine(testing::Values(Target::dangling, Target::privateSettings,
                                                          Target::nonXml),
                                          testing::Values(Way::openAndSave, Way::saveToAnotherPath,
                                                          Way::parseAndSave, Way::tool)),
                         [](const testing::TestParamInfo<std::tuple<Target, Way>>& info) {
                             return std::string(kTargetNames[int(std::get<0>(info.param))]) +
                                    kWayNames[int(std::get<1>(info.param))];
                         });

// The caller's own link (a dotfile kept elsewhere) saves through: the link stays a link and
// the file it names gets the new content with its modes.
TEST(SettingsLinks, CallersOwnLinkSavesThroughAndStaysALink)
{
    if (!skipReason().empty())
        GTEST_SKIP() << skipReason();
    SharedFolders folders;
    const PrivateName name;
    const std::string target = folders.privateFile("own.xml");
    ASSERT_TRUE(writeFile(target, oneValueText("k", "old")));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string link = folders.shared(name.str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(saveValue(link, "k", "new"));
    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(valueIn(target, "k"), "new");
    EXPECT_EQ(permissionsOf(target), 0600u);
}

// Links that lead round in a circle are refused with ELOOP, by open and by save alike.
TEST(SettingsLinks, ALoopOfLinksIsRefused)
{
    TempDir dir;
    const PrivateName name;
    const std::string file = dir.file(name.str());
    ASSERT_EQ(::symlink("other.xml", file.c_str()), 0);
    ASSERT_EQ(::symlink(name.str().c_str(), dir.file("other.xml").c_str()), 0);
    VeskSettings settings;
    errno = 0;
    EXPECT_FALSE(settings.open(file.c_str()));
    EXPECT_EQ(errno, ELOOP);
    ASSERT_TRUE(settings.parse(oneValueText("k", "v").c_str()));
    errno = 0;
    EXPECT_FALSE(settings.save(file.c_str()));
    EXPECT_EQ(errno, ELOOP);
}

// ---- folders and modes ----

struct FolderCase {
    const char* what;
    uid_t owner;
    mode_t before;
    mode_t after;  // with an all-users save into it
};

class AllUsersFolder : public testing::TestWithParam<FolderCase> {};

// An all-users save opens the folder to all only where this process owns it, by adding the
// bits: a sticky folder stays sticky, someone else's folder keeps its modes.
TEST_P(AllUsersFolder, KeepsWhatTheSaveMayNotChange)
{
    if (!skipReason().empty())
        GTEST_SKIP() << skipReason();
    SharedFolders folders;
    const PrivateName name;
    const std::string folder = folders.base() + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), GetParam().owner, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), GetParam().before), 0);
    VeskSettings settings(true);
    ASSERT_TRUE(settings.open((folder + "/" + name.str()).c_str()));
    settings.setData("S", "k", "v");
    ASSERT_TRUE(settings.save((folder + "/" + name.str()).c_str()));
    ASSERT_TRUE(settings.save((folder + "/" + name.str()).c_str()));
    EXPECT_EQ(permissionsOf(folder), GetParam().after);
    EXPECT_EQ(permissionsOf(folder + "/" + name.str()), 0666u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllUsersFolder,
    testing::Values(FolderCase{"sticky folder shared by all", 0, 01777, 01777},
                    FolderCase{"own folder", 0, 0750, 0777},
                    FolderCase{"own folder with set-group bit", 0, 02750, 02777},
                    FolderCase{"another user's folder", kOtherUid, 0777, 0777},
                    FolderCase{"another user's closed folder", kOtherUid, 0775, 0775}),
    [](const testing::TestParamInfo<FolderCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// ---- owner, group and names of the file ----

// alice's file, shared with bob through their group in a folder of the group: bob's save
// keeps it alice's and the group's, so alice can still open and save it.
TEST(SettingsOwnership, GroupSharedFileKeepsItsOwnerAndGroup)
{
    if (!skipReason().empty())
        GTEST_SKIP() << skipReason();
    const uid_t alice = kOtherUid;
    const uid_t bob = kAttackerUid;
    SharedFolders folders;
    const PrivateName name({alice, bob, ::getuid()});
    const std::string folder = folders.base() + "/group";
    const std::string file = folder + "/" + name.str();
    ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, kSharedGid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    ASSERT_TRUE(writeFile(file, oneValueText("a", "alice")));
    ASSERT_EQ(::chown(file.c_str(), alice, kSharedGid), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    auto setAs = [&](uid_t user, const char* key) {
        return runAs(user, kSharedGid, [&] {
            VeskSettings settings;
            if (!settings.open(file.c_str()) || !settings.setData("S", key, "set"))
                return 1;
            return settings.save(file.c_str()) ? 0 : 2;
        });
    };
    ASSERT_EQ(setAs(bob, "b"), 0);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, alice);
    EXPECT_EQ(status.st_gid, kSharedGid);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(setAs(alice, "c"), 0);
    EXPECT_EQ(valueIn(file, "a") + valueIn(file, "b") + valueIn(file, "c"), "aliceset"
                                                                            "set");
    EXPECT_EQ(temporaryFilesOf(folder, name.str()), "");
}

// A file with a second hard link, saved by its owner, is written in place: both names
// still name the one file, which holds the new content.
TEST(SettingsOwnership, HardLinkedFileKeepsBothNames)
{
    TempDir dir;
    const PrivateName name;
    const std::string first = dir.file(name.str());
    const std::string second = dir.file("second.xml");
    ASSERT_TRUE(writeFile(first, oneValueText("k", "old")));
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    ASSERT_TRUE(saveValue(first, "k", "new"));
    struct stat one {};
    struct stat other {};
    ASSERT_EQ(::stat(first.c_str(), &one), 0);
    ASSERT_EQ(::stat(second.c_str(), &other), 0);
    EXPECT_EQ(one.st_ino, other.st_ino);
    EXPECT_EQ(one.st_nlink, 2u);
    EXPECT_EQ(valueIn(second, "k"), "new");
    EXPECT_EQ(readFile(first), oneValueText("k", "new"));
}

// A file name of 255 bytes, the longest most file systems accept, saves and reads back.
TEST(SettingsNames, LongestFileNameSavesAndReadsBack)
{
    TempDir dir;
    const PrivateName name({::getuid()}, 255);
    ASSERT_EQ(name.str().size(), 255u);
    const std::string file = dir.file(name.str());
    VeskSettings settings;
    ASSERT_TRUE(settings.open(file.c_str()));
    settings.setData("S", "k", "long");
    ASSERT_TRUE(settings.save(file.c_str()));
    EXPECT_EQ(valueIn(file, "k"), "long");
    settings.setData("S", "k", "again");
    ASSERT_TRUE(settings.save(file.c_str()));
    EXPECT_EQ(valueIn(file, "k"), "again");
}

// ---- depth ----

// A settings document of depth levels (the root is level 1): the value S/k = v, and a chain
// of elements the store does not know reaching down to that level.
std::string nestedText(int depth)
{
    std::string chain;
    for (int level = 2; level <= depth; ++level)
        chain += "<a>";
    for (int level = 2; level <= depth; ++level)
        chain += "</a>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<VeskSettings>\n"
           "    <Section Name=\"S\">\n        <Data Key=\"k\">v</Data>\n    </Section>\n    " +
           chain + "\n</VeskSettings>\n";
}

// Elements the store does not know are written without indentation: a save of a document
// nested as deep as a settings document may be is not much larger than what it read.
TEST(SettingsDepth, JustUnderTheLimitSavesAtMostTwiceTheInput)
{
    TempDir dir;
    const PrivateName name;
    const std::string file = dir.file(name.str());
    const std::string input = nestedText(1000);
    ASSERT_TRUE(writeFile(file, input));
    ASSERT_TRUE(saveValue(file, "new", "value"));
    const std::string saved = readFile(file);
    EXPECT_LE(saved.size(), 2 * input.size());
    EXPECT_NE(saved.find("<a><a><a>"), std::string::npos);
    EXPECT_EQ(valueIn(file, "new"), "value");
    EXPECT_EQ(valueIn(file, "k"), "v");
}

// An element the store does not know that holds elements is written as one run as it stood,
// wherever it lies below the known levels (beside the sections, in a section, in a data
// element, holding known names itself); the known levels around it stay indented.
TEST(SettingsDepth, UnknownElementsHoldingElementsAreWrittenRawAtEveryLevel)
{
    struct Placement {
        const char* where;
        const char* document;
        const char* raw;
    };
    const Placement placements[] = {
        {"beside the sections",
         "<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Data></Section>"
         "<a><b>x</b></a></VeskSettings>",
         "<a><b>x</b></a>"},
        {"in a section",
         "<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Data><a><b>x</b></a>"
         "</Section></VeskSettings>",
         "<a><b>x</b></a>"},
        {"in a data element",
         "<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Data><Data Key=\"j\">"
         "<a><b>x</b></a></Data></Section></VeskSettings>",
         "<a><b>x</b></a>"},
        {"a section in a section",
         "<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Data><Section Name=\"T\">"
         "<Data Key=\"q\">w</Data></Section></Section></VeskSettings>",
         "<Section Name=\"T\"><Data Key=\"q\">w</Data></Section>"},
        {"known names in an unknown element",
         "<VeskSettings><Section Name=\"S\"><Data Key=\"k\">v</Data></Section><Other>"
         "<Section Name=\"T\"><Data Key=\"q\">w</Data></Section></Other></VeskSettings>",
         "<Other><Section Name=\"T\"><Data Key=\"q\">w</Data></Section></Other>"},
    };
    for (const Placement& placement : placements) {
        SCOPED_TRACE(placement.where);
        TempDir dir;
        const PrivateName name;
        const std::string file = dir.file(name.str());
        ASSERT_TRUE(writeFile(file, placement.document));
        VeskSettings settings;
        ASSERT_TRUE(settings.open(file.c_str()));
        settings.setData("S", "new", "value");
        ASSERT_TRUE(settings.save(file.c_str()));
        const std::string saved = readFile(file);
        EXPECT_NE(saved.find(placement.raw), std::string::npos) << saved;
        EXPECT_NE(saved.find("\n        <Data Key=\"new\">value</Data>\n"), std::string::npos)
            << saved;
    }
}

// A document nested deeper is damaged: it is not read (open, parse and the re-read of a
// save give false, without an exception), and the file is left byte for byte as it was.
TEST(SettingsDepth, PastTheLimitIsRefusedAndLeftAsItWas)
{
    for (const int depth : {1001, 8000, 100000}) {
        SCOPED_TRACE(depth);
        TempDir dir;
        const PrivateName name;
        const std::string file = dir.file(name.str());
        ASSERT_TRUE(writeFile(file, oneValueText("k", "v")));
        VeskSettings settings;
        ASSERT_TRUE(settings.open(file.c_str()));
        settings.setData("S", "k", "changed");
        const std::string deep = nestedText(depth);
        ASSERT_TRUE(writeFile(file, deep));
        EXPECT_FALSE(settings.save(file.c_str()));
        EXPECT_EQ(readFile(file), deep);
        VeskSettings other;
        EXPECT_FALSE(other.open(file.c_str()));
        EXPECT_FALSE(other.parse(deep.c_str()));
    }
}

}  // namespace
