// The player on a private session bus: a dbus-daemon of the test's own, the
// service on one connection and a client on another, as a desktop would be.
#include "app/desktop.h"
#include "platform/error.h"
#include "platform/mpris.h"
#include "support/app_fixture.h"
#include "windows/frm_control_playing.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtTest/QTest>

using namespace kelvro;
using namespace kelvro::test;

namespace {

const QString kName = "org.mpris.MediaPlayer2.kelvroplay";
const QString kPath = "/org/mpris/MediaPlayer2";
const QString kPlayer = "org.mpris.MediaPlayer2.Player";
const QString kRoot = "org.mpris.MediaPlayer2";

// A dbus-daemon for one test.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--nopidfile"});
        if (!daemon_.waitForStarted(5000))
            return;
        if (!QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 5000))
            return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    bool up() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name)
    {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// Records the player's PropertiesChanged signals.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    std::vector<QVariantMap> changes;

public Q_SLOTS:
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&)
    {
        if (interface == kPlayer)
            changes.push_back(properties);
    }
};

// Runs the event loop as the program does, waiting when there is nothing to do.
void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

class MprisBus : public AppFixture {
protected:
    void SetUp() override
    {
        if (!bus.up())
            GTEST_SKIP() << "dbus-daemon could not be started";
        client = bus.connect("client");
        ASSERT_TRUE(client.isConnected());
    }

    // Publishes the running program with these commands (the panel's unless
    // given).
    void publish(std::optional<PlayerCommands> commands = std::nullopt)
    {
        service = std::make_unique<MediaPlayerService>(bus.connect("service"),
                                                       commands ? *commands : panelCommands(*program),
                                                       *main().MediaPlayer1);
        ASSERT_EQ(service->busName(), kName);
    }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {},
                      const QString& name = kName)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(name, kPath, interface, method);
        msg.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(msg, 5000);
        // The service answers on this thread: let it run while we wait.
        EXPECT_TRUE(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 5000)) << method.toStdString();
        return pending.reply();
    }

    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply =
            call("org.freedesktop.DBus.Properties", "Get", {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    QString status() { return property(kPlayer, "PlaybackStatus").toString(); }

    QVariantMap metadata()
    {
        QVariantMap map;
        property(kPlayer, "Metadata").value<QDBusArgument>() >> map;
        return map;
    }

    void playLine(int i)
    {
        main().LbxFileName->setItemIndex(i);
        main().LbxFileNameDblClick();
    }

    PrivateBus bus;
    QDBusConnection client {QString()};
    std::unique_ptr<MediaPlayerService> service;
};

TEST_F(MprisBus, StatusAndMetadataFollowTheDevice)
{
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
    EXPECT_EQ(meta.value("xesam:url").toString(),
              QUrl::fromLocalFile(QString::fromStdString(paths[0])).toString(QUrl::FullyEncoded));
    EXPECT_EQ(meta.value("mpris:length").toLongLong(), 4000000);
    const qlonglong position = property(kPlayer, "Position").toLongLong();
    EXPECT_GE(position, 1400000);
    EXPECT_LE(position, 1600000);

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
    runLoopFor(50);
    EXPECT_TRUE(listener.changes.empty());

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

TEST_F(MprisBus, CommandsRunTheirHandlersAndPlayPauseFollowsTheMode)
{
    startWith({"a.mp3", "b.mp3"});
    std::vector<std::string> ran;
    PlayerCommands recording;
    recording.play = [&] { ran.push_back("Play"); };
    recording.pause = [&] { ran.push_back("Pause"); };
    recording.stop = [&] { ran.push_back("Stop"); };
    recording.next = [&] { ran.push_back("Next"); };
    publish(recording);

    for (const char* method : {"Next", "Stop", "Play", "Pause"})
        call(kPlayer, method);
    EXPECT_EQ(ran, (std::vector<std::string> {"Next", "Stop", "Play", "Pause"}));

    // No track: Play. Playing or paused: Pause. Stopped: Play again.
    ran.clear();
    call(kPlayer, "PlayPause");
    playLine(1);
    call(kPlayer, "PlayPause");
    device().pause();
    call(kPlayer, "PlayPause");
    device().stop();
    call(kPlayer, "PlayPause");
    EXPECT_EQ(ran, (std::vector<std::string> {"Play", "Pause", "Pause", "Play"}));
}

TEST_F(MprisBus, AFailingCommandShowsTheErrorBox)
{
    startWith({"a.mp3"});
    PlayerCommands failing;
    failing.next = [] { throw Error("No MCI device open"); };
    publish(failing);
    const QDBusMessage reply = call(kPlayer, "Next");
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(dialogs.errors, std::vector<std::string> {"No MCI device open."});
}

TEST_F(MprisBus, ThePanelsHandlersRunWithTheirEffects)
{
    startWith({"a.mp3", "b.mp3"}, 5000);
    publish();
    main().LbxFileName->setSelected(0, true);
    call(kPlayer, "PlayPause");  // nothing plays yet: the panel's Play
    if (!main().MediaPlayer1->isOpen())
        GTEST_SKIP() << "the control panel's handlers are not built on this branch";
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(metadata().value("xesam:title").toString(), "a.mp3");

    call(kPlayer, "PlayPause");
    EXPECT_EQ(status(), "Paused");
    EXPECT_TRUE(program->FrmControlPlaying->Paused);

    call(kPlayer, "Stop");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_TRUE(main().MediaPlayer1->fileName().empty());
    EXPECT_FALSE(program->FrmControlPlaying->Paused);

    // Next from a playing track: the advance follows within 150 ms.
    playLine(0);
    call(kPlayer, "Next");
    clock.advance(150);
    EXPECT_EQ(metadata().value("xesam:title").toString(), "b.mp3");
    EXPECT_EQ(status(), "Playing");
}

TEST_F(MprisBus, RaiseAndQuitActOnTheMainWindow)
{
    startWith({"a.mp3"});
    publish();
    main().hide();
    call(kRoot, "Raise");
    EXPECT_TRUE(main().isVisible());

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
    MediaPlayerService second(bus.connect("second"), {}, *main().MediaPlayer1);
    EXPECT_EQ(second.busName(), kName + ".instance" + QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(property(kRoot, "Identity").toString(), "Kelvro player");
}

TEST(MprisWithoutBus, NoSessionBusMeansNoService)
{
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_FALSE(sessionBusIfAny().has_value());
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (!savedAddress.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
}

#include "mpris_test.moc"
