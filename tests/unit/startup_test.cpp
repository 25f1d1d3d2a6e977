// Start-up restore from the autosave playlist, and what closing writes back.
#include "app/signal_close.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "support/app_fixture.h"
#include "windows/frm_about.h"
#include "windows/frm_control_playing.h"
#include "windows/frm_find_form.h"
#include "windows/frm_font_control.h"
#include "windows/frm_progress_sort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;

namespace {
// Drives the program end to end around the playlist file "Npl": a test lays down the bytes and the
// tracks they name, calls start(), then compares the two list boxes, the command states and the
// recorded error dialogs. The file has to be in place before start(), since the restore happens
// there. Tests of the way out go on through closeMain(), or through a signal and runLoop(), and
// read back what is then on disk. Tests that go through several rounds share one directory between
// them, so files left by one round are still there in the next.
const std::vector<bool> kAllOff(6, false);
// Expected whenever an autosave file was there at start, even if no entry survived or the file
// could not be opened; kAllOff is for a start that found no such file. The flags therefore tell
// nothing about whether the list has entries.
const std::vector<bool> kStartupOn = {true, true, true, true, false, false};

// Runs the application's event loop, as the program does, until something
// ends it: its exit status, or -1 when nothing did within five seconds.
int runLoop()
{
    // Being local, the timer dies with this call, so a limit that has not run out cannot end a
    // later loop.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    limit.start(5000);
    return QCoreApplication::exec();
}
}  // namespace

class Startup : public AppFixture {};
// Needs a user whom file permissions bind; the test run repeats these as one.
class StartupUnprivileged : public AppFixture {};

TEST_F(Startup, CreatesTheSixWindowsInOrderWithTheirCaptions)
{
    start();
    EXPECT_EQ(main().windowTitle().toStdString(), "Kelvro player");
    EXPECT_EQ(program->FrmFindForm->windowTitle(), "Search");
    EXPECT_EQ(program->FrmAbout->windowTitle(), "About");
    EXPECT_EQ(program->FrmControlPlaying->windowTitle(), "Playing");
    EXPECT_EQ(program->FrmProgressSort->windowTitle(), "Sorting list");
    EXPECT_EQ(program->FrmFontControl->windowTitle(), "Font");
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(program->FrmControlPlaying->isVisible());
    EXPECT_FALSE(program->FrmAbout->isVisible());
    EXPECT_FALSE(program->FrmFindForm->isVisible());
    EXPECT_EQ(main().pos(), QPoint(194, 116));
    EXPECT_EQ(main().centralWidget()->size(), QSize(402, 407));
    // The panel touches the main window's right edge, tops aligned.
    EXPECT_EQ(program->FrmControlPlaying->pos().x(), main().frameGeometry().right() + 1);
    EXPECT_EQ(program->FrmControlPlaying->pos().y(), main().frameGeometry().top());
}

TEST_F(Startup, NoAutosaveLeavesEverythingEmptyAndDisabled)
{
    start();
    EXPECT_TRUE(displayLines().empty());
    EXPECT_EQ(main().LbxDirName.count(), 0);
    EXPECT_EQ(commandStates(), kAllOff);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(Startup, RestoresExistingEntriesNumberedInStep)
{
    const std::string a = makeTrack("a.mp3"), c = makeTrack("c.mp3");
    // b.mp3 is listed but never created, so the restore has a gap to close between two good
    // entries.
    writeFile("Npl", a + "\r\n" + path("b.mp3") + "\r\n" + c + "\r\n");
    start();
    // Numbers are given after missing entries are dropped: c.mp3 is third in the file but shown as
    // 2. Both lists must stay in step, as a display line and its path share an index.
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] c.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {a, c}));
    EXPECT_EQ(commandStates(), kStartupOn);
    EXPECT_TRUE(selectedLines().empty());
    EXPECT_EQ(main().fields.SavedIndex, 0);
    // One past the last number shown: two entries were restored, so 3.
    EXPECT_EQ(main().fields.LineNumber, 3);
    // Length of the longest display line: "1 ] " is 4 characters and "a.mp3" is 5, which makes 9.
    EXPECT_EQ(program->MaxLineLength, 9);
}

TEST_F(Startup, BadAutosaveContentsKeepOnlyExistingFiles)
{
    const std::string a = makeTrack("a.mp3");
    // A folder with a track's extension: it exists, so a test for mere existence would wrongly let
    // it in.
    QDir(dir.path()).mkdir("folder.mp3");
    struct Case {
        const char* name;
        std::string bytes;
        Lines expected;
    };
    // CR and LF each end a line on their own, and repeated paths are kept, hence three entries
    // from the lone CR and LF row. The strings holding NUL or raw bytes pass an explicit length,
    // because a plain literal would stop at its first NUL.
    const Case cases[] = {
        {"only empty lines", "\r\n\n\r\r\n", {}},
        {"all missing", path("x.mp3") + "\r\n" + path("y.mp3"), {}},
        {"directory entry", path("folder.mp3") + "\r\n" + a, {a}},
        {"lone CR and LF", a + "\r" + a + "\n" + a, {a, a, a}},
        {"NUL ends the data", a + "\r\n" + std::string("\0", 1) + a, {a}},
        {"1 MB line", std::string(1 << 20, 'q') + "\n" + a, {a}},
        {"binary garbage", std::string("\x01\x02\xff\xfe\x80", 5) + "\n" + a, {a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("Npl", c.bytes);
        start();
        EXPECT_EQ(main().LbxDirName.lines(), c.expected);
        EXPECT_EQ(main().LbxFileName->count(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(commandStates(), kStartupOn);
        EXPECT_TRUE(dialogs.errors.empty());
        // Ends this round's program before the next round overwrites "Npl" and starts another.
        program.reset();
    }
}

TEST_F(Startup, AutosaveThatIsAFolderIsNoPlaylist)
{
    QDir(dir.path()).mkdir("Npl");
    start();
    EXPECT_EQ(commandStates(), kAllOff);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(StartupUnprivileged, UnreadableAutosaveReportsAndGoesOn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file; run unprivileged";
    writeFile("Npl", makeTrack("a.mp3") + "\r\n");
    ::chmod(autosave().c_str(), 0);
    start();
    // ASSERT rather than EXPECT, because the next line indexes errors[0].
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "Cannot open file \"" + autosave() + "\". Permission denied.");
    EXPECT_EQ(commandStates(), kStartupOn);
    EXPECT_EQ(main().LbxFileName->count(), 0);
    EXPECT_TRUE(program->FrmFontControl != nullptr);  // the other windows were still created
}

TEST_F(Startup, FontWindowReplacesTheStartupExtent)
{
    // 50 characters: start-up sets 405 (E > W), the font window's rule gives 0.
    const std::string track = makeTrack(std::string(46 - 4, 'n') + ".mp3");
    // The name has 42 + 4 = 46 characters and the prefix "1 ] " adds 4, which gives the 50 checked
    // below.
    writeFile("Npl", track + "\r\n");
    start();
    ASSERT_EQ(main().LbxFileName->line(0).size(), 50u);
    EXPECT_EQ(main().LbxFileName->horizontalExtent(), 0);
    EXPECT_EQ(main().LbxFileName->fontSize(), 10);
}

TEST_F(Startup, CloseWritesThePlaylistAndQuitDoesNot)
{
    const std::string a = makeTrack("a.mp3"), c = makeTrack("c.mp3");
    // Lone LF and no final line end, so the CRLF after both entries below shows that the close
    // writes its own format and does not copy the input.
    writeFile("Npl", a + "\n" + c);
    start();
    ASSERT_TRUE(closeMain());
    EXPECT_EQ(readFile(autosave()), a + "\r\n" + c + "\r\n");

    // Quit after a change leaves the file as the last close wrote it.
    start();
    // Makes the list differ from the file; otherwise an unwanted write on quitting would leave the
    // same bytes and go unnoticed.
    main().LbxDirName.remove(0);
    main().N17Click();
    program.reset();
    EXPECT_EQ(readFile(autosave()), a + "\r\n" + c + "\r\n");
}

TEST_F(Startup, CloseWithAnEmptyPlaylistDeletesTheAutosave)
{
    // The file exists but yields no entry, so the close has something to delete.
    writeFile("Npl", "\r\n");
    start();
    ASSERT_TRUE(closeMain());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(autosave())));
    // and creates none when there was none
    start();
    ASSERT_TRUE(closeMain());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(autosave())));
}

TEST_F(Startup, CloseClosesTheDeviceFirst)
{
    const std::string a = makeTrack("a.mp3");
    writeFile("Npl", a);
    start();
    main().LbxFileNameDblClick();
    // Proves the device was open, so that finding it closed afterwards means something.
    ASSERT_TRUE(device().isOpen());
    ASSERT_TRUE(closeMain());
    EXPECT_FALSE(device().isOpen());
}

TEST_F(Startup, FailedCloseKeepsTheWindowOpenAndRetries)
{
    // /proc takes no new files, not even from root.
    executable = "/proc/kelvroplay";
    start();
    // Path and display line are added by hand to both lists. With an empty list the close would
    // have no file to create, and so nothing to fail at.
    main().LbxDirName.add(makeTrack("a.mp3"));
    main().LbxFileName->add("1 ] a.mp3");
    EXPECT_FALSE(closeMain());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    // rfind with position 0 is a prefix test; the system's own reason that follows is left open.
    EXPECT_EQ(dialogs.errors[0].rfind("Cannot create file \"/proc/Npl\". ", 0), 0u) << dialogs.errors[0];
    EXPECT_TRUE(main().isVisible());

    // The autosave lies beside the executable, so this moves the target to a writable folder, and
    // the same program's next close succeeds.
    executable = path("kelvroplay");
    EXPECT_TRUE(closeMain());
    EXPECT_EQ(readFile(autosave()), path("a.mp3") + "\r\n");
}

// Mode 0555 bars new names in the folder but leaves the target itself writable. A write in place
// would therefore succeed for an ordinary user; the failure expected here shows that the new
// contents first go to another file. Root is not bound by the mode, so there the write succeeds
// and "new" is expected.
TEST_F(Startup, SavingNeverLeavesATruncatedFile)
{
    // A failed write keeps the old bytes: nothing is truncated before the new
    // contents are safe.
    const std::string target = writeFile("list.kv", "old\r\n");
    ::chmod(dir.path().toUtf8().constData(), 0555);
    bool failed = false;
    try {
        writeWholeFile(target, "new\r\n");
    } catch (const Error&) {
        failed = true;
    }
    ::chmod(dir.path().toUtf8().constData(), 0755);
    if (::geteuid() != 0) {
        EXPECT_TRUE(failed);
    }
    EXPECT_EQ(readFile(target), failed ? "old\r\n" : "new\r\n");
    // No temporary file is left behind either way.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(Startup, ALongPlaylistKeepsItsOrderWhileMissingEntriesDrop)
{
    // Long enough for the existence checks to be shared between threads.
    std::string npl;
    Lines kept;
    for (int i = 0; i < 9000; ++i) {
        const std::string name = "t" + std::to_string(i) + ".mp3";
        // Drops i = 1, 4, 7 and so on: 3000 of the 9000 entries, spread evenly so that a chunk
        // handled out of order would show.
        if (i % 3 == 1) {
            npl += path(name) + "\r\n";
            continue;
        }
        kept.push_back(writeFile(name, ""));
        npl += kept.back() + "\r\n";
    }
    writeFile("Npl", npl);
    start();
    EXPECT_EQ(main().LbxDirName.lines(), kept);
    ASSERT_EQ(main().LbxFileName->count(), 6000);
    // 8999 % 3 is 2, so the last entry listed is also kept and takes number 6000.
    EXPECT_EQ(main().LbxFileName->line(5999), "6000 ] t8999.mp3");
}

// What a close keeps as "Npl~" when it would lose entries the start-up read.
TEST_F(Startup, ACloseThatWouldLoseEntriesKeepsThePreviousAutosaveBeside)
{
    struct Case {
        const char* name;
        int missing;       // of three listed tracks, how many are gone at start
        bool addOne;       // the user adds a track before closing
        bool keeps;        // "Npl~" holds the old bytes afterwards
    };
    // The third row reads three, drops one and adds one: three are written again, yet one entry is
    // lost. Comparing counts of entries read and written would miss it.
    const Case cases[] = {
        {"all missing: the close would delete it", 3, false, true},
        {"some missing: the close would write fewer", 1, false, true},
        {"as many written as read, one dropped at start", 1, true, true},
        {"nothing missing", 0, false, false},
        {"nothing missing, one more written", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A backup from an earlier round would otherwise pass for this round's.
        QFile::remove(QString::fromStdString(autosave() + "~"));
        std::string npl;
        Lines kept;
        for (int i = 0; i < 3; ++i) {
            const std::string p = path("t" + std::to_string(i) + ".mp3");
            // Tracks made in earlier rounds stay in the folder, so removing them here keeps the
            // rows independent of their order. With missing = 1, t0 is gone while t1 and t2
            // remain.
            if (i < c.missing)
                QFile::remove(QString::fromStdString(p));
            else
                kept.push_back(makeTrack("t" + std::to_string(i) + ".mp3"));
            npl += p + "\r\n";
        }
        writeFile("Npl", npl);
        start();
        if (c.addOne) {
            kept.push_back(makeTrack("new.mp3"));
            // The answer must be set before the click, which is what asks for files.
            dialogs.expectFiles({kept.back()});
            main().BtnAddFile->click();
        }
        ASSERT_TRUE(closeMain());
        program.reset();
        // The autosave itself is what it always was.
        if (kept.empty()) {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(autosave())));
        } else {
            std::string expected;
            for (const auto& p : kept)
                expected += p + "\r\n";
            EXPECT_EQ(readFile(autosave()), expected);
        }
        EXPECT_EQ(QFile::exists(QString::fromStdString(autosave() + "~")), c.keeps);
        if (c.keeps) {
            // The backup holds the old bytes unchanged, including the paths that were missing at
            // start.
            EXPECT_EQ(readFile(autosave() + "~"), npl);
        }
    }
}

TEST_F(Startup, ASecondSaveOfTheSameListKeepsTheFirstBackup)
{
    // The session's end saves, then the window's close saves again.
    const std::string a = makeTrack("a.mp3");
    const std::string npl = a + "\r\n" + path("gone.mp3") + "\r\n";
    writeFile("Npl", npl);
    start();
    // After this save "Npl" holds only a.mp3. If the close backed that up in turn, the path of
    // gone.mp3 would be lost from "Npl~".
    main().SaveAutosave();
    ASSERT_TRUE(closeMain());
    EXPECT_EQ(readFile(autosave() + "~"), npl);
    EXPECT_EQ(readFile(autosave()), a + "\r\n");
}

TEST_F(StartupUnprivileged, AnUnreadableAutosaveIsKeptBesideWhenTheCloseReplacesIt)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file; run unprivileged";
    // The entry is never read, so the track need not exist; only its bytes matter, for the
    // comparison at the end.
    writeFile("Npl", "/music/x.mp3\r\n");
    ::chmod(autosave().c_str(), 0);
    start();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    dialogs.expectFiles({makeTrack("a.mp3")});
    main().BtnAddFile->click();
    ASSERT_TRUE(closeMain());
    EXPECT_EQ(readFile(autosave()), path("a.mp3") + "\r\n");
    ::chmod((autosave() + "~").c_str(), 0644);
    EXPECT_EQ(readFile(autosave() + "~"), "/music/x.mp3\r\n");
}

TEST_F(Startup, ASignalDuringTheRestoreClosesOnceTheWholeListIsIn)
{
    const std::string a = makeTrack("a.mp3"), c = makeTrack("c.mp3");
    writeFile("Npl", a + "\r\n" + path("gone.mp3") + "\r\n" + c + "\r\n");
    // Must be constructed before the raise, as SIGTERM's default action would end the test
    // process.
    SignalClose signalClose;
    ::raise(SIGTERM);  // before any window exists: noted, not acted upon
    start();
    ASSERT_EQ(main().LbxDirName.count(), 2);
    // From here the signal noted earlier can be acted upon; the restore is complete by now, so the
    // close saves both entries and not a partial list.
    signalClose.arm(*program);
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(readFile(autosave()), a + "\r\n" + c + "\r\n");
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(Startup, ASignalWhoseSaveFailsExitsNonZeroWithTheReasonOnStandardError)
{
    executable = "/proc/kelvroplay";  // /proc takes no new files, not even from root
    start();
    main().LbxDirName.add(makeTrack("a.mp3"));
    main().LbxFileName->add("1 ] a.mp3");
    SignalClose signalClose;
    signalClose.arm(*program);
    // Capture starts before the signal and ends after the loop, so it spans the failed save.
    testing::internal::CaptureStderr();
    ::raise(SIGHUP);
    const int status = runLoop();
    const std::string err = testing::internal::GetCapturedStderr();
    // Told apart from 0, a close that saved, and from -1, runLoop() giving up after its limit.
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Cannot create file \"/proc/Npl\". "), std::string::npos) << err;
    EXPECT_TRUE(dialogs.errors.empty());  // no box that nobody may answer
}
