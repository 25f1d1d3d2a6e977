// Idle suspend held off while a track plays, against stand-ins for the
// desktop's services on a private session bus: the desktop portal, the power
// manager and the session manager, each on a connection of its own as a
// desktop would run them. They are Qt D-Bus objects in this process, so no
// desktop and no other interpreter is needed; they count the inhibitions
// alive at once.
#include "app/desktop.h"
#include "support/app_fixture.h"
#include "support/private_bus.h"
#include "windows/frm_control_playing.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QTimer>
#include <QtTest/QTest>
#include <map>
#include <memory>
#include <set>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// What the desktop side saw, in order.
struct DesktopLog {
    std::vector<std::string> calls;  // "inhibit ..." and "release ..."
    std::set<std::string> alive;     // inhibitions granted and not released
    // High-water mark of alive. A test that ends with 1 here has shown that two inhibitions never
    // overlapped, even briefly.
    std::size_t mostAlive = 0;
    int refused = 0;

    // The id and the call text are kept apart: calls records what was asked for, alive records the
    // id that a later release has to name.
    void granted(const std::string& id, const std::string& call)
    {
        calls.push_back("inhibit " + call);
        alive.insert(id);
        mostAlive = std::max(mostAlive, alive.size());
    }
    // An id that is unknown or already released returns false and leaves calls untouched, so a
    // double release cannot upset the counts the tests compare.
    bool released(const std::string& id)
    {
        if (alive.erase(id) == 0)
            return false;
        calls.push_back("release " + id);
        return true;
    }
};

// One object for each inhibition the portal grants. Calling Close on its path is how the player
// lets go of that inhibition.
class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    PortalRequest(DesktopLog& log, QDBusConnection bus, QString path)
        : log_(log), bus_(std::move(bus)), path_(std::move(path))
    {
    }

public Q_SLOTS:
    void Close()
    {
        log_.released(path_.toStdString());
        bus_.unregisterObject(path_);
        // Close runs as a slot of this very object, so the deletion has to wait until control is
        // back in the event loop.
        deleteLater();
    }

private:
    DesktopLog& log_;
    QDBusConnection bus_;
    QString path_;
};

// QDBusContext gives the slots the message being served, which Inhibit needs for the caller's
// name, for error replies and for delayed ones.
class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    Portal(DesktopLog& log, QDBusConnection bus) : log_(log), bus_(std::move(bus)) {}
    bool refuse = false;        // answers every Inhibit with an error
    bool holdAnswers = false;   // answers only when answerHeld() says so
    std::vector<QDBusMessage> held;
    // Sends the replies in the order their calls came in. Each was built while its call was being
    // served, so it still goes to the right caller.
    void answerHeld()
    {
        for (const QDBusMessage& m : held)
            bus_.send(m);
        held.clear();
    }

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options)
    {
        if (refuse) {
            // Refusals are counted apart: a refused request appears neither in calls nor in alive.
            ++log_.refused;
            sendErrorReply(QDBusError::AccessDenied, "not here");
            // sendErrorReply has already answered, so Qt does not send this empty path.
            return {};
        }
        // As the portal names it: the caller's unique name, then a token.
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/t%2")
                                 .arg(message().service().mid(1).replace('.', '_'))
                                 .arg(++count_);
        // For the caller :1.5 the first path ends in request/1_5/t1. The object is registered
        // before the path is answered, so a Close sent at once finds it.
        bus_.registerObject(path, new PortalRequest(log_, bus_, path), QDBusConnection::ExportAllSlots);
        log_.granted(path.toStdString(), QStringLiteral("portal window='%1' flags=%2 reason='%3'")
                                             .arg(window)
                                             .arg(flags)
                                             .arg(options.value("reason").toString())
                                             .toStdString());
        // The inhibition is already logged as alive at this point, as on a slow desktop that has
        // granted it but not yet said so. Without setDelayedReply Qt would send the return value
        // below straight away.
        if (holdAnswers) {
            setDelayedReply(true);
            held.push_back(message().createReply(QVariant::fromValue(QDBusObjectPath(path))));
        }
        return QDBusObjectPath(path);
    }

private:
    DesktopLog& log_;
    QDBusConnection bus_;
    int count_ = 0;
};

// The cookies of the power manager and the session manager.
struct CookieJar {
    DesktopLog& log;
    uint count = 0;
    uint grant(const QString& call)
    {
        // Cookies run 7, 14, 21 and so on. The first one is not 1, so a player that passed back a
        // count of its own instead of the granted cookie would get an error.
        const uint cookie = ++count * 7;
        log.granted(std::to_string(cookie), call.toStdString());
        return cookie;
    }
};

class PowerManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    explicit PowerManager(DesktopLog& log) : jar_ {log} {}
public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason)
    {
        return jar_.grant(QStringLiteral("power '%1' '%2'").arg(application, reason));
    }
    // D-Bus takes the slot's name as the method's name, and case counts: this is UnInhibit here
    // but Uninhibit at the session manager.
    void UnInhibit(uint cookie)
    {
        if (!jar_.log.released(std::to_string(cookie)))
            sendErrorReply(QDBusError::InvalidArgs, "no such cookie");
    }

private:
    CookieJar jar_;
};

class SessionManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    explicit SessionManager(DesktopLog& log) : jar_ {log} {}
public Q_SLOTS:
    uint Inhibit(const QString& appId, uint toplevel, const QString& reason, uint flags)
    {
        return jar_.grant(QStringLiteral("session '%1' %2 '%3' flags=%4").arg(appId).arg(toplevel).arg(reason).arg(flags));
    }
    void Uninhibit(uint cookie)
    {
        if (!jar_.log.released(std::to_string(cookie)))
            sendErrorReply(QDBusError::InvalidArgs, "no such cookie");
    }

private:
    CookieJar jar_;
};

// Runs the event loop as the program does, waiting when there is nothing to
// do, until `done` or five seconds.
bool loopUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    // The condition is checked by a timer rather than in a busy loop, so the event loop really
    // falls asleep between the checks.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // A condition that already holds returns without running the loop at all.
    if (!done())
        loop.exec();
    // The loop also quits at the five-second bound, so the condition is asked once more to tell
    // success from a timeout.
    return done();
}

// Used mostly to show that nothing more happens: it gives a superfluous call the time to arrive
// before the log is checked.
void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

enum class Service { Portal, PowerManager, SessionManager };

}  // namespace

class SleepInhibit : public AppFixture {
protected:
    void SetUp() override
    {
        if (!bus.up())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }

    // The desktop's side, offering these services.
    void serve(std::initializer_list<Service> services)
    {
        for (Service s : services) {
            // The enum's value names the connection, desktop0 to desktop2, so each service has a
            // bus name of its own.
            QDBusConnection side = bus.connect(QStringLiteral("desktop%1").arg(static_cast<int>(s)));
            ASSERT_TRUE(side.isConnected());
            QObject* object = nullptr;
            QString name, path;
            switch (s) {
            case Service::Portal:
                portal = std::make_unique<Portal>(log, side);
                object = portal.get();
                name = "org.freedesktop.portal.Desktop";
                path = "/org/freedesktop/portal/desktop";
                break;
            case Service::PowerManager:
                // Both managers are kept in cookies, so serving one replaces the other; a test can
                // have only one of them at a time.
                cookies = std::make_unique<PowerManager>(log);
                object = cookies.get();
                name = "org.freedesktop.PowerManagement";
                path = "/org/freedesktop/PowerManagement/Inhibit";
                break;
            case Service::SessionManager:
                cookies = std::make_unique<SessionManager>(log);
                object = cookies.get();
                name = "org.gnome.SessionManager";
                path = "/org/gnome/SessionManager";
                break;
            }
            // The object is registered before the service name, so whoever sees the name appear
            // also finds the object behind it.
            ASSERT_TRUE(side.registerObject(path, object, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(side.registerService(name));
        }
    }

    // The player has a connection apart from the desktop's, so its requests pass through the bus
    // daemon although both sides live in this process.
    void join() { inhibitor = holdOffSleep(*program, bus.connect("player")); }

    // Waits for at least n calls, then demands exactly n, so one call too many fails as well. A
    // call that comes later still is not seen here; tests that care run the loop on and count
    // again.
    bool calls(std::size_t n)
    {
        return loopUntil([this, n] { return log.calls.size() >= n; }) && log.calls.size() == n;
    }

    void playLine(int i)
    {
        main().LbxFileName->setItemIndex(i);
        main().LbxFileNameDblClick();
    }

    // Members are destroyed from the last to the first: the inhibitor goes while the services and
    // the bus still exist, and the log outlives the services that hold references to it.
    PrivateBus bus;
    DesktopLog log;
    std::unique_ptr<Portal> portal;
    std::unique_ptr<QObject> cookies;
    std::unique_ptr<SleepInhibitor> inhibitor;
};

TEST_F(SleepInhibit, ThePortalHoldsOffSuspendWhileATrackPlaysAndNotWhilePausedOrStopped)
{
    startWith({"a.mp3", "b.mp3"}, 60000);
    serve({Service::Portal});
    join();
    runLoopFor(50);
    EXPECT_TRUE(log.calls.empty()) << "nothing plays yet";

    playLine(0);
    ASSERT_TRUE(calls(1));
    EXPECT_EQ(log.calls[0], "inhibit portal window='' flags=4 reason='Playing music'");
    // The desktop logs the call before its answer reaches the player, so held() may turn true a
    // little later than calls(1).
    EXPECT_TRUE(loopUntil([this] { return inhibitor->held(); }));
    const std::string first = *log.alive.begin();

    device().pause();
    ASSERT_TRUE(calls(2));
    EXPECT_EQ(log.calls[1], "release " + first);
    device().pause();  // plays on
    ASSERT_TRUE(calls(3));
    QTest::mouseClick(program->FrmControlPlaying->Button3, Qt::LeftButton);  // the panel's Stop
    ASSERT_TRUE(calls(4));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    // The id of the second inhibition was not kept.
    EXPECT_EQ(log.calls[3].rfind("release ", 0), 0u) << log.calls[3];
    EXPECT_TRUE(log.alive.empty());
    EXPECT_FALSE(inhibitor->held());
    runLoopFor(100);
    EXPECT_EQ(log.calls.size(), 4u);
    EXPECT_EQ(log.mostAlive, 1u);
}

TEST_F(SleepInhibit, OneInhibitionLastsFromTrackToTrackUntilTheListEnds)
{
    startWith({"a.mp3", "b.mp3"}, 1000);
    // Without repeat the list ends after b.mp3, which the release at the end depends on.
    main().ChkRepeat->setChecked(false);
    serve({Service::Portal});
    join();
    playLine(0);
    ASSERT_TRUE(calls(1));
    // The loop falls idle between every step, as it does between the ticks:
    // also in the moment after a track ended and before the next one starts.
    for (int t = 0; t < 1400; t += 25) {
        clock.advance(25);
        runLoopFor(2);
        // A release and a new request between the tracks would make three calls, so a gap in the
        // inhibition fails here even if it is closed again at once.
        ASSERT_EQ(log.calls.size(), 1u) << "at " << t << " ms into the first track";
        if (device().fileName() == paths[1])
            break;
    }
    // The loop above also ends when its steps run out, so this tells whether the second track was
    // reached.
    ASSERT_EQ(device().fileName(), paths[1]) << "the advance did not happen";
    clock.advance(1400);  // the last track's end: the list is over
    ASSERT_TRUE(calls(2));
    EXPECT_EQ(log.calls[1].rfind("release ", 0), 0u) << log.calls[1];
    EXPECT_TRUE(log.alive.empty());
    EXPECT_NE(device().mode(), DeviceMode::Playing);
}

TEST_F(SleepInhibit, PlaybackStoppedBeforeTheDesktopAnsweredReleasesTheAnswer)
{
    startWith({"a.mp3"}, 60000);
    serve({Service::Portal});
    portal->holdAnswers = true;
    join();
    playLine(0);
    ASSERT_TRUE(calls(1));
    // pause() toggles: paused, playing, paused. Playback is stopped when the answer comes, and
    // until then the player has no request path it could close.
    device().pause();
    device().pause();  // playing again: still the one request
    device().pause();
    runLoopFor(50);
    EXPECT_EQ(log.calls.size(), 1u);
    portal->answerHeld();
    ASSERT_TRUE(calls(2));
    EXPECT_TRUE(log.alive.empty());
    EXPECT_FALSE(inhibitor->held());
    runLoopFor(50);
    EXPECT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.mostAlive, 1u);
}

TEST_F(SleepInhibit, WithoutAPortalThePowerOrSessionManagerHoldsItOff)
{
    const struct {
        Service service;
        const char* inhibit;
    } cases[] = {
        {Service::PowerManager, "inhibit power 'Kelvro player' 'Playing music'"},
        {Service::SessionManager, "inhibit session 'org.kelvro.kelvroplay' 0 'Playing music' flags=4"},
    };
    startWith({"a.mp3"}, 60000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inhibit);
        // Assigned in place, so the reference each service takes stays valid; every round counts
        // its calls from zero.
        log = {};
        serve({c.service});
        join();
        playLine(0);
        ASSERT_TRUE(calls(1));
        EXPECT_EQ(log.calls[0], c.inhibit);
        const std::string cookie = *log.alive.begin();
        device().pause();
        ASSERT_TRUE(calls(2));
        EXPECT_EQ(log.calls[1], "release " + cookie);
        // The inhibitor goes before the service it talked to, and the next round makes a new one
        // with the other service on the bus.
        inhibitor.reset();
        cookies.reset();
    }
}

TEST_F(SleepInhibit, ARefusedInhibitionIsAskedOncePerPlayNotOnEveryWait)
{
    startWith({"a.mp3"}, 60000);
    serve({Service::Portal});
    portal->refuse = true;
    join();
    playLine(0);
    // calls() is no use here, because a refusal is not logged as a call.
    ASSERT_TRUE(loopUntil([this] { return log.refused == 1; }));
    runLoopFor(100);
    EXPECT_EQ(log.refused, 1);
    EXPECT_FALSE(inhibitor->held());
    // Pausing and playing on counts as a new play, so one more request is expected, and only one.
    device().pause();
    runLoopFor(20);
    device().pause();
    ASSERT_TRUE(loopUntil([this] { return log.refused == 2; }));
    runLoopFor(50);
    EXPECT_EQ(log.refused, 2);
}

TEST_F(SleepInhibit, TheProgramsEndReleasesIt)
{
    startWith({"a.mp3"}, 60000);
    serve({Service::Portal});
    join();
    playLine(0);
    ASSERT_TRUE(calls(1));
    ASSERT_TRUE(loopUntil([this] { return inhibitor->held(); }));
    // The track is still playing, so the release can come only from the inhibitor's destruction.
    inhibitor.reset();  // as the desktop links go when the main window closes
    ASSERT_TRUE(calls(2));
    EXPECT_TRUE(log.alive.empty());
}

TEST_F(SleepInhibit, WithoutASessionBusNothingIsAsked)
{
    startWith({"a.mp3"}, 60000);
    int asked = 0;
    // No connection was made under this name, so the inhibitor gets a disconnected one. The
    // callback counts how often it is asked and would say yes, so a count of 0 shows that it was
    // not even consulted.
    SleepInhibitor none(QDBusConnection(QStringLiteral("none")), [&asked] { return ++asked > 0; });
    playLine(0);
    runLoopFor(50);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(none.held());
}

#include "sleep_inhibit_test.moc"
