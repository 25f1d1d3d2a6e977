// A mount that stops answering (a network share whose server has gone) must
// not hold the window: each lookup the window waits for has a deadline, and
// past it the path counts as missing.
#include "platform/system/lookup.h"
#include "playlist/outside_files.h"
#include "support/app_fixture.h"
#include "support/stalled_mount.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtTest/QTest>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;
using Wall = std::chrono::steady_clock;

namespace {

constexpr auto kDeadline = std::chrono::milliseconds(300);
// Without a deadline the calls return only when the mount's watchdog lets
// them go, well past this.
constexpr auto kWatchdog = std::chrono::seconds(8);
constexpr auto kLimit = std::chrono::seconds(4);

}  // namespace

class StalledMountTest : public AppFixture {
protected:
    StalledMountTest() { setLookupDeadline(kDeadline); }
    ~StalledMountTest() override { setLookupDeadline(std::chrono::seconds(5)); }

    void SetUp() override { ASSERT_TRUE(mount.mounted()) << mount.why(); }

    std::chrono::milliseconds since(Wall::time_point start) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Wall::now() - start);
    }

    // A local entry, then one on the mount, which then stalls; the second is
    // selected and the next box is answered Yes.
    void selectAnEntryOnTheStalledMountToDelete()
    {
        startWith({"a.mp3"});
        mount.release();
        main().AddFiles({mount.path("a.mp3")});
        ASSERT_TRUE(finishAdds());
        mount.stall();
        main().LbxFileName->setSelected(0, false);
        main().LbxFileName->setSelected(1, true);
        dialogs.expectBox(MessageResult::Yes);
    }

    StalledMount mount {kWatchdog};
};

TEST_F(StalledMountTest, StartUpDropsTheStalledEntriesInTimeAndTheCloseKeepsThemAside)
{
    const std::string a = makeTrack("a.mp3");
    const std::string b = makeTrack("b.mp3");
    const std::string npl = a + "\r\n" + mount.path("a.mp3") + "\r\n" + mount.path("folder/b.mp3") + "\r\n" + b + "\r\n";
    writeFile("Npl", npl);

    const auto begun = Wall::now();
    start();
    // One deadline for the dead mount, not one per entry on it.
    EXPECT_LT(since(begun), kLimit);
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {a, b}));

    mount.release();
    EXPECT_TRUE(closeMain());
    program.reset();
    EXPECT_EQ(readFile(autosave()), a + "\r\n" + b + "\r\n");
    EXPECT_EQ(readFile(autosave() + "~"), npl);
}

// The autosave itself on a place that does not answer (here a link into the
// dead mount): the start cannot tell it from no file, so it must count it as
// unread and say so; the close then sets it aside before writing.
TEST_F(StalledMountTest, AnAutosaveThatDoesNotAnswerInTimeIsUnreadAndTheCloseSetsItAside)
{
    ASSERT_TRUE(QFile::link(QString::fromStdString(mount.path("a.mp3")), QString::fromStdString(autosave())));
    testing::internal::CaptureStderr();
    start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(main().LbxDirName.lines().empty());
    EXPECT_NE(err.find("\"" + autosave() + "\" could not be read in time"), std::string::npos) << err;

    mount.release();
    // The place counts as dead until the lookup given up on there returns.
    ASSERT_TRUE(test::waitUntil([this] { return regularFileState(autosave()) != FileState::NoAnswer; }, kLimit));
    const std::string b = makeTrack("b.mp3");
    main().AddFiles({b});
    ASSERT_TRUE(finishAdds());
    // The save writes through the link, and this share takes no writes: what
    // shows the rule is the copy set aside first, before the write failed.
    EXPECT_FALSE(closeMain());
    EXPECT_EQ(readFile(autosave() + "~"), "not really audio\n");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(autosave())).isSymLink());
    EXPECT_EQ(readFile(autosave()), "not really audio\n");
}

// A close while the autosave's place is still dead must neither hang nor
// write: it fails at once with the reason, and the window stays.
TEST_F(StalledMountTest, ACloseWhileTheAutosavesPlaceIsStillDeadFailsAtOnceAndTouchesNothing)
{
    ASSERT_TRUE(QFile::link(QString::fromStdString(mount.path("a.mp3")), QString::fromStdString(autosave())));
    testing::internal::CaptureStderr();
    start();
    testing::internal::GetCapturedStderr();
    const std::string b = makeTrack("b.mp3");
    main().AddFiles({b});
    ASSERT_TRUE(finishAdds());

    const auto begun = Wall::now();
    EXPECT_FALSE(closeMain());
    EXPECT_LT(since(begun), kDeadline * 2);
    EXPECT_EQ(dialogs.errors,
              (Lines {"Cannot create file \"" + autosave() + "\". The file system did not answer in time."}));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(autosave())).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(autosave() + "~")));
    mount.release();
}

TEST_F(StalledMountTest, LoadListDropsTheStalledEntriesInTime)
{
    startWith({});
    const std::string a = makeTrack("a.mp3");
    const std::string list = writeFile("list.kv", mount.path("a.mp3") + "\r\n" + a + "\r\n");
    dialogs.expectFiles({list});

    const auto begun = Wall::now();
    main().BtnLoadList->click();
    EXPECT_LT(since(begun), kLimit);
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {a}));
}

TEST_F(StalledMountTest, DeleteFromComputerOnAStalledMountKeepsTheEntryWithTheReason)
{
    ASSERT_NO_FATAL_FAILURE(selectAnEntryOnTheStalledMountToDelete());

    const auto begun = Wall::now();
    main().BtnFizDelete->click();
    EXPECT_LT(since(begun), kLimit);
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], mount.path("a.mp3")}));
    EXPECT_EQ(dialogs.errors, (Lines {"Cannot delete file \"" + mount.path("a.mp3") +
                                      "\". The file system did not answer in time."}));
}

// A place that did not answer is not asked again, so a second touch costs
// nothing: the window is not held a second time.
TEST_F(StalledMountTest, ASecondDeleteOnTheDeadMountAnswersAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(selectAnEntryOnTheStalledMountToDelete());
    main().BtnFizDelete->click();
    ASSERT_EQ(dialogs.errors.size(), 1u);

    main().LbxFileName->setSelected(1, true);
    dialogs.expectBox(MessageResult::Yes);
    const auto begun = Wall::now();
    main().BtnFizDelete->click();
    EXPECT_LT(since(begun), kDeadline / 2);
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], mount.path("a.mp3")}));
    EXPECT_EQ(dialogs.errors, (Lines(2, "Cannot delete file \"" + mount.path("a.mp3") +
                                           "\". The file system did not answer in time.")));
}

// Files handed over behind a folder on a place already known to be dead
// come at once: the close that follows saves them.
TEST_F(StalledMountTest, FilesHandedOverBehindAWalkOnAKnownDeadPlaceAreSavedByTheClose)
{
    startWith({"a.mp3"});
    EXPECT_FALSE(isRegularFileInTime(mount.path("folder")));
    setLookupDeadline(std::chrono::seconds(60));
    const std::string b = makeTrack("b.mp3");
    main().AddFiles({mount.path("folder")});
    main().AddFiles({b});
    EXPECT_TRUE(closeMain());
    program.reset();
    EXPECT_EQ(readFile(autosave()), paths[0] + "\r\n" + b + "\r\n");
}

// Lookups of a list with paths on a dead mount beside a local file.
class RegularFileFlags : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mount.mounted()) << mount.why();
        setLookupDeadline(kDeadline);
        QFile f(QString::fromStdString(local));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void TearDown() override { setLookupDeadline(std::chrono::seconds(5)); }

    StalledMount mount {kWatchdog};
    QTemporaryDir dir;
    const std::string local = dir.path().toStdString() + "/x.mp3";
};

TEST_F(RegularFileFlags, ADeadMountCostsOneDeadlineAndOtherPathsStillCount)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i)
        paths.push_back(i % 2 ? local : mount.path(i % 4 ? "a.mp3" : "folder/b.mp3"));

    const auto begun = Wall::now();
    const std::vector<char> flags = regularFileFlags(paths);
    const auto took = Wall::now() - begun;
    setLookupDeadline(std::chrono::seconds(5));
    EXPECT_LT(took, 3 * kDeadline);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(flags[i] != 0, i % 2 == 1) << paths[i];
}

// A link into the dead mount (a music folder that points at a share) must
// not make the link's own disk count as dead.
TEST_F(RegularFileFlags, APathThroughALinkIntoADeadMountLeavesTheLinksDiskAlive)
{
    const std::string link = dir.path().toStdString() + "/Music";
    ASSERT_TRUE(QFile::link(QString::fromStdString(mount.path("folder")), QString::fromStdString(link)));
    const std::vector<char> flags = regularFileFlags({link + "/b.mp3", local, local});
    QFile::remove(QString::fromStdString(link));  // before the folder goes, which would look through it
    EXPECT_EQ(flags, (std::vector<char> {0, 1, 1}));
}

// One slow file on a mount that otherwise answers: only what lies under it
// counts as missing. (The kernel holds every lookup in the slow file's folder
// meanwhile, so the file that answers is in another folder.)
TEST(RegularFileFlagsOneSlowFile, OnlyThePathThatDidNotAnswerCountsAsMissing)
{
    StalledMount mount(kWatchdog, "/folder/b.mp3");
    ASSERT_TRUE(mount.mounted()) << mount.why();
    setLookupDeadline(kDeadline);
    const std::vector<char> flags = regularFileFlags({mount.path("folder/b.mp3"), mount.path("a.mp3")});
    setLookupDeadline(std::chrono::seconds(5));
    EXPECT_EQ(flags, (std::vector<char> {0, 1}));
}

namespace {

int threadCount()
{
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

// The caller's list is read in place, not copied: the worker stuck on the
// dead mount, abandoned by the check, must not touch it once the check has
// returned and the list is gone (a sanitizer build reports it if it does),
// and it ends by itself once the mount answers.
TEST_F(RegularFileFlags, AnAbandonedLookupEndsOnItsOwnWithoutTheCallersList)
{
    const int before = threadCount();

    auto paths = std::make_unique<std::vector<std::string>>(
        std::vector<std::string> {local, mount.path("a.mp3"), local, mount.path("folder/b.mp3"), local});
    std::vector<char> flags;
    {
        ExistenceCheck check(*paths);
        flags = check.flags();
    }
    setLookupDeadline(std::chrono::seconds(5));
    EXPECT_EQ(flags, (std::vector<char> {1, 0, 1, 0, 1}));
    paths.reset();
    EXPECT_GT(threadCount(), before);  // the abandoned worker, still stuck

    mount.release();
    test::waitUntil([before] { return threadCount() <= before; }, kLimit);
    EXPECT_EQ(threadCount(), before);
}

TEST_F(StalledMountTest, FilesFromOutsideOnAStalledMountAreSkippedInTime)
{
    startWith({"a.mp3"});
    const std::string b = makeTrack("b.mp3");

    const auto begun = Wall::now();
    main().AddFiles({mount.path("a.mp3"), b, mount.path("folder")});
    ASSERT_TRUE(finishAdds());
    EXPECT_LT(since(begun), kLimit);
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], b}));
}

// The walk waits on the mount for as long as it is held: the window must go
// on meanwhile, and the sets given are added in their order once it answers.
TEST_F(StalledMountTest, TheWindowAnswersWhileAFolderIsWalkedAndTheSetsKeepTheirOrder)
{
    setLookupDeadline(std::chrono::seconds(60));
    startWith({"a.mp3"});
    const std::string b = makeTrack("b.mp3");

    const auto begun = Wall::now();
    main().AddFiles({mount.path("folder")});
    main().AddFiles({b});
    EXPECT_LT(since(begun), std::chrono::seconds(1));
    bool answered = false;
    QTimer::singleShot(0, [&answered] { answered = true; });
    EXPECT_TRUE(QTest::qWaitFor([&answered] { return answered; }, 1000));
    EXPECT_TRUE(main().addsPending());
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0]}));

    mount.release();
    ASSERT_TRUE(finishAdds());
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], mount.path("folder/b.mp3"), b}));
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3", "3 ] b.mp3"}));
}

// A walk that hangs on a dead share holds the close for a moment only, and
// what it was given is left out of the list the close saves.
TEST_F(StalledMountTest, ACloseWaitsOnlyBrieflyForAWalkOnADeadMount)
{
    setLookupDeadline(std::chrono::seconds(60));
    startWith({"a.mp3"});
    main().AddFiles({mount.path("folder")});

    const auto begun = Wall::now();
    EXPECT_TRUE(closeMain());
    program.reset();
    EXPECT_LT(since(begun), std::chrono::seconds(4));
    EXPECT_EQ(readFile(autosave()), paths[0] + "\r\n");
}

// After one deadline the dead place answers "no answer" at once, whoever asks,
// and leaves no further thread waiting; once it answers again, so do the
// lookups.
TEST_F(RegularFileFlags, APlaceThatDidNotAnswerIsNotWaitedForAgainUntilItAnswers)
{
    const int before = threadCount();
    EXPECT_EQ(regularFileFlags({mount.path("a.mp3")}), (std::vector<char> {0}));
    for (int i = 0; i < 4; ++i) {
        const auto begun = Wall::now();
        const std::vector<char> flags = regularFileFlags({mount.path("a.mp3"), local});
        EXPECT_LT(Wall::now() - begun, kDeadline / 2) << i;
        EXPECT_EQ(flags, (std::vector<char> {0, 1}));
    }
    // Only the lookup stuck on the place is left, once the others have ended.
    test::waitUntil([before] { return threadCount() <= before + 1; }, kLimit);
    EXPECT_EQ(threadCount(), before + 1);

    mount.release();
    EXPECT_TRUE(test::waitUntil([this] { return regularFileFlags({mount.path("a.mp3")}) == std::vector<char> {1}; }, kLimit));
}

// Every path given under a place that stopped answering costs nothing once
// the first has cost its deadline, so the files given after them come soon.
TEST_F(RegularFileFlags, AWalkOfManyPathsOnADeadPlaceCostsOneDeadline)
{
    const std::vector<std::string> given = {mount.path("folder"), mount.path("folder/b.mp3"),
                                            mount.path("folder/c.mp3"), mount.path("folder/d"), local};
    const auto begun = Wall::now();
    const std::vector<std::string> files = filesToAdd(given);
    EXPECT_LT(Wall::now() - begun, 2 * kDeadline);
    EXPECT_EQ(files, (Lines {local}));
}

// A walker given up on stops when its lookup returns: it does not go on
// through the tree it was given.
TEST_F(RegularFileFlags, AnAbandonedWalkerDoesNotWalkOnOnceItsLookupReturns)
{
    const int before = threadCount();
    EXPECT_EQ(filesToAdd({mount.path("folder")}), Lines {});
    mount.release();
    test::waitUntil([before] { return threadCount() <= before; }, kLimit);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(mount.calls().find("readdir /folder"), std::string::npos) << mount.calls();
}
