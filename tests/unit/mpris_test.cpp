// The player on a private session bus: a dbus-daemon of the test's own, the
// service on one connection and a client on another, as a desktop would be.
#include "app/desktop.h"
#include "platform/system/error.h"
#include "platform/bus/mpris.h"
#include "support/app_fixture.h"
#include "support/private_bus.h"
#include "windows/frm_control_playing.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// Drives the player from a client's side of the bus and checks what happens in the device, the
// list and the check boxes against what the bus reports. A test starts the program first,
// publishes it second and then sends calls or acts on the window, since publishing needs the
// program's device. Two kinds of time run side by side: the fixture's clock moves tracks and
// timers, while Qt's event loop, run in real time, delivers replies and signals. The last tests
// need no player; they change environment variables to see which session bus is accepted, and put
// them back afterwards.
const QString kName = "org.mpris.MediaPlayer2.kelvroplay";
const QString kPath = "/org/mpris/MediaPlayer2";
const QString kPlayer = "org.mpris.MediaPlayer2.Player";
const QString kRoot = "org.mpris.MediaPlayer2";

// Records the player's PropertiesChanged signals.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    // One entry for each signal, holding just the properties that signal carried. Tests rely on
    // this both ways: they count the signals and check that an unchanged property is left out.
    std::vector<QVariantMap> changes;
    // Positions in microseconds, as the bus carries them: a device position of 6000 ms arrives as
    // 6000000.
    std::vector<qlonglong> seeks;

public Q_SLOTS:
    void seeked(qlonglong position) { seeks.push_back(position); }
    // The unnamed third argument lists properties that are invalidated without a value; it is
    // ignored, so a test sees a change only if the signal carries the new value.
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&)
    {
        // The signal belongs to the object path, not to one interface, and its first argument says
        // whose properties changed. Without this test a change on the root interface would upset
        // the exact counts below.
        if (interface == kPlayer)
            changes.push_back(properties);
    }
};

// Runs the event loop as the program does, waiting when there is nothing to do.
void runLoopFor(int ms)
{
    // The timer is a real one, so the full time passes on every call; the fixture's clock does not
    // move it. Signals sent before the call reach the listener while this loop runs.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// The fixture for the tests with a player. SetUp connects the client alone; each test then calls
// startWith with its tracks and publishes the service itself, so that it can set the list and
// check boxes before the service first looks at them.
class MprisBus : public AppFixture {
protected:
    void SetUp() override
    {
        // Skipping or failing in SetUp also keeps the test's body from running, so the bodies may
        // take a connected client for granted.
        if (!bus.up())
            GTEST_SKIP() << "dbus-daemon could not be started";
        client = bus.connect("client");
        ASSERT_TRUE(client.isConnected());
    }

    // Publishes the running program with these commands (the panel's unless
    // given).
    void publish(std::optional<PlayerCommands> commands = std::nullopt)
    {
        // With commands given, the service calls the test's own functions, and the panel is left
        // out of it. Without them joinBus builds the service from the program.
        const QDBusConnection connection = bus.connect("service");
        service = commands ? std::make_unique<MediaPlayerService>(connection, *commands, *main().MediaPlayer1)
                           : joinBus(*program, connection);
        // The bus name is granted by a message from the daemon, so busName stays empty until the
        // loop has run. Calls sent earlier would find nobody under kName.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !service->busName().isEmpty(); }, 5000));
        ASSERT_EQ(service->busName(), kName);
    }

    // Returns whatever came back, an error reply included, so a test that cares must look at
    // type() itself. The call is sent asynchronously because client and service share this thread:
    // a blocking call would stop the very loop that has to answer it.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {},
                      const QString& name = kName)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(name, kPath, interface, method);
        msg.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(msg, 5000);
        // The service answers on this thread: let it run while we wait.
        EXPECT_TRUE(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 5000)) << method.toStdString();
        // If the wait ran out, this yields a message of type InvalidMessage rather than blocking,
        // and the failed expectation above names the method.
        return pending.reply();
    }

    // Reads through the standard Properties interface, as a desktop does. A failed read gives an
    // invalid QVariant, which converts to an empty string, false or 0.
    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply =
            call("org.freedesktop.DBus.Properties", "Get", {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get answers with a variant that wraps the value, so there are two layers to take off:
        // the reply's argument and the QDBusVariant inside it.
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    QString status() { return property(kPlayer, "PlaybackStatus").toString(); }

    // Qt leaves a map nested in a variant undecoded, as a QDBusArgument, and it has to be streamed
    // into a QVariantMap. The same holds for the Metadata value inside a recorded change, which is
    // why tests repeat this step there.
    QVariantMap metadata()
    {
        QVariantMap map;
        property(kPlayer, "Metadata").value<QDBusArgument>() >> map;
        return map;
    }

    // Two subscriptions on one object: property changes come from the standard interface, jumps
    // from the player's own. The slots are found by their text signature at run time, so a changed
    // parameter list in ChangeListener must be changed here too.
    void listen(ChangeListener& listener)
    {
        ASSERT_TRUE(client.connect(kName, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                                   SLOT(changed(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(client.connect(kName, kPath, kPlayer, "Seeked", &listener, SLOT(seeked(qlonglong))));
    }

    // The reply does not tell whether the value was taken: a refused one is answered like an
    // accepted one. Tests therefore read the property back or look at the device.
    QDBusMessage setProperty(const QString& name, const QVariant& value)
    {
        // Set expects its third argument as a D-Bus variant. Passed bare, a double would be sent
        // as a double and the signature would not match.
        const QVariant wrapped = QVariant::fromValue(QDBusVariant(value));
        return call("org.freedesktop.DBus.Properties", "Set", {kPlayer, name, wrapped});
    }

    // SetPosition must name the track it means, so tests fetch the id the service publishes at
    // that moment. With nothing open this is the NoTrack path.
    QDBusObjectPath currentTrack() { return metadata().value("mpris:trackid").value<QDBusObjectPath>(); }

    // Takes the window's way: the caret goes to the line, then the double-click handler plays the
    // caret's line. The order matters, as the handler is given no line. The bus is not involved.
    void playLine(int i)
    {
        main().LbxFileName->setItemIndex(i);
        main().LbxFileNameDblClick();
    }

    // Members are destroyed in reverse order, so the service goes first, then the client's
    // connection and the daemon last; keep the bus declared above its users.
    PrivateBus bus;
    // QDBusConnection has no default constructor, so this one is made from a name and replaced in
    // SetUp.
    QDBusConnection client {QString()};
    std::unique_ptr<MediaPlayerService> service;
};

TEST_F(MprisBus, StatusAndMetadataFollowTheDevice)
{
    // The second argument is the length of the tracks in milliseconds; 4000 here comes back as an
    // mpris:length of 4000000 microseconds.
    startWith({"first song.mp3", "b.mp3"}, 4000);
    publish();
    EXPECT_EQ(property(kRoot, "Identity").toString(), "Kelvro player");
    EXPECT_EQ(property(kRoot, "DesktopEntry").toString(), "org.kelvro.kelvroplay");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/mpris/MediaPlayer2/TrackList/NoTrack");

    playLine(0);
    clock.advance(1500);
    EXPECT_EQ(status(), "Playing");
    const QVariantMap meta = metadata();
    EXPECT_EQ(meta.value("xesam:title").toString(), "first song.mp3");
    EXPECT_EQ(QUrl(meta.value("xesam:url").toString()).toLocalFile().toStdString(), paths[0]);
    EXPECT_EQ(meta.value("mpris:length").toLongLong(), 4000000);
    // The clock stands at 1500 ms, that is 1500000; the bounds allow 100 ms either way.
    const qlonglong position = property(kPlayer, "Position").toLongLong();
    EXPECT_GE(position, 1400000);
    EXPECT_LE(position, 1600000);

    // The device is paused directly, with no handler of the panel run, to show that the status is
    // taken from the device and not from the panel's flag.
    device().pause();
    EXPECT_EQ(status(), "Paused");
}

TEST_F(MprisBus, ChangesAreAnnouncedWhenTheLoopFallsIdle)
{
    startWith({"a.mp3", "b.mp3"});
    publish();
    ChangeListener listener;
    ASSERT_TRUE(client.connect(kName, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                               SLOT(changed(QString, QVariantMap, QStringList))));
    // Lets anything left over from publishing arrive. Nothing has changed since, so no signal may
    // come: an unchanged state is not announced.
    runLoopFor(50);
    EXPECT_TRUE(listener.changes.empty());

    // Everything playLine changes is done before the loop runs again, so status and metadata
    // arrive together in one signal and not as a series.
    playLine(1);
    runLoopFor(200);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].value("PlaybackStatus").toString(), "Playing");
    QVariantMap meta;
    listener.changes[0].value("Metadata").value<QDBusArgument>() >> meta;
    EXPECT_EQ(meta.value("xesam:title").toString(), "b.mp3");

    device().pause();
    runLoopFor(200);
    ASSERT_EQ(listener.changes.size(), 2u);
    EXPECT_EQ(listener.changes[1].value("PlaybackStatus").toString(), "Paused");
    EXPECT_FALSE(listener.changes[1].contains("Metadata"));  // same track
}

TEST_F(MprisBus, EachMethodRunsTheHandlerThatActsInTheDevicesMode)
{
    startWith({"a.mp3", "b.mp3"});
    std::vector<std::string> ran;
    PlayerCommands recording;
    recording.start = [&] { ran.push_back("start"); };
    recording.resume = [&] { ran.push_back("resume"); };
    recording.pause = [&] { ran.push_back("pause"); };
    recording.stop = [&] { ran.push_back("stop"); };
    recording.next = [&] { ran.push_back("next"); };
    bool caretLine = true;
    // Asked anew when a command arrives: the lambda reads the local variable by reference, so the
    // loop below can change the answer after publishing. The first flag decides whether Play
    // starts anything while no device is open.
    recording.abilities = [&] { return PlayerAbilities {caretLine, false}; };
    publish(recording);

    const struct {
        const char* mode;
        std::function<void()> enter;
        bool caretLine;
        // The functions expected to run for each method; an empty list means the call must run
        // none. For the paused mode, Play and PlayPause give resume and Pause gives nothing.
        std::vector<std::string> play, pause, playPause;
    } cases[] = {
        {"nothing open", [] {}, true, {"start"}, {}, {"start"}},
        {"nothing open, no caret line", [] {}, false, {}, {}, {}},
        {"playing", [this] { playLine(0); }, true, {}, {"pause"}, {"pause"}},
        {"paused", [this] { playLine(0); device().pause(); }, true, {"resume"}, {}, {"resume"}},
        {"stopped", [this] { playLine(0); device().stop(); }, true, {"start"}, {}, {"start"}},
    };
    // The two cases with nothing open must stay first: the recording functions never close the
    // device, so once a later case has opened it there is no way back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        caretLine = c.caretLine;
        for (const auto& [method, expected] :
             {std::pair {"Play", c.play}, std::pair {"Pause", c.pause}, std::pair {"PlayPause", c.playPause}}) {
            // The mode is entered again before each of the three methods, and the record is
            // cleared after that, so one method's result cannot leak into the next.
            c.enter();
            ran.clear();
            call(kPlayer, method);
            EXPECT_EQ(ran, expected) << method;
        }
    }
    ran.clear();
    // The device is already stopped by the last case, yet the stop function still runs: unlike
    // Play and Pause, Stop is not held back by that mode.
    call(kPlayer, "Stop");
    EXPECT_EQ(ran, std::vector<std::string> {"stop"});
}

TEST_F(MprisBus, AFailingCommandAnswersWithAnErrorInsteadOfABox)
{
    startWith({"a.mp3"});
    PlayerCommands failing;
    // The exception must not leave the service: its text becomes the error reply and also goes to
    // standard error, while no message box opens.
    failing.next = [] { throw Error("No MCI device open"); };
    failing.abilities = [] { return PlayerAbilities {false, true}; };
    publish(failing);
    testing::internal::CaptureStderr();
    const QDBusMessage reply = call(kPlayer, "Next");
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorMessage(), "No MCI device open");
    EXPECT_NE(stderrText.find("No MCI device open"), std::string::npos) << stderrText;
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisBus, ThePlayKeyAfterPauseAndClearListDoesNothingWhileTheButtonShowsTheError)
{
    startWith({"a.mp3", "b.mp3"});
    publish();
    playLine(0);
    // Pausing through the panel's button sets the panel's own state as well as the device's;
    // clearing the list then takes away both the track and the line it could fall back on.
    QTest::mouseClick(program->FrmControlPlaying->Button2, Qt::LeftButton);
    main().BtnClearList->click();
    EXPECT_FALSE(property(kPlayer, "CanPlay").toBool());

    // Nothing to resume, no line to start: Play has nothing to do.
    testing::internal::CaptureStderr();
    const QDBusMessage reply = call(kPlayer, "Play");
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(stderrText, "");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_TRUE(dialogs.errors.empty());

    // The button has no such check before it: its handler runs, fails and shows the error in a
    // dialog, which the fixture records.
    QTest::mouseClick(program->FrmControlPlaying->Button1, Qt::LeftButton);
    EXPECT_EQ(dialogs.errors, std::vector<std::string> {"No MCI device open."});
}

TEST_F(MprisBus, ThePanelsHandlersRunWithTheirEffects)
{
    startWith({"a.mp3", "b.mp3"}, 5000);
    publish();
    // Selects the line without a double-click, so nothing is open yet and PlayPause has to choose
    // the panel's Play.
    main().LbxFileName->setSelected(0, true);
    call(kPlayer, "PlayPause");  // nothing plays yet: the panel's Play
    ASSERT_TRUE(main().MediaPlayer1->isOpen()) << "PlayPause did not run the panel's Play";
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(metadata().value("xesam:title").toString(), "a.mp3");

    call(kPlayer, "PlayPause");
    EXPECT_EQ(status(), "Paused");
    // The panel's flag changes too, which shows that PlayPause ran the panel's handler; pausing
    // the device alone would have left the flag as it was.
    EXPECT_TRUE(program->FrmControlPlaying->Paused);

    call(kPlayer, "Stop");
    EXPECT_EQ(status(), "Stopped");
    // Stop goes further than stopping the device: the file name is emptied and the panel's paused
    // flag is cleared, so a later Play starts a track instead of resuming one.
    EXPECT_TRUE(main().MediaPlayer1->fileName().empty());
    EXPECT_FALSE(program->FrmControlPlaying->Paused);

    // Next from a playing track: the advance follows within 150 ms.
    playLine(0);
    call(kPlayer, "Next");
    clock.advance(150);
    EXPECT_EQ(metadata().value("xesam:title").toString(), "b.mp3");
    EXPECT_EQ(status(), "Playing");
}

// What a screen-lock script or a desktop widget sends must not toggle: Pause
// leaves a paused track paused, Play leaves a playing one alone.
TEST_F(MprisBus, PauseAndPlayActOnlyWhenTheyChangeTheState)
{
    startWith({"a.mp3", "b.mp3"}, 10000);
    publish();
    // Playing, the caret on another line: Play neither restarts nor switches.
    playLine(0);
    clock.advance(1000);
    // Caret and selection both go to b.mp3, so a Play that wrongly acted would show: a switch
    // changes the title, a restart puts the position back to 0 from 1000.
    main().LbxFileName->setItemIndex(1);
    main().LbxFileName->setSelected(1, true);
    call(kPlayer, "Play");
    EXPECT_EQ(metadata().value("xesam:title").toString(), "a.mp3");
    EXPECT_EQ(device().position(), 1000);

    call(kPlayer, "Pause");
    EXPECT_EQ(status(), "Paused");
    call(kPlayer, "Pause");
    EXPECT_EQ(status(), "Paused") << "a second Pause resumed the track";
    EXPECT_EQ(device().position(), 1000);

    call(kPlayer, "Play");
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(device().position(), 1000) << "Play restarted the paused track";
    EXPECT_EQ(metadata().value("xesam:title").toString(), "a.mp3");

    call(kPlayer, "PlayPause");
    EXPECT_EQ(status(), "Paused");
    call(kPlayer, "PlayPause");
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(device().position(), 1000);

    call(kPlayer, "Pause");
    call(kPlayer, "Stop");
    EXPECT_EQ(status(), "Stopped");
    // With nothing playing there is nothing to pause, and the status must not turn into Paused.
    call(kPlayer, "Pause");
    EXPECT_EQ(status(), "Stopped");
    // Stopped: Play starts the caret line's entry.
    call(kPlayer, "Play");
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(metadata().value("xesam:title").toString(), "b.mp3");
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisBus, NextKeepsAPausedTrackPausedAndAStoppedPlayerStopped)
{
    startWith({"a.mp3", "b.mp3", "c.mp3"}, 10000);
    publish();
    // Without Repeat the last line is a real end, which the CanGoNext checks further down depend
    // on.
    main().ChkRepeat->setChecked(false);
    playLine(0);
    clock.advance(1000);
    call(kPlayer, "Pause");
    call(kPlayer, "Next");
    // A full second passes so that a b.mp3 that was playing would give itself away; position 0
    // shows that it was opened and held.
    clock.advance(1000);
    EXPECT_EQ(metadata().value("xesam:title").toString(), "b.mp3");
    EXPECT_EQ(status(), "Paused");
    EXPECT_EQ(device().position(), 0);
    EXPECT_EQ(main().caption(), " >>> b.mp3 <<< ");
    call(kPlayer, "Play");
    clock.advance(500);
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(device().position(), 500);

    // A seek past the end of a paused track is a Next too.
    call(kPlayer, "Pause");
    // 60000000 microseconds is 60 s, far past the end of a 10 s track.
    call(kPlayer, "Seek", {qlonglong(60000000)});
    clock.advance(1000);
    EXPECT_EQ(metadata().value("xesam:title").toString(), "c.mp3");
    EXPECT_EQ(status(), "Paused");

    // Stopped: only the caret line moves, and Play starts it.
    call(kPlayer, "Stop");
    playLine(0);
    call(kPlayer, "Stop");
    EXPECT_TRUE(property(kPlayer, "CanGoNext").toBool());
    call(kPlayer, "Next");
    clock.advance(1000);
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(main().LbxFileName->itemIndex(), 1);
    call(kPlayer, "Next");
    EXPECT_EQ(main().LbxFileName->itemIndex(), 2);
    EXPECT_FALSE(property(kPlayer, "CanGoNext").toBool()) << "the last line without Repeat";
    call(kPlayer, "Next");
    EXPECT_EQ(main().LbxFileName->itemIndex(), 2);
    main().ChkRepeat->setChecked(true);
    EXPECT_TRUE(property(kPlayer, "CanGoNext").toBool());
    call(kPlayer, "Next");
    EXPECT_EQ(main().LbxFileName->itemIndex(), 0) << "Repeat wraps to the first line";
    EXPECT_EQ(status(), "Stopped");
    call(kPlayer, "Play");
    EXPECT_EQ(metadata().value("xesam:title").toString(), "a.mp3");
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisBus, PreviousGoesBackThroughThePlayedTracksThenUpTheList)
{
    startWith({"a.mp3", "b.mp3", "c.mp3", "d.mp3"}, 10000);
    main().ChkRepeat->setChecked(false);
    publish();
    auto title = [this] { return metadata().value("xesam:title").toString().toStdString(); };
    playLine(3);
    // Lets the loop run between two plays, so that each track has its own turn as the current one
    // before the next takes its place.
    runLoopFor(20);
    playLine(0);
    runLoopFor(20);
    EXPECT_TRUE(property(kPlayer, "CanGoPrevious").toBool()) << "d.mp3 was played before";
    call(kPlayer, "Previous");
    EXPECT_EQ(title(), "d.mp3");
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(main().caption(), " >>> d.mp3 <<< ");
    runLoopFor(20);
    // Nothing played before d.mp3: the line above the caret.
    call(kPlayer, "Previous");
    EXPECT_EQ(title(), "c.mp3");
    runLoopFor(20);

    // Paused stays paused, on the track played before (d.mp3).
    clock.advance(1000);
    call(kPlayer, "Pause");
    // c.mp3 was reached from d.mp3, so d.mp3 is now the track played before it, although c.mp3 was
    // itself reached by going back.
    call(kPlayer, "Previous");
    EXPECT_EQ(title(), "d.mp3");
    EXPECT_EQ(status(), "Paused");
    EXPECT_EQ(device().position(), 0);

    // A track taken off the list is passed over.
    call(kPlayer, "Stop");
    playLine(1);
    runLoopFor(20);
    playLine(2);
    runLoopFor(20);
    main().LbxFileName->clearSelection();
    main().LbxFileName->setSelected(1, true);
    main().BtnDelFileClick();
    ASSERT_EQ(main().LbxFileName->count(), 3);
    playLine(0);
    runLoopFor(20);
    call(kPlayer, "Previous");
    EXPECT_EQ(title(), "c.mp3") << "b.mp3 is no longer listed";

    // Stopped: only the caret line moves up, to the first line.
    call(kPlayer, "Stop");
    main().LbxFileName->setItemIndex(1);
    call(kPlayer, "Previous");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(main().LbxFileName->itemIndex(), 0);
    EXPECT_FALSE(property(kPlayer, "CanGoPrevious").toBool());
    call(kPlayer, "Previous");
    EXPECT_EQ(main().LbxFileName->itemIndex(), 0);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisBus, ASeekOffsetAtTheLimitsOfItsTypeIsClamped)
{
    startWith({"a.mp3", "b.mp3"}, 10000);
    publish();
    playLine(0);
    clock.advance(1000);
    // From 1 s the target lies far before the start, so the track goes to 0 and stays the current
    // one.
    call(kPlayer, "Seek", {std::numeric_limits<qlonglong>::min()});
    EXPECT_EQ(device().position(), 0);
    EXPECT_EQ(metadata().value("xesam:title").toString(), "a.mp3");
    clock.advance(1000);
    // Here a plain sum would leave the type's range: the position is 1000000 microseconds and the
    // offset is already the largest value, so it has to be limited before or while adding.
    call(kPlayer, "Seek", {std::numeric_limits<qlonglong>::max()});  // past the end: the next entry
    clock.advance(150);
    EXPECT_EQ(metadata().value("xesam:title").toString(), "b.mp3");
}

TEST_F(MprisBus, RaiseAndQuitActOnTheMainWindow)
{
    startWith({"a.mp3"});
    publish();
    // Hidden first, so that Raise has something to show for itself.
    main().hide();
    call(kRoot, "Raise");
    EXPECT_TRUE(main().isVisible());

    // Removes any playlist saved earlier, so the file read below can come only from Quit.
    std::remove(autosave().c_str());
    call(kRoot, "Quit");
    // As the close box: the playlist is saved and the window closes.
    EXPECT_EQ(readFile(autosave()), paths[0] + "\r\n");
    EXPECT_FALSE(main().isVisible());
}

TEST_F(MprisBus, ASecondCopyTakesAnInstanceName)
{
    startWith({"a.mp3"});
    publish();
    // Takes no commands, as just its name is looked at. It asks for the same name while the first
    // service still holds it.
    MediaPlayerService second(bus.connect("second"), {}, *main().MediaPlayer1);
    ASSERT_TRUE(QTest::qWaitFor([&second] { return !second.busName().isEmpty(); }, 5000));
    // The suffix is the process id. Both services live in this process, yet the names differ,
    // since the first one keeps the plain name and still answers under it.
    EXPECT_EQ(second.busName(), kName + ".instance" + QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(property(kRoot, "Identity").toString(), "Kelvro player");
}

TEST_F(MprisBus, SetPositionAndSeekPlayFromTheAskedPointAndAnnounceTheJump)
{
    startWith({"a.mp3", "b.mp3"}, 10000);
    publish();
    ChangeListener listener;
    listen(listener);
    EXPECT_FALSE(property(kPlayer, "CanSeek").toBool());
    playLine(0);
    EXPECT_TRUE(property(kPlayer, "CanSeek").toBool());
    clock.advance(1000);
    // From here the position can be followed by sums: set to 6000, back 1000 to 5000, set to 6000
    // again, 500 played makes 6500, back 2000 is 4500, and 60000 back from there is limited to 0.
    device().pause();

    // As a release on the bar, except that a paused track stays paused.
    call(kPlayer, "SetPosition", {QVariant::fromValue(currentTrack()), qlonglong(6000000)});
    EXPECT_EQ(status(), "Paused");
    EXPECT_EQ(device().position(), 6000);
    call(kPlayer, "Seek", {qlonglong(-1000000)});
    EXPECT_EQ(status(), "Paused");
    EXPECT_EQ(device().position(), 5000);
    call(kPlayer, "SetPosition", {QVariant::fromValue(currentTrack()), qlonglong(6000000)});
    call(kPlayer, "Play");
    EXPECT_EQ(status(), "Playing");
    clock.advance(500);
    call(kPlayer, "Seek", {qlonglong(-2000000)});
    EXPECT_EQ(device().position(), 4500);
    call(kPlayer, "Seek", {qlonglong(-60000000)});  // before the start: from 0
    EXPECT_EQ(device().position(), 0);
    runLoopFor(100);
    // Each jump is announced once, with the position reached and not the offset asked for: the
    // last one reads 0, although 4500 ms less 60 s would be below zero. Pausing and resuming
    // announce nothing here.
    EXPECT_EQ(listener.seeks, (std::vector<qlonglong> {6000000, 5000000, 6000000, 4500000, 0}));

    // Ignored: another track's id, a point outside the track.
    listener.seeks.clear();
    // Moves away from 0, so that the first ignored call, which asks for 0, would be noticed if it
    // were obeyed.
    clock.advance(300);
    call(kPlayer, "SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/kelvro/player/track/t0")), qlonglong(0)});
    // One microsecond beyond the 10 s track, and below it one before its start: the closest points
    // outside. SetPosition ignores both, whereas a relative Seek past the end moves on to the next
    // entry.
    call(kPlayer, "SetPosition", {QVariant::fromValue(currentTrack()), qlonglong(10000001)});
    call(kPlayer, "SetPosition", {QVariant::fromValue(currentTrack()), qlonglong(-1)});
    EXPECT_EQ(device().position(), 300);
    runLoopFor(100);
    EXPECT_TRUE(listener.seeks.empty());

    // Past the end: the next entry, as Next does.
    call(kPlayer, "Seek", {qlonglong(20000000)});
    clock.advance(150);
    EXPECT_EQ(metadata().value("xesam:title").toString(), "b.mp3");
}

TEST_F(MprisBus, WithoutATrackSeekingDoesNothing)
{
    startWith({"a.mp3"});
    publish();
    ChangeListener listener;
    listen(listener);
    // Both calls are answered normally rather than with an error. They must not open a device or
    // announce a jump either.
    EXPECT_EQ(call(kPlayer, "Seek", {qlonglong(1000000)}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(kPlayer, "SetPosition", {QVariant::fromValue(currentTrack()), qlonglong(0)}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(status(), "Stopped");
    EXPECT_FALSE(device().isOpen());
    runLoopFor(100);
    EXPECT_TRUE(listener.seeks.empty());
}

TEST_F(MprisBus, SeekedFollowsAReleaseOnTheBarAndEveryStartOfTheSameFileAgain)
{
    startWith({"only.mp3"}, 2000);
    publish();
    ChangeListener listener;
    listen(listener);
    main().ChkRepeat->setChecked(true);
    playLine(0);
    clock.advance(200);
    const int width = main().ProgressBar1->width();
    // The middle of the bar stands for the middle of the 2000 ms track, so about 1000000
    // microseconds. The check allows 20000 because the position comes from a whole pixel.
    main().ProgressBar1MouseUp(Qt::LeftButton, width / 2, 5);
    runLoopFor(100);
    ASSERT_EQ(listener.seeks.size(), 1u);
    EXPECT_NEAR(listener.seeks[0], 1000000, 20000);

    // A release far beyond the bar starts nothing: no jump.
    main().ProgressBar1MouseUp(Qt::LeftButton, width * 2, 5);
    runLoopFor(100);
    EXPECT_EQ(listener.seeks.size(), 1u);

    playLine(0);  // the open file from its start
    runLoopFor(100);
    // The first jump is compared with itself, since its exact value depends on the bar's width;
    // what counts is the added 0.
    EXPECT_EQ(listener.seeks, (std::vector<qlonglong> {listener.seeks[0], 0}));
    // The 2000 ms track runs out, and the other 500 ms leave room for both timers. The file is the
    // same as before, and the restart is announced as another jump to 0.
    clock.advance(2500);  // the end, Timer1 and Timer3: Repeat starts the only entry again
    EXPECT_EQ(status(), "Playing");
    runLoopFor(100);
    EXPECT_EQ(listener.seeks, (std::vector<qlonglong> {listener.seeks[0], 0, 0}));

    // The panel's Play restarts the selected entry: the same file again.
    QTest::mouseClick(program->FrmControlPlaying->Button1, Qt::LeftButton);
    runLoopFor(100);
    EXPECT_EQ(listener.seeks, (std::vector<qlonglong> {listener.seeks[0], 0, 0, 0}));
}

TEST_F(MprisBus, CanPlayPauseAndGoNextSayWhetherTheCommandWouldAct)
{
    startWith({"a.mp3", "b.mp3"});
    publish();
    // Gives CanPlay, CanPause and CanGoNext in that order, read over the bus at every call, so the
    // expected lists below follow the same order.
    auto abilities = [this] {
        return std::vector<bool> {property(kPlayer, "CanPlay").toBool(), property(kPlayer, "CanPause").toBool(),
                                  property(kPlayer, "CanGoNext").toBool()};
    };
    main().ChkRepeat->setChecked(false);
    main().LbxFileName->setSelected(0, true);
    EXPECT_EQ(abilities(), (std::vector<bool> {true, false, true})) << "a selected entry, nothing open: the caret moves";
    main().LbxFileName->setItemIndex(1);
    EXPECT_EQ(abilities(), (std::vector<bool> {true, false, false})) << "nothing open, the caret on the last line";
    playLine(0);
    EXPECT_EQ(abilities(), (std::vector<bool> {true, true, true})) << "the first of two entries";
    playLine(1);
    EXPECT_EQ(abilities(), (std::vector<bool> {true, true, false})) << "the last entry without Repeat";
    main().ChkRepeat->setChecked(true);
    EXPECT_EQ(abilities(), (std::vector<bool> {true, true, true})) << "the last entry with Repeat";
    main().ChkRepeat->setChecked(false);
    main().ChkShuffle->setChecked(true);
    // Shuffle has the same effect as Repeat here: being on the last line no longer means that
    // nothing follows.
    EXPECT_EQ(abilities(), (std::vector<bool> {true, true, true})) << "the last entry with Shuffle";
    main().ChkShuffle->setChecked(false);
    main().BtnClearList->click();
    EXPECT_EQ(abilities(), (std::vector<bool> {false, false, false})) << "an empty list";
}

TEST_F(MprisBus, AbilitiesThatChangeAreAnnounced)
{
    startWith({"a.mp3", "b.mp3"});
    main().ChkRepeat->setChecked(false);
    main().LbxFileName->setItemIndex(1);  // nothing open, the caret on the last line: no Next
    main().LbxFileName->setSelected(1, true);
    publish();
    ChangeListener listener;
    listen(listener);
    playLine(0);
    runLoopFor(100);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].value("CanGoNext"), QVariant(true));
    EXPECT_EQ(listener.changes[0].value("CanPause"), QVariant(true));
    EXPECT_EQ(listener.changes[0].value("CanSeek"), QVariant(true));
    EXPECT_EQ(listener.changes[0].value("CanGoPrevious"), QVariant(false));  // the first line, nothing played before

    playLine(1);
    runLoopFor(100);
    ASSERT_EQ(listener.changes.size(), 2u);
    EXPECT_EQ(listener.changes[1].value("CanGoNext"), QVariant(false));
    // a.mp3 has now been played and stands above, so going back is possible again, while the last
    // line without Repeat rules out Next.
    EXPECT_EQ(listener.changes[1].value("CanGoPrevious"), QVariant(true));
    EXPECT_FALSE(listener.changes[1].contains("CanPause"));  // unchanged

    // Clearing the list takes away the open track with the entries, so seeking ends together with
    // playing.
    main().BtnClearList->click();
    runLoopFor(100);
    ASSERT_EQ(listener.changes.size(), 3u);
    EXPECT_EQ(listener.changes[2].value("CanPlay"), QVariant(false));
    EXPECT_EQ(listener.changes[2].value("CanSeek"), QVariant(false));
}

TEST_F(MprisBus, RateZeroPausesAndOtherRatesChangeNothing)
{
    startWith({"a.mp3"});
    publish();
    playLine(0);
    // The rate already in force is accepted and changes nothing.
    EXPECT_EQ(setProperty("Rate", 1.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(status(), "Playing");
    // Qt gives a property's setter no way to answer with an error: the
    // refusal goes to standard error only.
    testing::internal::CaptureStderr();
    setProperty("Rate", 2.0);
    const std::string refusal = testing::internal::GetCapturedStderr();
    EXPECT_NE(refusal.find("Rate 2 is not supported"), std::string::npos) << refusal;
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(property(kPlayer, "Rate").toDouble(), 1.0);

    // A rate of 0 is carried out as Pause, by way of the panel's handler, as its flag shows.
    EXPECT_EQ(setProperty("Rate", 0.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(status(), "Paused");
    EXPECT_TRUE(program->FrmControlPlaying->Paused);
    setProperty("Rate", 0.0);  // already paused: stays paused
    EXPECT_EQ(status(), "Paused");
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisBus, LoopStatusAndShuffleAreRepeatAndShuffleWithTheMenusRules)
{
    startWith({"a.mp3"});
    main().ChkRepeat->setChecked(false);
    publish();
    ChangeListener listener;
    listen(listener);
    EXPECT_EQ(property(kPlayer, "LoopStatus").toString(), "None");
    EXPECT_FALSE(property(kPlayer, "Shuffle").toBool());

    // Playlist is the bus's word for Repeat and None for its absence; the check box holds the
    // state and the property is read from it.
    setProperty("LoopStatus", QString("Playlist"));
    EXPECT_TRUE(main().ChkRepeat->checked());
    EXPECT_TRUE(main().N8->checked());
    EXPECT_EQ(property(kPlayer, "LoopStatus").toString(), "Playlist");
    setProperty("Shuffle", true);
    EXPECT_TRUE(main().ChkShuffle->checked());
    EXPECT_TRUE(main().N9->checked());
    EXPECT_FALSE(main().N8->enabled()) << "the menu's own rule: no Repeat while Shuffle is on";

    // Refused: Repeat while its menu item is disabled, and one track on its
    // own. Qt lets a property's setter send no error: the unchanged value is
    // announced again instead.
    runLoopFor(50);
    // The first value is a proper one, refused just for the moment; the second has no counterpart
    // in the player; the third is no known value. All three must leave Repeat on.
    for (const char* refused : {"None", "Track", "Bogus"}) {
        SCOPED_TRACE(refused);
        // Emptied in each round, so the single signal counted below belongs to this refusal. It
        // matters to a client that already shows the value it asked for.
        listener.changes.clear();
        testing::internal::CaptureStderr();
        const QDBusMessage reply = setProperty("LoopStatus", QString(refused));
        const std::string why = testing::internal::GetCapturedStderr();
        EXPECT_NE(why.find("LoopStatus"), std::string::npos) << why;
        EXPECT_TRUE(main().ChkRepeat->checked());
        EXPECT_EQ(property(kPlayer, "LoopStatus").toString(), "Playlist");
        runLoopFor(50);
        ASSERT_EQ(listener.changes.size(), 1u);
        EXPECT_EQ(listener.changes[0].value("LoopStatus"), QVariant(QString("Playlist")));
    }
    // Shuffle has to go first: while it is on, None is refused, as the loop above has shown.
    setProperty("Shuffle", false);
    EXPECT_FALSE(main().ChkShuffle->checked());
    EXPECT_TRUE(main().N8->enabled());
    setProperty("LoopStatus", QString("None"));
    EXPECT_FALSE(main().ChkRepeat->checked());

    // Changes from the window are announced.
    listener.changes.clear();
    // The settings just made are announced only when the loop runs. They are let through and
    // dropped here, so that what is recorded next comes from the window.
    runLoopFor(50);
    listener.changes.clear();
    main().N9Click();
    runLoopFor(100);
    ASSERT_FALSE(listener.changes.empty());
    EXPECT_EQ(listener.changes.back().value("Shuffle"), QVariant(true));
    // Shuffle is switched off before Repeat is touched, as Repeat is locked while it is on. The
    // last recorded signal must then carry the new LoopStatus.
    main().N9Click();
    main().N8Click();
    runLoopFor(100);
    EXPECT_EQ(listener.changes.back().value("LoopStatus"), QVariant(QString("Playlist")));
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisBus, TheUrlNamesTheFileByItsRawBytes)
{
    const struct {
        // The name holds the bytes as they stand on disk, and the other field what the address
        // must end with. The byte E9 alone is not valid UTF-8, so a way through QString would lose
        // it, while byte by byte it becomes %E9.
        std::string name;
        std::string encoded;
    } cases[] = {
        {"plain.mp3", "plain.mp3"},
        {"two words.mp3", "two%20words.mp3"},
        {"caf\xc3\xa9.mp3", "caf%C3%A9.mp3"},  // UTF-8
        {"caf\xe9.mp3", "caf%E9.mp3"},          // Latin-1: not UTF-8
        {"100%#?.mp3", "100%25%23%3F.mp3"},
    };
    std::vector<std::string> names;
    for (const auto& c : cases)
        names.push_back(c.name);
    startWith(names);
    // QTemporaryDir cannot remove a name that is not UTF-8.
    const std::shared_ptr<void> removeFiles(nullptr, [this](void*) {
        // A shared_ptr runs its deleter even when it holds null, so the files are removed however
        // the test ends, also when an assertion returns early.
        for (const std::string& p : paths)
            ::unlink(p.c_str());
    });
    publish();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].encoded);
        playLine(static_cast<int>(i));
        const QString url = metadata().value("xesam:url").toString();
        const std::string folder = paths[i].substr(0, paths[i].rfind('/') + 1);
        // Slashes are exempt from encoding because they separate folders. Only the folder goes
        // through QString; the file name's expected form is written out in the table.
        const QByteArray encodedFolder = QUrl::toPercentEncoding(QString::fromStdString(folder), "/");
        EXPECT_EQ(url.toStdString(), "file://" + encodedFolder.toStdString() + cases[i].encoded);
        // Skips the seven characters of the file scheme and its slashes, then decodes to bytes.
        // Comparing bytes and not text is what lets the Latin-1 name match.
        const QByteArray decoded = QByteArray::fromPercentEncoding(url.mid(7).toLatin1());
        EXPECT_EQ(decoded.toStdString(), paths[i]);
    }
}

TEST_F(MprisBus, TagsComeFromAWorkerTheWindowNeverWaitsForAndAreAnnounced)
{
    startWith({"a.mp3"});
    // A reader held as on a stalled mount, until the test lets it go.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    // Shared between the test and the reader, which runs on another thread: a plain local could be
    // gone while the reader still waits on it.
    auto gate = std::make_shared<Gate>();
    const auto letGo = [gate] {
        std::lock_guard lock(gate->m);
        gate->open = true;
        gate->cv.notify_all();
    };
    // Opens the gate on every way out of the test. The service is a fixture member and is
    // destroyed later, so the reader is not left waiting when that happens.
    const std::shared_ptr<void> letGoAtEnd(nullptr, [letGo](void*) { letGo(); });
    const TagReader held = [gate](const std::string&) {
        std::unique_lock lock(gate->m);
        // The condition is checked before and after each wait, so a gate opened early or a false
        // wake-up does no harm. The 20 s limit ends the wait even if nobody opens it.
        gate->cv.wait_for(lock, std::chrono::seconds(20), [&gate] { return gate->open; });
        TrackTags tags;
        tags.title = "Morning Song";
        tags.artists = {"Ann Example", "Bob Example"};
        tags.trackNumber = 7;
        tags.cover = "/covers/front cover.jpg";
        return tags;
    };
    // Does by hand what publish does, because the held reader has to be passed in along with the
    // panel's commands.
    service = std::make_unique<MediaPlayerService>(bus.connect("service"), panelCommands(*program),
                                                   *main().MediaPlayer1, held);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !service->busName().isEmpty(); }, 5000));
    ChangeListener listener;
    listen(listener);

    playLine(0);
    // The reader is still held, yet the loop runs and the bus answers: until tags arrive the file
    // name serves as the title and no artist is given.
    runLoopFor(100);
    const QVariantMap before = metadata();
    EXPECT_EQ(before.value("xesam:title").toString().toStdString(), "a.mp3");
    EXPECT_FALSE(before.contains("xesam:artist"));

    letGo();
    // Searches all recorded changes, since the first metadata announced for this track came before
    // the tags and names no artist.
    const auto announcedTags = [&listener] {
        for (const QVariantMap& change : listener.changes) {
            QVariantMap meta;
            change.value("Metadata").value<QDBusArgument>() >> meta;
            if (meta.contains("xesam:artist"))
                return meta;
        }
        return QVariantMap();
    };
    QElapsedTimer waited;
    waited.start();
    // The worker finishes in real time, which the fixture's clock cannot hurry, so the loop is run
    // in short turns for up to 5 s.
    while (announcedTags().isEmpty() && !waited.hasExpired(5000))
        runLoopFor(20);
    const QVariantMap meta = announcedTags();
    EXPECT_EQ(meta.value("xesam:title").toString(), "Morning Song");
    EXPECT_EQ(meta.value("xesam:artist").toStringList(), QStringList({"Ann Example", "Bob Example"}));
    // The type matters as well as the value: the number must travel as a 32-bit integer, and a
    // string or a wider number would still convert to 7.
    EXPECT_EQ(meta.value("xesam:trackNumber").metaType(), QMetaType::fromType<int>());
    EXPECT_EQ(meta.value("xesam:trackNumber").toInt(), 7);
    EXPECT_EQ(meta.value("mpris:artUrl").toString(), "file:///covers/front%20cover.jpg");
    // The reader set no album, and a missing tag is left out rather than sent empty.
    EXPECT_FALSE(meta.contains("xesam:album"));
    EXPECT_EQ(meta.value("xesam:url").toString(), before.value("xesam:url").toString());
}

TEST_F(MprisBus, VolumeIsTheDevicesClampedAndAnnounced)
{
    startWith({"a.mp3"});
    publish();
    ChangeListener listener;
    listen(listener);
    EXPECT_EQ(property(kPlayer, "Volume").toDouble(), 1.0);
    runLoopFor(50);

    // Above 1 and below 0 are clamped; a client that showed the value it
    // asked for is told the one that holds, also when it did not change.
    const struct {
        // The value sent and the one that must hold afterwards. The last row asks for 7.0 when the
        // volume is already 1.0 from the row before, and one signal must come all the same.
        double asked, held;
    } cases[] = {{0.25, 0.25}, {-0.5, 0.0}, {1.5, 1.0}, {7.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        listener.changes.clear();
        EXPECT_EQ(setProperty("Volume", c.asked).type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(device().volume(), c.held);
        EXPECT_EQ(property(kPlayer, "Volume").toDouble(), c.held);
        runLoopFor(50);
        ASSERT_EQ(listener.changes.size(), 1u);
        EXPECT_EQ(listener.changes[0].value("Volume"), QVariant(c.held));
    }
}

TEST_F(MprisBus, OpenUriRefusesAllButALocalFileAndPlaysTheOneAdded)
{
    startWith({"a.mp3", "b.mp3"});
    // The file exists but is not in the list, which stays at two entries until OpenUri accepts it.
    const std::string added = makeTrack("new one.mp3");
    publish();
    main().LbxFileName->setItemIndex(0);
    main().LbxFileName->setSelected(0, true);

    const QString local = QString::fromLatin1(QByteArray::fromStdString(added).toPercentEncoding("/"));
    // Another scheme, another host, a bare name, a relative path, missing paths, a query, a broken
    // escape and an encoded zero byte, which would end a C string early. Most use the existing
    // file, so it is the form of the address that is refused.
    const QString refusals[] = {"http://example.org/a.mp3", "file://elsewhere" + local, "new one.mp3",
                                "file:new%20one.mp3", "", "file://", "file://" + local + "?x",
                                "file://" + local + "%zz", "file://" + local + "%00"};
    for (const QString& refused : refusals) {
        SCOPED_TRACE(refused.toStdString());
        testing::internal::CaptureStderr();
        const QDBusMessage reply = call(kPlayer, "OpenUri", {refused});
        const std::string why = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_NE(why.find("OpenUri"), std::string::npos) << why;
    }
    // Waits for adding to finish before counting; an entry on its way would otherwise be missed
    // and the refusals would seem to have held.
    ASSERT_TRUE(finishAdds());
    EXPECT_EQ(main().LbxDirName.count(), 2);
    EXPECT_EQ(device().fileName(), "");

    // The host localhost means this machine and is accepted, unlike the other host above.
    const QDBusMessage reply = call(kPlayer, "OpenUri", {"file://localhost" + local});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(finishAdds());
    ASSERT_EQ(main().LbxDirName.count(), 3);
    EXPECT_EQ(main().LbxDirName.at(2), added);
    EXPECT_EQ(device().fileName(), added);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_EQ(main().LbxFileName->itemIndex(), 2);
    EXPECT_EQ(selectedLines(), std::vector<int> {2});

    // Nothing to add: the call fails, nothing changes.
    const QDBusMessage missing = call(kPlayer, "OpenUri", {"file://" + QString::fromStdString(path("gone.mp3"))});
    EXPECT_EQ(missing.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(main().LbxDirName.count(), 3);
    EXPECT_EQ(device().fileName(), added);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(MprisBus, OnlyFileAddressesAndTheDesktopEntrysTypesAreSupported)
{
    start();
    publish();
    EXPECT_EQ(property(kRoot, "SupportedUriSchemes").toStringList(), QStringList {"file"});
    QFile entry(KELVRO_DESKTOP_ENTRY);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QStringList types;
    // Drops the nine characters of the key and splits the rest at semicolons. Empty parts are
    // skipped because such a list may end with one.
    for (const QByteArray& line : entry.readAll().split('\n'))
        if (line.startsWith("MimeType="))
            types = QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
    // Makes sure the entry really was read: two empty lists would also be equal.
    ASSERT_GE(types.size(), 5);
    EXPECT_EQ(property(kRoot, "SupportedMimeTypes").toStringList(), types);
}

TEST(MprisWithoutBus, NoSessionBusMeansNoService)
{
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // An empty folder, so that with the address variable unset neither way leads to a bus.
    QTemporaryDir runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_FALSE(sessionBusIfAny().has_value());
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (!savedAddress.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
}

// Restores the bus variables a test changes.
class BusEnvironment : public ::testing::Test {
protected:
    // Runs after a failed assertion too. Qt keeps connections by name, so the named one is dropped
    // as well; otherwise a later test could be handed the bus of an earlier one.
    void TearDown() override
    {
        restore("DBUS_SESSION_BUS_ADDRESS", savedAddress_);
        restore("XDG_RUNTIME_DIR", savedRuntime_);
        QDBusConnection::disconnectFromBus("kelvro-session");
    }

private:
    static void restore(const char* name, const std::optional<QByteArray>& value)
    {
        // A variable that was not set is removed again rather than set to an empty value, since
        // the two are different states.
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    static std::optional<QByteArray> saved(const char* name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    // Read while the fixture is being constructed, before the test's body can change anything; a
    // new fixture is made for each test.
    std::optional<QByteArray> savedAddress_ = saved("DBUS_SESSION_BUS_ADDRESS");
    std::optional<QByteArray> savedRuntime_ = saved("XDG_RUNTIME_DIR");
};

using MprisSessionBus = BusEnvironment;

TEST_F(MprisSessionBus, ABusThatAcceptsAndNeverAnswersCostsOnlyAMoment)
{
    QTemporaryDir folder;
    QLocalServer wedged;  // listens; the test's loop never runs, so it never answers
    ASSERT_TRUE(wedged.listen(folder.filePath("bus")));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.filePath("bus").toUtf8());
    QElapsedTimer took;
    took.start();
    // Connecting succeeds, as the socket listens, but the greeting is never answered. The function
    // has to give up by itself, within the 2 s checked next.
    EXPECT_FALSE(sessionBusIfAny().has_value());
    EXPECT_LT(took.elapsed(), 2000);

    // The same through the runtime folder.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Open to the owner alone, as a runtime folder must be for its bus to be used. With wider
    // rights the folder would be turned down before any connection, and the time measured would
    // say nothing.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    took.restart();
    EXPECT_FALSE(sessionBusIfAny().has_value());
    EXPECT_LT(took.elapsed(), 2000);
}

TEST_F(MprisSessionBus, TheRuntimeFoldersBusIsUsedOnlyInAPrivateFolder)
{
    QTemporaryDir folder;
    // The daemon listens on a socket named bus inside the folder, which is where the lookup
    // through XDG_RUNTIME_DIR expects it. The bus works in every case below, so a refusal can only
    // come from the folder.
    PrivateBus bus("unix:path=" + folder.filePath("bus"));
    if (!bus.up())
        GTEST_SKIP() << "dbus-daemon could not be started";
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    const struct {
        // In octal the modes are 700, 750 and 701: any right for the group or for others is enough
        // to refuse the folder, even the mere right to enter it.
        QFile::Permissions mode;
        bool used;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, true},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup, false},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        ASSERT_TRUE(QFile::setPermissions(folder.path(), c.mode));
        EXPECT_EQ(sessionBusIfAny().has_value(), c.used);
        // Drops the connection made in this round, so the next one has to decide anew and cannot
        // find the earlier bus under the same name.
        QDBusConnection::disconnectFromBus("kelvro-session");
    }
    // Another user's folder: only root can make one here.
    if (::geteuid() == 0) {
        // Back to the mode that was accepted above, which leaves the owner as the one difference.
        ASSERT_TRUE(QFile::setPermissions(folder.path(), cases[0].mode));
        ASSERT_EQ(::chown(folder.path().toUtf8().constData(), 65534, 65534), 0);
        EXPECT_FALSE(sessionBusIfAny().has_value());
        ASSERT_EQ(::chown(folder.path().toUtf8().constData(), 0, 0), 0);
    }
}

#include "mpris_test.moc"
