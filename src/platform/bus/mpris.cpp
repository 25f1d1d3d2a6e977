#include "platform/bus/mpris.h"

#include "platform/system/dispatch.h"
#include "platform/bus/mpris_adaptors.h"
#include "platform/system/text.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace kelvro {

namespace {

const char* const kObjectPath = "/org/mpris/MediaPlayer2";
const char* const kBaseName = "org.mpris.MediaPlayer2.kelvroplay";

QString trackId(const std::string& path)
{
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a: one id per path
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return QStringLiteral("/org/kelvro/player/track/t%1").arg(h, 16, 16, QLatin1Char('0'));
}

void runGuarded(const std::function<void()>& command)
{
    if (command)
        guarded([&command] { command(); });
}

}  // namespace

// ---- Service -----------------------------------------------------------------

MediaPlayerService::MediaPlayerService(QDBusConnection bus, PlayerCommands c, MediaDevice& device)
    : commands(std::move(c)), bus_(std::move(bus)), device_(device)
{
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!bus_.isConnected() || !bus_.registerObject(kObjectPath, this))
        return;
    const QString base = QString::fromLatin1(kBaseName);
    for (const QString& name : {base, base + QStringLiteral(".instance%1").arg(::getpid())}) {
        if (bus_.registerService(name)) {
            busName_ = name;
            break;
        }
    }
    if (busName_.isEmpty()) {
        bus_.unregisterObject(kObjectPath);
        return;
    }
    lastStatus_ = playbackStatus();
    lastMetadata_ = metadata();
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { guarded([this] { announceChanges(); }); });
}

MediaPlayerService::~MediaPlayerService()
{
    if (!busName_.isEmpty()) {
        bus_.unregisterService(busName_);
        bus_.unregisterObject(kObjectPath);
    }
}

QString MediaPlayerService::playbackStatus() const
{
    switch (device_.mode()) {
    case DeviceMode::Playing: return QStringLiteral("Playing");
    case DeviceMode::Paused: return QStringLiteral("Paused");
    default: return QStringLiteral("Stopped");
    }
}

QVariantMap MediaPlayerService::metadata() const
{
    QVariantMap m;
    const std::string& file = device_.fileName();
    if (file.empty()) {
        m[QStringLiteral("mpris:trackid")] =
            QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
        return m;
    }
    m[QStringLiteral("mpris:trackid")] = QVariant::fromValue(QDBusObjectPath(trackId(file)));
    m[QStringLiteral("xesam:title")] = QString::fromStdString(fileNamePart(file));
    const QString local = QFileInfo(QFile::decodeName(file.c_str())).absoluteFilePath();
    m[QStringLiteral("xesam:url")] = QUrl::fromLocalFile(local).toString(QUrl::FullyEncoded);
    if (device_.isOpen())
        m[QStringLiteral("mpris:length")] = static_cast<qlonglong>(device_.length()) * 1000;
    return m;
}

qlonglong MediaPlayerService::positionUs() const
{
    return static_cast<qlonglong>(device_.position()) * 1000;
}

void MediaPlayerService::playPause()
{
    const DeviceMode mode = device_.mode();
    runGuarded(mode == DeviceMode::Playing || mode == DeviceMode::Paused ? commands.pause : commands.play);
}

void MediaPlayerService::announceChanges()
{
    if (busName_.isEmpty())
        return;
    QVariantMap changed;
    const QString status = playbackStatus();
    if (status != lastStatus_)
        changed[QStringLiteral("PlaybackStatus")] = lastStatus_ = status;
    const QVariantMap meta = metadata();
    if (meta != lastMetadata_)
        changed[QStringLiteral("Metadata")] = lastMetadata_ = meta;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    bus_.send(signal);
}

std::optional<QDBusConnection> sessionBusIfAny()
{
    // Without an address libdbus would try to launch a bus of its own.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() ? std::optional(bus) : std::nullopt;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::nullopt;
    const QString socket = QFile::decodeName(runtime) + QStringLiteral("/bus");
    if (!QFileInfo(socket).exists())
        return std::nullopt;
    QDBusConnection bus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket, QStringLiteral("kelvro-session"));
    return bus.isConnected() ? std::optional(bus) : std::nullopt;
}

// ---- org.mpris.MediaPlayer2 ----------------------------------------------------

MprisRootAdaptor::MprisRootAdaptor(MediaPlayerService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("Kelvro player");
}

void MprisRootAdaptor::Raise()
{
    runGuarded(service_->commands.raise);
}

void MprisRootAdaptor::Quit()
{
    runGuarded(service_->commands.quit);
}

// ---- org.mpris.MediaPlayer2.Player -------------------------------------------

MprisPlayerAdaptor::MprisPlayerAdaptor(MediaPlayerService* service) : QDBusAbstractAdaptor(service), service_(service)
{
}

void MprisPlayerAdaptor::Next()
{
    runGuarded(service_->commands.next);
}

void MprisPlayerAdaptor::Pause()
{
    runGuarded(service_->commands.pause);
}

void MprisPlayerAdaptor::PlayPause()
{
    service_->playPause();
}

void MprisPlayerAdaptor::Stop()
{
    runGuarded(service_->commands.stop);
}

void MprisPlayerAdaptor::Play()
{
    runGuarded(service_->commands.play);
}

}  // namespace kelvro
