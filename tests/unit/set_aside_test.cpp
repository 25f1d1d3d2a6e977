// The lists a close sets aside before it deletes the autosave or writes fewer
// entries: the last three stay, and a failure to set one aside never costs
// the autosave itself.
#include "platform/system/set_aside.h"
#include "support/app_fixture.h"

#include <QDir>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;

// Tests how an old autosave is kept as "Npl~", "Npl~2" and "Npl~3", newest first, both through
// whole runs of the player and by driving SetAside directly. Direct use goes in two steps: move()
// shifts the lists along and returns an empty string or the reason it failed, then finish() drops
// the oldest or undo() puts everything back. The run tests start the player on a prepared "Npl",
// edit the list, close, and compare the files on disk. The last test also watches the folder, to
// see what happened to "Npl" during the close and not just its final state.
class SetAsideLists : public AppFixture {
protected:
    // Every "Npl*" in the folder and what it holds ("<folder>" for a folder).
    std::map<std::string, std::string> names()
    {
        std::map<std::string, std::string> found;
        for (const QFileInfo& f : QDir(dir.path()).entryInfoList({"Npl*"}, QDir::Files | QDir::Dirs | QDir::Hidden))
            found[f.fileName().toStdString()] = f.isDir() ? "<folder>" : readFile(f.filePath().toStdString());
        return found;
    }
    // One run of the player: start, the user's edit, close.
    void run(const std::function<void()>& edit)
    {
        // Destroying the program at the end makes the next run read its list from disk, as a new
        // process would; nothing passes between runs but the files in the folder.
        start();
        edit();
        ASSERT_TRUE(closeMain());
        program.reset();
    }
};

TEST_F(SetAsideLists, ABackupSurvivesTheCloseOfALaterRunThatSetsAnotherAside)
{
    // Run 1 starts while the music drive is away: every entry drops.
    std::string hundred;
    // None of these paths exists, so the start drops all 100 and the close finds an empty list,
    // the case in which the autosave would be deleted.
    for (int i = 0; i < 100; ++i)
        hundred += "/media/away/" + std::to_string(i) + ".mp3\r\n";
    writeFile("Npl", hundred);
    run([] {});
    // Run 2 starts empty and gets three files; run 3 removes one of them.
    const std::vector<std::string> three = {makeTrack("a.mp3"), makeTrack("b.mp3"), makeTrack("c.mp3")};
    run([&] {
        dialogs.expectFiles(three);
        main().BtnAddFile->click();
    });
    // Taken between the runs, because run 3 overwrites the autosave with the two entries left.
    const std::string threeBytes = readFile(autosave());
    run([&] {
        main().LbxFileName->setItemIndex(2);
        main().LbxFileName->setSelected(2, true);
        main().BtnDelFile->click();
    });
    EXPECT_EQ(readFile(autosave()), three[0] + "\r\n" + three[1] + "\r\n");
    EXPECT_EQ(readFile(autosave() + "~"), threeBytes);
    // The second set-aside must push the hundred entries along to "~2", not overwrite them.
    EXPECT_EQ(readFile(autosave() + "~2"), hundred);
}

// Follows the shifting by content: each version is written as "Npl" and then set aside, so after
// five rounds v1 and v2 are gone and v5 is the newest.
TEST_F(SetAsideLists, TheThreeNewestAreKeptAndTheOldestGoesOnlyOnceTheStepWorked)
{
    SetAside aside(autosave());
    for (int version = 1; version <= 5; ++version) {
        writeFile("Npl", "v" + std::to_string(version));
        ASSERT_EQ(aside.move(), "");
        aside.finish();
    }
    using Names = std::map<std::string, std::string>;
    EXPECT_EQ(names(), (Names {{"Npl~", "v5"}, {"Npl~2", "v4"}, {"Npl~3", "v3"}}));

    // A save that then fails puts back all four, the oldest included.
    writeFile("Npl", "v6");
    ASSERT_EQ(aside.move(), "");
    // Between move() and finish() a fourth name holds the oldest list. Deleting it already in
    // move() would leave undo() nothing to restore.
    EXPECT_EQ(names(), (Names {{"Npl~", "v6"}, {"Npl~2", "v5"}, {"Npl~3", "v4"}, {"Npl~4", "v3"}}));
    aside.undo();
    EXPECT_EQ(names(), (Names {{"Npl", "v6"}, {"Npl~", "v5"}, {"Npl~2", "v4"}, {"Npl~3", "v3"}}));

    // Gaps are filled, not shifted past: nothing moves that need not.
    QFile::remove(QString::fromStdString(autosave() + "~2"));
    ASSERT_EQ(aside.move(), "");
    aside.finish();
    // With "~2" free, v5 moves into the gap and v6 takes its place; v3 stays at "~3" since nothing
    // has to make room there.
    EXPECT_EQ(names(), (Names {{"Npl~", "v6"}, {"Npl~2", "v5"}, {"Npl~3", "v3"}}));
}

// Puts a folder in the way at each name in turn, including "Npl~4", which is used only until the
// step is finished. Wherever the obstacle is, the lists must end up under the names they started
// with.
TEST_F(SetAsideLists, ANameInTheWayFailsTheSetAsideAndMovesNothing)
{
    using Names = std::map<std::string, std::string>;
    const Names full = {{"Npl", "now"}, {"Npl~", "v3"}, {"Npl~2", "v2"}, {"Npl~3", "v1"}};
    for (const char* blocked : {"Npl~", "Npl~2", "Npl~3", "Npl~4"}) {
        SCOPED_TRACE(blocked);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        Names before = full;
        // The blocked name is left out, since a file there would keep mkpath from creating the
        // folder.
        for (const auto& [name, bytes] : full)
            if (name != blocked)
                writeFile(name, bytes);
        // The inner folder keeps the obstacle from being empty, so a simple rmdir cannot clear it
        // away.
        QDir(dir.path()).mkpath(QString::fromStdString(blocked) + "/inside");
        before[blocked] = "<folder>";
        const std::string why = SetAside(autosave()).move();
        EXPECT_EQ(why, "\"" + path(blocked) + "\": Is a directory");
        EXPECT_EQ(names(), before);
    }
}

// A close must still succeed when the backup cannot be made, but then it keeps the three old
// entries instead of saving the shorter list. The reason goes to stderr and no error dialog
// appears.
TEST_F(SetAsideLists, ACloseThatCannotSetTheOldListAsideLeavesItAndSaysWhy)
{
    struct Case {
        const char* name;
        bool addsOne;  // the close would write one entry of three, else delete
    };
    const Case cases[] = {{"empty list: the close would delete it", false},
                          {"fewer entries: the close would replace it", true}};
    // The three tracks are never created, so the start drops them and the list is empty before the
    // edit. Adding one then gives one entry against three.
    const std::string npl = path("gone1.mp3") + "\r\n" + path("gone2.mp3") + "\r\n" + path("gone3.mp3") + "\r\n";
    QDir(dir.path()).mkpath("Npl~");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("Npl", npl);
        start();
        if (c.addsOne) {
            dialogs.expectFiles({makeTrack("a.mp3")});
            main().BtnAddFile->click();
        }
        // Captured around the close alone, so output from the start or the edit cannot slip into
        // the exact comparison below.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(closeMain());
        const std::string err = testing::internal::GetCapturedStderr();
        program.reset();
        EXPECT_EQ(readFile(autosave()), npl);
        EXPECT_EQ(err, "kelvroplay: \"" + autosave() + "\" cannot be set aside (\"" + autosave() +
                           "~\": Is a directory), so it is left as it is\n");
        EXPECT_TRUE(dialogs.errors.empty());
    }
}

TEST_F(SetAsideLists, AnAutosaveThatIsALinkIsSetAsideAsALinkEveryTime)
{
    SetAside aside(autosave());
    for (const char* list : {"first.kv", "second.kv"}) {
        writeFile(list, list);
        // QFile::link does not overwrite an existing name, so the second round works only because
        // the first move() took the link itself away and freed "Npl".
        ASSERT_EQ(QFile::link(QString::fromStdString(path(list)), QString::fromStdString(autosave())), true);
        ASSERT_EQ(aside.move(), "");
        aside.finish();
    }
    // The targets show that the links were renamed as links; neither was followed and its list
    // moved instead.
    EXPECT_EQ(QFileInfo(QString::fromStdString(autosave() + "~")).symLinkTarget().toStdString(), path("second.kv"));
    EXPECT_EQ(QFileInfo(QString::fromStdString(autosave() + "~2")).symLinkTarget().toStdString(), path("first.kv"));
}

// Names taken away from the folder (deleted, or renamed to something else)
// while it is watched.
class NamesTakenAway {
public:
    // The kernel queues events from here on, so names() can be called after the work is done. The
    // descriptor is non-blocking, which lets the reading stop when the queue is empty.
    explicit NamesTakenAway(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_MOVED_FROM);
    }
    ~NamesTakenAway() { ::close(fd_); }
    // Drains the queue: events are returned once, and a second call reports only what happened
    // since.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // Aligned for inotify_event because the events are read in place through a cast pointer.
        alignas(inotify_event) char buf[8192];
        ssize_t n = 0;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // The length is zero when an event carries no name.
                if (e->len > 0)
                    out.emplace_back(e->name);
                // Events vary in size: a fixed header followed by a padded name whose length is in
                // len.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return out;
    }

private:
    int fd_;
};

// Runs the same close on a plain autosave and on one that links to another file. Replacing "Npl"
// by renaming a new file over it reports neither event for that name, whereas moving it away first
// would, even if it were back by the end.
TEST_F(SetAsideLists, ACloseThatSetsTheListAsideNeverLeavesNoAutosaveAndKeepsItsModeAndLink)
{
    for (const bool viaLink : {false, true}) {
        SCOPED_TRACE(viaLink ? "the autosave is a link to a list beside it" : "the autosave is a plain file");
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        const std::string a = makeTrack("a.mp3");
        const std::string b = makeTrack("b.mp3");
        const std::string old = a + "\r\n" + b + "\r\n";
        const std::string list = viaLink ? path("private.kv") : autosave();
        writeFile(viaLink ? "private.kv" : "Npl", old);
        // Owner-only access, so that a replacement or backup created with ordinary default
        // permissions would show up below.
        ASSERT_EQ(::chmod(list.c_str(), 0600), 0);
        if (viaLink) {
            ASSERT_EQ(::symlink(list.c_str(), autosave().c_str()), 0);
        }
        start();
        // One fewer entry than the start read: the old list is set aside.
        main().LbxFileName->setItemIndex(1);
        main().LbxFileName->setSelected(1, true);
        // Watching begins after the start, so only the edit and the close are recorded.
        NamesTakenAway watch(dir.path().toStdString());
        main().BtnDelFile->click();
        ASSERT_TRUE(closeMain());
        program.reset();
        const std::vector<std::string> taken = watch.names();
        EXPECT_EQ(std::count(taken.begin(), taken.end(), "Npl"), 0) << "Npl was renamed away or deleted";
        EXPECT_EQ(readFile(list), a + "\r\n");
        // In the link case the backup must hold the old bytes itself; a second link to the same
        // list would now show the shortened one.
        EXPECT_EQ(readFile(autosave() + "~"), old);
        struct stat st {};
        // lstat looks at the link itself, while the stat below follows it to the file whose mode
        // counts.
        ASSERT_EQ(::lstat(autosave().c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), viaLink);
        for (const std::string& name : {list, autosave() + "~"}) {
            ASSERT_EQ(::stat(name.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
    }
}
