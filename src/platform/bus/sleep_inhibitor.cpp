/*
 * Keeps one D-Bus inhibition in step with playback. Whenever the event loop is about to block,
 * update() compares the playing callback with the held state and either starts a chain of
 * asynchronous requests or releases. ask() walks kWays from the way that last succeeded, its reply
 * handler calling it again for the next way until one grants or all have failed. asking_, refused_
 * and heldWay_ carry the state between wake-ups.
 */
#include "platform/bus/sleep_inhibitor.h"

#include "platform/system/dispatch.h"

#include <QAbstractEventDispatcher>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>
#include <iterator>

namespace kelvro {

namespace {

const uint kSuspend = 4;  // the portal's and the session manager's flag
const char* const kReason = "Playing music";
const char* const kPortal = "org.freedesktop.portal.Desktop";

struct Way {
    const char* service;
    const char* path;
    const char* interface;
    const char* release;  // the method that ends the inhibition
};

// In the order they are tried. The portal answers with a request's object
// path, the others with a cookie.
const Way kWays[] = {
    {kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit", "Close"},
    {"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
     "org.freedesktop.PowerManagement.Inhibit", "UnInhibit"},
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Uninhibit"},
};
constexpr int kWayCount = static_cast<int>(std::size(kWays));

QDBusMessage inhibitCall(int way)
{
    const Way& w = kWays[way];
    QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(w.service), QString::fromLatin1(w.path),
                                                    QString::fromLatin1(w.interface), QStringLiteral("Inhibit"));
    const QString reason = QString::fromLatin1(kReason);
    // Each case builds the argument list for the kWays entry at the same index, so reordering that
    // table means changing these cases and the checks for way 0 in ask() and release(). The flags
    // are uint because D-Bus tells signed from unsigned in a call's signature.
    switch (way) {
    case 0: m << QString() << kSuspend << QVariantMap {{QStringLiteral("reason"), reason}}; break;
    case 1: m << QStringLiteral("Kelvro player") << reason; break;
    default: m << QStringLiteral("org.kelvro.kelvroplay") << uint(0) << reason << kSuspend; break;
    }
    return m;
}

}  // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection bus, std::function<bool()> playing)
    : bus_(std::move(bus)), playing_(std::move(playing))
{
    // Without a bus the hook is not installed, so the loop never calls update() and nothing is
    // asked.
    if (!bus_.isConnected())
        return;
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { guarded([this] { update(); }); });
}

SleepInhibitor::~SleepInhibitor()
{
    if (held())
        release();
}

void SleepInhibitor::update()
{
    if (!playing_()) {
        // Clearing the refusal here lets the next start of playback try the ways again.
        refused_ = false;
        if (held())
            release();
        return;
    }
    if (!held() && !asking_ && !refused_)
        ask(firstWay_, 0);
}

void SleepInhibitor::ask(int way, int tried)
{
    asking_ = true;
    // Being a child of this object, the watcher goes with it, so an answer arriving after
    // destruction runs no handler.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(inhibitCall(way)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, way, tried](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // An error reply or an unexpected argument count becomes an invalid QVariant, which fails
        // both checks below.
        const QVariant answer = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
                                    ? reply.arguments().at(0)
                                    : QVariant();
        const bool portal = way == 0;
        const bool ok = portal ? answer.canConvert<QDBusObjectPath>() && !answer.value<QDBusObjectPath>().path().isEmpty()
                               : answer.metaType() == QMetaType::fromType<uint>();
        if (!ok) {
            // tried counts attempts while way wraps round: with firstWay_ at 2 the order is 2, 0,
            // 1, and a failure at tried 2 ends the chain. asking_ stays true throughout, so
            // update() starts no second chain.
            if (tried + 1 < kWayCount) {
                ask((way + 1) % kWayCount, tried + 1);
            } else {
                asking_ = false;
                refused_ = true;
            }
            return;
        }
        asking_ = false;
        firstWay_ = way;
        heldWay_ = way;
        if (portal)
            handle_ = answer.value<QDBusObjectPath>().path();
        else
            cookie_ = answer.toUInt();
        // When playback stopped meanwhile, the loop's next wait releases it.
    });
}

void SleepInhibitor::release()
{
    // Call only while held(): otherwise heldWay_ is -1, which is no index into the table.
    const Way& w = kWays[heldWay_];
    QDBusMessage m;
    if (heldWay_ == 0) {
        m = QDBusMessage::createMethodCall(QString::fromLatin1(w.service), handle_,
                                           QStringLiteral("org.freedesktop.portal.Request"),
                                           QString::fromLatin1(w.release));
    } else {
        m = QDBusMessage::createMethodCall(QString::fromLatin1(w.service), QString::fromLatin1(w.path),
                                           QString::fromLatin1(w.interface), QString::fromLatin1(w.release))
            << cookie_;
    }
    // Nothing waits for the answer: a release that fails leaves nothing to do.
    bus_.send(m);
    // The state is reset without waiting for a reply, so the next update() may ask again.
    heldWay_ = -1;
    handle_.clear();
    cookie_ = 0;
}

}  // namespace kelvro
