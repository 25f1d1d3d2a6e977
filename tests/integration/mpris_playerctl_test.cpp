// The media keys as a desktop drives them: playerctl, the client most people
// script their keys with, on a private bus, with the real device playing
// generated media.
#include "app/desktop.h"
#include "app/program.h"
#include "platform/media/gst_media_device.h"
#include "platform/system/dispatch.h"
#include "platform/toolkit/qt_clock.h"
#include "support/private_bus.h"
#include "support/sanitizers.h"
#include "support/scripted_dialogs.h"
#include "tone/tone.h"
#include "windows/frm_control_playing.h"
#include "windows/frm_main.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// Stretches most time limits and the tolerances on a moving position, as sanitizer builds run
// slower.
constexpr int kSlowdown = kSanitizerSlowdown;

// What one run of playerctl left behind. The code stays -1 when the client did not start, did not
// end in time or crashed, so a check for 0 fails in those cases as well.
struct ClientRun {
    int code = -1;
    std::string out;
    std::string err;
};

}  // namespace

// Runs the whole program in the test's process and playerctl as a child process. Both meet on a
// private bus, so the desktop's own session bus and players stay out of it. A test calls
// startWith() first; the other helpers need the program and the service it creates.
class MprisPlayerctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown() still runs, with keys and program
        // null.
        if (QStandardPaths::findExecutable("playerctl").isEmpty())
            GTEST_SKIP() << "playerctl is not installed (scripts/setup.sh installs it)";
        if (!bus.up())
            GTEST_SKIP() << "dbus-daemon could not be started";
        // Reported errors land in the same list as the scripted dialogs' errors, so one check for
        // an empty list covers both.
        setErrorReporter([this](const std::string& text) { dialogs.errors.push_back(text); });
    }
    void TearDown() override
    {
        // The service was made from the program, so it goes first. The reporter captures this
        // fixture and is taken back before the fixture is destroyed.
        keys.reset();
        program.reset();
        setErrorReporter(nullptr);
    }

    // The program with these 10 s tones as its autosave playlist, on the bus.
    void startWith(const std::vector<std::string>& names)
    {
        // The playlist has to be complete before the program is created, as the windows load it on
        // creation: one full path per line, ended by CR LF.
        std::ofstream npl(dir.filePath("Npl").toStdString(), std::ios::binary);
        for (const std::string& name : names) {
            tracks.push_back(dir.path().toStdString() + "/" + name);
            // A name may carry a folder, such as "id3/song.mp3", which must exist before the tone
            // is written.
            QDir().mkpath(QFileInfo(QString::fromStdString(tracks.back())).path());
            const QString suffix = QFileInfo(QString::fromStdString(name)).suffix();
            generateTestTone(tracks.back(),
                             suffix == "mp3" ? ToneFormat::Mp3 : suffix == "ogg" ? ToneFormat::Ogg : ToneFormat::Wav,
                             100);
            npl << tracks.back() << "\r\n";
        }
        // Flushes the list to disk; the stream would otherwise stay open, with lines still
        // buffered, while the program reads it.
        npl.close();
        program = std::make_unique<Program>(Services {
            clock, dialogs,
            [this] {
                // Synchronised to the clock, so a 10 s tone takes 10 s and positions can be
                // compared with elapsed time.
                auto d = std::make_unique<GstMediaDevice>("fakesink sync=true");
                // Only a view: the program owns the device, and the pointer is valid while the
                // program lives.
                device = d.get();
                return d;
            },
            [this] { return dir.filePath("kelvroplay").toStdString(); }});
        program->createWindows();
        // Shows that the list written above was really loaded, one line for each name.
        ASSERT_EQ(program->FrmMain->LbxFileName->count(), static_cast<int>(names.size()));
        keys = joinBus(*program, bus.connect("player"));
        // Until the service has its name on the bus, playerctl would find no player.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !keys->busName().isEmpty(); }, 5000));
    }

    // playerctl on the private bus; the player answers on this thread, so the
    // loop runs while it waits.
    ClientRun playerctl(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the child's environment is changed; this process keeps its own session bus address.
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        p.setProcessEnvironment(env);
        p.start("playerctl", QStringList {"--player=kelvroplay"} + args);
        ClientRun run;
        if (!p.waitForStarted(5000))
            return run;
        // QProcess::waitForFinished() would block this thread and the player could not answer, so
        // client and player would wait for each other until the time limit.
        const bool ended = QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 10000 * kSlowdown);
        EXPECT_TRUE(ended) << args.join(' ').toStdString();
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
            return run;
        }
        // An exit code means something only after a normal exit.
        run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Drops the line end playerctl prints, so that results compare equal to plain words such
        // as "Playing".
        run.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
        run.err = QString::fromUtf8(p.readAllStandardError()).trimmed().toStdString();
        return run;
    }

    std::string status() { return playerctl({"status"}).out; }
    // Text that is not a number, such as the empty output of a failed run, reads as 0.
    double positionSeconds() { return QString::fromStdString(playerctl({"position"}).out).toDouble(); }

    bool waitFor(const std::function<bool()>& pred, int ms = 3000)
    {
        return QTest::qWaitFor(pred, ms * kSlowdown);
    }

    TFrmMain& main() { return *program->FrmMain; }

    // A double-click: the line is selected and its entry plays.
    void playLine(int line)
    {
        main().LbxFileName->setItemIndex(line);
        main().LbxFileName->clearSelection();
        main().LbxFileName->setSelected(line, true);
        main().LbxFileNameDblClick();
    }

    // Members are destroyed in reverse order: the service before the program, and both before the
    // bus they use.
    PrivateBus bus;
    QTemporaryDir dir;
    QtClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    std::unique_ptr<MediaPlayerService> keys;
    GstMediaDevice* device = nullptr;
    // Full paths in playlist order, so tracks[i] is the file behind line i.
    std::vector<std::string> tracks;
};

TEST_F(MprisPlayerctl, PlayPauseAndNextDriveTheRealDevice)
{
    startWith({"one.wav", "two.wav", "three.wav"});
    main().LbxFileName->setItemIndex(0);
    main().LbxFileName->setSelected(0, true);

    EXPECT_EQ(playerctl({"play"}).code, 0);
    EXPECT_EQ(device->fileName(), tracks[0]);
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(playerctl({"pause"}).code, 0);
    EXPECT_EQ(status(), "Paused");
    // A screen-lock script pausing again must not resume.
    EXPECT_EQ(playerctl({"pause"}).code, 0);
    EXPECT_EQ(status(), "Paused");
    // Taken while paused, so the position stands still; a restart would fall back to the beginning
    // and below this value.
    const int pausedAt = device->position();
    EXPECT_EQ(playerctl({"play"}).code, 0);
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(device->fileName(), tracks[0]);
    EXPECT_GE(device->position(), pausedAt) << "Play started the paused track again";
    EXPECT_EQ(playerctl({"play-pause"}).code, 0);
    EXPECT_EQ(status(), "Paused");
    EXPECT_EQ(playerctl({"play-pause"}).code, 0);
    EXPECT_EQ(status(), "Playing");

    EXPECT_EQ(playerctl({"next"}).code, 0);
    EXPECT_TRUE(waitFor([this] { return device->fileName() == tracks[1]; }));
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}).out, "two.wav");

    // The service notes the track played when the loop waits, as the
    // program's loop does between events; qWaitFor never waits in it.
    QEventLoop idle;
    // The timer ends the loop, which otherwise would have nothing to make it return.
    QTimer::singleShot(50, &idle, &QEventLoop::quit);
    idle.exec();

    // Paused, Next moves on and stays paused.
    EXPECT_EQ(playerctl({"pause"}).code, 0);
    EXPECT_EQ(playerctl({"next"}).code, 0);
    EXPECT_EQ(device->fileName(), tracks[2]);
    EXPECT_EQ(status(), "Paused");
    // The next track is opened but not running, so its position stays at the start.
    EXPECT_LT(device->position(), 100);
    EXPECT_EQ(playerctl({"previous"}).code, 0);
    EXPECT_EQ(device->fileName(), tracks[1]);
    EXPECT_EQ(status(), "Paused");
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisPlayerctl, PositionIsReadAndSetAndSeeksRelatively)
{
    startWith({"one.wav"});
    playLine(0);
    // Half a second must have played before the position is asked for. The lower bound of 0.4 s
    // below leaves a margin, and the upper bound allows for the time playerctl needs to start.
    ASSERT_TRUE(waitFor([this] { return device->position() >= 500; }));
    const double now = positionSeconds();
    EXPECT_GE(now, 0.4);
    EXPECT_LE(now, 3.0 * kSlowdown);

    EXPECT_EQ(playerctl({"position", "6"}).code, 0);  // SetPosition
    EXPECT_EQ(device->mode(), DeviceMode::Playing);
    // The client speaks in seconds and the device in milliseconds. The track plays on while
    // playerctl exits, which the tolerance has to absorb.
    EXPECT_NEAR(device->position(), 6000, 400 * kSlowdown);
    EXPECT_NEAR(positionSeconds(), 6.0, 0.5 * kSlowdown);

    EXPECT_EQ(playerctl({"position", "3-"}).code, 0);  // Seek back 3 s
    EXPECT_EQ(device->mode(), DeviceMode::Playing);
    // The step counts from wherever the track has got to, a little past 6 s, so the tolerance is
    // wider than after the absolute seek.
    EXPECT_NEAR(device->position(), 3000, 600 * kSlowdown);

    // Paused, both keep the pause.
    EXPECT_EQ(playerctl({"pause"}).code, 0);
    EXPECT_EQ(playerctl({"position", "6"}).code, 0);
    EXPECT_EQ(device->mode(), DeviceMode::Paused);
    // Nothing moves while paused, so 100 ms is enough here and needs no scaling. The step back
    // then gives 6000 - 2000 = 4000.
    EXPECT_NEAR(device->position(), 6000, 100);
    EXPECT_EQ(playerctl({"position", "2-"}).code, 0);
    EXPECT_EQ(device->mode(), DeviceMode::Paused);
    EXPECT_NEAR(device->position(), 4000, 100);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisPlayerctl, LoopAndShuffleAreTheWindowsRepeatAndShuffle)
{
    startWith({"one.wav"});
    // A known starting point, so that the first answer below is "None" whatever the default is.
    main().ChkRepeat->setChecked(false);
    EXPECT_EQ(playerctl({"loop"}).out, "None");
    EXPECT_EQ(playerctl({"loop", "Playlist"}).code, 0);
    EXPECT_TRUE(main().ChkRepeat->checked());
    EXPECT_EQ(playerctl({"shuffle", "On"}).code, 0);
    EXPECT_TRUE(main().ChkShuffle->checked());
    EXPECT_EQ(playerctl({"shuffle"}).out, "On");
    // Repeat cannot change while Shuffle is on, and a track does not loop alone.
    playerctl({"loop", "None"});
    playerctl({"loop", "Track"});
    // The two requests above go without a check of their exit codes; what counts is that the mode
    // still reads as before.
    EXPECT_EQ(playerctl({"loop"}).out, "Playlist");
    EXPECT_TRUE(main().ChkRepeat->checked());
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisPlayerctl, TheUrlNamesItsFileAlsoWhenTheNameIsNotUtf8)
{
    // The first name holds an e with acute as the UTF-8 pair C3 A9, the second as the single byte
    // E9, which is not valid UTF-8.
    startWith({"caf\xc3\xa9 1.wav", "caf\xe9 2.wav"});
    // QTemporaryDir cannot remove a name that is not UTF-8.
    const std::shared_ptr<void> removeFile(nullptr, [this](void*) { ::unlink(tracks[1].c_str()); });
    playLine(0);
    const ClientRun url = playerctl({"metadata", "xesam:url"});
    // Stops here on failure, because substr(7) below throws on a text shorter than seven
    // characters.
    ASSERT_EQ(url.code, 0) << url.err;
    EXPECT_NE(url.out.find("/caf%C3%A9%201.wav"), std::string::npos) << url.out;
    EXPECT_EQ(QByteArray::fromPercentEncoding(QByteArray::fromStdString(url.out.substr(7))).toStdString(), tracks[0]);

    playLine(1);
    ASSERT_EQ(device->fileName(), tracks[1]);
    const std::string address = playerctl({"metadata", "xesam:url"}).out;
    EXPECT_NE(address.find("/caf%E9%202.wav"), std::string::npos) << address;
    // Decoded as bytes and not through QString, which would replace the lone E9 and name another
    // file.
    const QByteArray path = QByteArray::fromPercentEncoding(QByteArray::fromStdString(address.substr(7)));
    EXPECT_EQ(path.toStdString(), tracks[1]);
    // Opening the decoded path proves that a client can reach the file from the address alone.
    EXPECT_TRUE(std::ifstream(path.toStdString()).good());
}

TEST_F(MprisPlayerctl, ThePlayKeyWithNothingToPlayDoesNothingWhereTheButtonShowsABox)
{
    startWith({"one.wav", "two.wav"});
    playLine(0);
    // Ends the playback and empties the list, so there is neither a track to resume nor a line to
    // start.
    QTest::mouseClick(program->FrmControlPlaying->Button2, Qt::LeftButton);
    main().BtnClearList->click();

    // CanPlay says Play would do nothing: playerctl does not even send it.
    EXPECT_EQ(playerctl({"status"}).out, "Stopped");
    const ClientRun play = playerctl({"play"});
    EXPECT_NE(play.code, 0);
    EXPECT_TRUE(dialogs.errors.empty());

    // A key daemon that sends Play regardless: nothing to resume, no line to
    // start, no error.
    QDBusConnection client = bus.connect("client");
    // Calls the method directly, past the check of CanPlay that playerctl makes before it sends
    // anything.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        "org.mpris.MediaPlayer2.kelvroplay", "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", "Play");
    testing::internal::CaptureStderr();
    // Sent without blocking, because the service answers on this same thread once the loop runs.
    QDBusPendingCall pending = client.asyncCall(call, 5000);
    const bool answered = QTest::qWaitFor([&pending] { return pending.isFinished(); }, 5000);
    // Fetched before the assertion, so that the capture of stderr ends even when no answer came.
    const std::string ownErrors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered);
    // A refusal would arrive as an error message; the call has to succeed while doing nothing.
    EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(ownErrors, "");
    EXPECT_EQ(playerctl({"status"}).out, "Stopped");
    EXPECT_TRUE(dialogs.errors.empty());

    // The panel's own button keeps its box.
    QTest::mouseClick(program->FrmControlPlaying->Button1, Qt::LeftButton);
    // Exactly one entry, so the box comes from this click and the bus calls before it added none.
    EXPECT_EQ(dialogs.errors, std::vector<std::string> {"No MCI device open."});
}

namespace {

// Tags written by python3-mutagen into a generated file: Vorbis comments into
// .ogg, ID3 frames into .mp3 (APIC carrying the bytes of `picture`, a file).
bool writeTags(const std::string& file, const QString& tags, const std::string& picture = {})
{
    // The tags are pasted in as a Python dictionary literal and must be valid Python. The file
    // names go in as arguments instead, so they need no quoting.
    const QString script = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TPE2, TRCK, TCON, APIC
from mutagen.oggvorbis import OggVorbis
path, picture = sys.argv[1], sys.argv[2]
tags = )" + tags + R"(
if path.endswith(".ogg"):
    f = OggVorbis(path)
    for key, value in tags.items():
        f[key] = value
    f.save()
else:
    id3 = ID3()
    frames = {"title": TIT2, "artist": TPE1, "album": TALB, "albumartist": TPE2, "tracknumber": TRCK, "genre": TCON}
    for key, value in tags.items():
        id3.add(frames[key](encoding=3, text=value))
    if picture:
        id3.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=open(picture, "rb").read()))
    id3.save(path)
)";
    QProcess p;
    // The system's interpreter: python3-mutagen is installed for it, not for
    // another python3 first on the PATH.
    p.start("/usr/bin/python3", {"-c", script, QString::fromStdString(file), QString::fromStdString(picture)});
    // Blocking is fine here: the script does not talk to the player. A script that cannot start or
    // exits with an error gives false.
    const bool done = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    EXPECT_TRUE(done) << p.readAllStandardError().toStdString();
    return done;
}

// Runs the event loop, letting it wait between events, until pred holds.
bool waitIdleFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!pred()) {
        // Looked at after pred, so a condition that already holds succeeds without running the
        // loop.
        if (elapsed.hasExpired(ms))
            return false;
        QEventLoop idle;
        // Wakes the loop after 20 ms even when no event comes, so that pred is tested again and
        // the time limit is noticed.
        QTimer::singleShot(20, &idle, &QEventLoop::quit);
        idle.exec();
    }
    return true;
}

std::string readBytes(const std::string& path)
{
    // A file that is missing gives an empty string, which differs from the expected cover bytes.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(MprisPlayerctl, MetadataCarriesTheTagsAndTheCover)
{
    const QString cache = dir.filePath("cache");
    // A null array means that the variable was not set at all, which the restore below tells apart
    // from set but empty.
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    // Set before the program starts, so that covers it stores end up in the test's folder and are
    // removed with it.
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    // A null pointer with a deleter serves as a scope guard: the deleter runs on leaving the test,
    // also when an assertion returns early.
    const std::shared_ptr<void> restoreCache(nullptr, [&oldCache](void*) {
        oldCache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", oldCache);
    });
    startWith({"id3/song.mp3", "vorbis/song.ogg", "beside/plain.ogg", "bare/plain.mp3"});
    std::ofstream(dir.filePath("embedded.jpg").toStdString(), std::ios::binary) << "\xff\xd8\xff\xe0 embedded cover";
    // Lies beside the track that also has an embedded picture; the first case expects the embedded
    // one to win.
    std::ofstream(dir.filePath("id3/folder.png").toStdString(), std::ios::binary) << "a folder picture";
    // The mixed case of the name is part of the test: the picture must be found all the same.
    std::ofstream(dir.filePath("beside/Cover.JPG").toStdString(), std::ios::binary) << "a cover beside";
    const QString tags = R"({"title": ["Morning Song"], "artist": ["Ann Example"], "album": ["First Light"],
        "albumartist": ["The Examples"], "tracknumber": ["7/12"], "genre": ["Folk"]})";
    // The tracks exist only after startWith(), and they are tagged before the first of them plays,
    // so the player meets the finished tags.
    ASSERT_TRUE(writeTags(tracks[0], tags, dir.filePath("embedded.jpg").toStdString()));
    ASSERT_TRUE(writeTags(tracks[1], tags));

    struct Case {
        std::string title, artist, album, albumArtist, trackNumber, genre;
        std::string artBytes;  // what the artUrl's file holds; empty: no artUrl
    };
    const std::string embedded = readBytes(dir.filePath("embedded.jpg").toStdString());
    // In playlist order. The track number "7/12" is reported as 7, and a file without tags takes
    // its file name as title. The second file has tags but no picture, inside or beside it, so it
    // has no cover.
    const Case cases[] = {
        {"Morning Song", "Ann Example", "First Light", "The Examples", "7", "Folk", embedded},
        {"Morning Song", "Ann Example", "First Light", "The Examples", "7", "Folk", ""},
        {"plain.ogg", "", "", "", "", "", "a cover beside"},
        {"plain.mp3", "", "", "", "", "", ""},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(tracks[i]);
        const Case& c = cases[i];
        playLine(i);
        ASSERT_EQ(device->fileName(), tracks[i]);
        // The tags are asked for when the loop waits, as the program's does.
        ASSERT_TRUE(waitIdleFor([this] { return keys->tagsRead(); }, 5000 * kSlowdown));
        // One client run per key; a key the player does not offer comes back as empty text.
        const auto meta = [this](const char* key) { return playerctl({"metadata", key}).out; };
        EXPECT_EQ(meta("xesam:title"), c.title);
        EXPECT_EQ(meta("xesam:artist"), c.artist);
        EXPECT_EQ(meta("xesam:album"), c.album);
        EXPECT_EQ(meta("xesam:albumArtist"), c.albumArtist);
        EXPECT_EQ(meta("xesam:trackNumber"), c.trackNumber);
        EXPECT_EQ(meta("xesam:genre"), c.genre);
        const std::string art = meta("mpris:artUrl");
        if (c.artBytes.empty()) {
            EXPECT_EQ(art, "");
            continue;
        }
        const std::string file = QUrl(QString::fromStdString(art)).toLocalFile().toStdString();
        EXPECT_EQ(readBytes(file), c.artBytes) << art;
        // An embedded picture has no file of its own for a URL to point to, so it is expected as a
        // file in the program's cache folder.
        if (i == 0) {
            EXPECT_EQ(QFileInfo(QString::fromStdString(file)).path(), cache + "/kelvroplay");
        }
    }
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisPlayerctl, VolumeSetsThePlaybinsLevelWhichHoldsForTheNextTrack)
{
    startWith({"one.wav", "two.wav"});
    playLine(0);
    EXPECT_DOUBLE_EQ(QString::fromStdString(playerctl({"volume"}).out).toDouble(), 1.0);

    const ClientRun set = playerctl({"volume", "0.4"});
    EXPECT_EQ(set.code, 0) << set.err;
    // Compared exactly, as the level has to reach the engine without rounding on the way.
    EXPECT_EQ(device->engineVolume(), 0.4);
    EXPECT_DOUBLE_EQ(QString::fromStdString(playerctl({"volume"}).out).toDouble(), 0.4);

    playLine(1);  // a playbin of its own
    ASSERT_EQ(device->fileName(), tracks[1]);
    // The new track did not get a volume call, so the level must have been carried over to it.
    EXPECT_EQ(device->engineVolume(), 0.4);
    EXPECT_EQ(playerctl({"volume", "0.1-"}).code, 0);
    // 0.4 - 0.1 is not exactly 0.3 in binary, hence the tolerance. Without a level, -1 stands in
    // and the check fails instead of throwing.
    EXPECT_NEAR(device->engineVolume().value_or(-1), 0.3, 1e-9);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisPlayerctl, OpenAddsTheFileAtTheEndAndPlaysItsLine)
{
    startWith({"one.wav", "two.wav"});
    // A blank and a byte that is not UTF-8: the address carries the bytes.
    const std::string outside = dir.path().toStdString() + "/from outside caf\xe9.wav";
    generateTestTone(outside, ToneFormat::Wav, 100);
    // QTemporaryDir cannot remove a name that is not UTF-8.
    const std::shared_ptr<void> removeFile(nullptr, [outside](void*) { ::unlink(outside.c_str()); });
    // The caret line is not the one to start.
    main().LbxFileName->setItemIndex(0);
    main().LbxFileName->setSelected(0, true);

    // The slash is kept out of the encoding so that the path keeps its parts; the blank becomes
    // %20 and the byte E9 becomes %E9.
    const QByteArray url = "file://" + QByteArray::fromStdString(outside).toPercentEncoding("/");
    // Makes sure that the address really contains an encoded blank, or the test would prove less
    // than it says.
    ASSERT_NE(url.indexOf("%20"), -1);
    const ClientRun open = playerctl({"open", QString::fromLatin1(url)});
    EXPECT_EQ(open.code, 0) << open.err;
    // The file is added in the background, so the reply can come before the line does. The test
    // waits for both: no add pending and a third line.
    ASSERT_TRUE(waitFor([this] { return !main().addsPending() && main().LbxDirName.count() == 3; }));
    EXPECT_EQ(main().LbxDirName.at(2), outside);
    ASSERT_TRUE(waitFor([this, &outside] { return device->fileName() == outside; }));
    EXPECT_EQ(main().LbxFileName->itemIndex(), 2);
    EXPECT_EQ(status(), "Playing");
    // The player must encode the path just as the test did, giving back the address it was sent.
    EXPECT_EQ(playerctl({"metadata", "xesam:url"}).out, url.toStdString());
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisPlayerctl, OpenRefusesAWebAddressAndChangesNothing)
{
    startWith({"one.wav"});
    playLine(0);
    const ClientRun open = playerctl({"open", "http://example.org/song.mp3"});
    EXPECT_NE(open.code, 0);
    // The message has to name the kind of address that is accepted.
    EXPECT_NE(open.err.find("file://"), std::string::npos) << open.err;
    // Checked before the count: an add still pending could put a line in the list later on.
    EXPECT_FALSE(main().addsPending());
    EXPECT_EQ(main().LbxDirName.count(), 1);
    EXPECT_EQ(device->fileName(), tracks[0]);
    EXPECT_EQ(status(), "Playing");
    EXPECT_TRUE(dialogs.errors.empty());
}
