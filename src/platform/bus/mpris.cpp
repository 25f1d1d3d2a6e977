#include "platform/bus/mpris.h"

#include "platform/bus/bus_probe.h"
#include "platform/bus/mpris_adaptors.h"
#include "platform/system/dispatch.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/text.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unistd.h>
#include <utility>

namespace kelvro {

namespace {

const char* const kObjectPath = "/org/mpris/MediaPlayer2";
const char* const kBaseName = "org.mpris.MediaPlayer2.kelvroplay";
const uint kDoNotQueue = 4;    // RequestName's flag
const uint kPrimaryOwner = 1;  // and its answer
// Long enough for a busy bus, short enough not to be noticed at start.
constexpr std::chrono::milliseconds kBusAnswerLimit {500};

QString trackId(const std::string& path)
{
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a: one id per path
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return QStringLiteral("/org/kelvro/player/track/t%1").arg(h, 16, 16, QLatin1Char('0'));
}

// The file's address from the path's bytes as they are: a name that is not
// UTF-8 must still name its file.
QString fileUrl(const std::string& path)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    QString url = QStringLiteral("file://");
    for (unsigned char c : expandedPath(path)) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            url += QLatin1Char(static_cast<char>(c));
        } else {
            url += QLatin1Char('%');
            url += QLatin1Char(hexDigits[c >> 4]);
            url += QLatin1Char(hexDigits[c & 15]);
        }
    }
    return url;
}

// The tags that are there; the file's name stays the title without one.
void addTags(QVariantMap& m, const TrackTags& tags)
{
    const auto list = [](const std::vector<std::string>& values) {
        QStringList out;
        for (const std::string& v : values)
            out << QString::fromStdString(v);
        return out;
    };
    if (!tags.title.empty())
        m[QStringLiteral("xesam:title")] = QString::fromStdString(tags.title);
    if (!tags.artists.empty())
        m[QStringLiteral("xesam:artist")] = list(tags.artists);
    if (!tags.album.empty())
        m[QStringLiteral("xesam:album")] = QString::fromStdString(tags.album);
    if (!tags.albumArtists.empty())
        m[QStringLiteral("xesam:albumArtist")] = list(tags.albumArtists);
    if (tags.trackNumber > 0)
        m[QStringLiteral("xesam:trackNumber")] = tags.trackNumber;
    if (!tags.genres.empty())
        m[QStringLiteral("xesam:genre")] = list(tags.genres);
    // Through fileUrl() as xesam:url: a folder name that is not UTF-8 must
    // still name the picture.
    if (!tags.cover.empty())
        m[QStringLiteral("mpris:artUrl")] = fileUrl(tags.cover);
}

// What a command from the bus could not do goes to standard error: a key
// press must not open a box in a window the user is not looking at.
void complain(const char* what, const std::string& failure)
{
    std::fprintf(stderr, "kelvroplay: %s from the session bus: %s\n", what, failure.c_str());
}

// The file a file:// address of this computer names: the path's bytes as the
// percent-escapes give them, whatever the locale. Throws for anything else.
std::string fileOfUri(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    const std::string refusal = "\"" + uri.toStdString() + "\" is not a file:// address of this computer";
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        throw Error(refusal);
    const QString host = url.host();
    if ((!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) ||
        !url.userInfo().isEmpty() || url.port() != -1 || url.hasQuery() || url.hasFragment())
        throw Error(refusal);
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A NUL would cut the name short: another file than the one named.
    if (!path.startsWith('/') || path.contains('\0'))
        throw Error(refusal);
    return path.toStdString();
}

// A bus call answered once work that ends later is done; one whose work is
// dropped unfinished answers with an error as it goes, never leaving the
// caller to its timeout.
class LaterReply {
public:
    LaterReply(const char* what, QDBusConnection bus, QDBusMessage call)
        : what_(what), bus_(std::move(bus)), call_(std::move(call))
    {
    }
    ~LaterReply() { answer("The player dropped it before it was done"); }
    LaterReply(const LaterReply&) = delete;
    LaterReply& operator=(const LaterReply&) = delete;

    void answer(const std::string& failure)
    {
        if (std::exchange(answered_, true))
            return;
        if (!failure.empty())
            complain(what_, failure);
        if (call_.type() != QDBusMessage::MethodCallMessage)
            return;
        bus_.send(failure.empty() ? call_.createReply()
                                  : call_.createErrorReply(QDBusError::Failed, QString::fromStdString(failure)));
    }

private:
    const char* what_;
    QDBusConnection bus_;
    QDBusMessage call_;
    bool answered_ = false;
};

}  // namespace

// ---- Service -----------------------------------------------------------------

MediaPlayerService::MediaPlayerService(QDBusConnection bus, PlayerCommands c, MediaDevice& device, TagReader readTags)
    : commands(std::move(c)), bus_(std::move(bus)), device_(device), readTags_(std::move(readTags))
{
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (bus_.isConnected() && bus_.registerObject(kObjectPath, this))
        requestName(0);
}

MediaPlayerService::~MediaPlayerService()
{
    if (!busName_.isEmpty())
        bus_.unregisterService(busName_);
    if (bus_.isConnected())
        bus_.unregisterObject(kObjectPath);
}

void MediaPlayerService::requestName(int choice)
{
    QString name = QString::fromLatin1(kBaseName);
    if (choice > 0)
        name += QStringLiteral(".instance%1").arg(::getpid());
    const QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
        << name << kDoNotQueue;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, choice](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError() && reply.value() == kPrimaryOwner)
            named(name);
        else if (choice == 0)
            requestName(1);
        else
            bus_.unregisterObject(kObjectPath);
    });
}

void MediaPlayerService::named(const QString& name)
{
    busName_ = name;
    lastAnnounced_ = announced();
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { guarded([this] { announceChanges(); }); });
}

QString MediaPlayerService::playbackStatus() const
{
    switch (device_.mode()) {
    case DeviceMode::Playing: return QStringLiteral("Playing");
    case DeviceMode::Paused: return QStringLiteral("Paused");
    default: return QStringLiteral("Stopped");
    }
}

QVariantMap MediaPlayerService::metadata()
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
    m[QStringLiteral("xesam:url")] = fileUrl(file);
    if (device_.isOpen())
        m[QStringLiteral("mpris:length")] = static_cast<qlonglong>(device_.length()) * 1000;
    askTags(file);
    if (tags_)
        addTags(m, *tags_);
    return m;
}

// The worker owns copies of the reader and the path, and its result until the
// mailbox hands it to this thread. Nobody waits for it: one that a stalled
// mount holds past every deadline is left there and ends when the mount
// answers; its result then goes nowhere if the service is gone (the mailbox
// drops it) or the track has changed. A tag change then goes out as any
// other, when the loop is about to wait.
void MediaPlayerService::askTags(const std::string& file)
{
    if (!readTags_ || file == tagsFile_)
        return;
    tagsFile_ = file;
    tags_.reset();
    tagMail_.run([read = readTags_, file, this]() -> std::function<void()> {
        std::shared_ptr<TrackTags> tags;
        try {
            tags = std::make_shared<TrackTags>(read(file));
        } catch (...) {
            return nullptr;  // as for an unreadable file (no thread for its lookup): no tags
        }
        return [this, file, tags] {
            if (file == tagsFile_)
                tags_ = *tags;
        };
    });
}

qlonglong MediaPlayerService::positionUs() const
{
    return static_cast<qlonglong>(device_.position()) * 1000;
}

bool MediaPlayerService::canSeek() const
{
    return !device_.fileName().empty() && device_.isOpen();
}

bool MediaPlayerService::canPlay() const
{
    return canPause() || abilities().start;
}

// Also while paused: a widget shows its play/pause button by this.
bool MediaPlayerService::canPause() const
{
    const DeviceMode mode = device_.mode();
    return mode == DeviceMode::Playing || mode == DeviceMode::Paused;
}

PlayerAbilities MediaPlayerService::abilities() const
{
    return commands.abilities ? commands.abilities() : PlayerAbilities {};
}

bool MediaPlayerService::run(const char* what, const std::function<void()>& command)
{
    if (!command)
        return true;
    std::string failure;
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Unknown error";
    }
    complain(what, failure);
    if (calledFromDBus())
        sendErrorReply(QDBusError::Failed, QString::fromStdString(failure));
    return false;
}

void MediaPlayerService::play()
{
    switch (device_.mode()) {
    case DeviceMode::Playing: return;
    case DeviceMode::Paused: run("Play", commands.resume); return;
    default:
        if (abilities().start)
            run("Play", commands.start);
    }
}

void MediaPlayerService::pause()
{
    if (device_.mode() == DeviceMode::Playing)
        run("Pause", commands.pause);
}

void MediaPlayerService::playPause()
{
    if (device_.mode() == DeviceMode::Playing)
        pause();
    else
        play();
}

void MediaPlayerService::next()
{
    if (abilities().next)
        run("Next", commands.next);
}

namespace {
constexpr std::size_t kHistoryLength = 50;
}

void MediaPlayerService::noteTrack()
{
    const std::string& file = device_.fileName();
    if (file.empty() || file == current_)
        return;
    if (!current_.empty() && !goingBack_) {
        history_.push_back(current_);
        if (history_.size() > kHistoryLength)
            history_.erase(history_.begin());
    }
    goingBack_ = false;
    current_ = file;
}

std::string MediaPlayerService::playedBefore()
{
    noteTrack();
    while (!history_.empty() && !(commands.listed && commands.listed(history_.back())))
        history_.pop_back();
    return history_.empty() ? std::string() : history_.back();
}

bool MediaPlayerService::canGoPrevious()
{
    return abilities().up || (canPause() && !playedBefore().empty());
}

void MediaPlayerService::previous()
{
    if (!canGoPrevious() || !commands.previous)
        return;
    std::string played = canPause() ? playedBefore() : std::string();
    if (!played.empty()) {
        history_.pop_back();
        goingBack_ = true;
    }
    run("Previous", [this, &played] { commands.previous(played); });
}

void MediaPlayerService::seekBy(qlonglong offsetUs)
{
    if (!canSeek())
        return;
    qlonglong sum = 0;
    if (__builtin_add_overflow(positionUs(), offsetUs, &sum))
        sum = offsetUs < 0 ? 0 : std::numeric_limits<qlonglong>::max();
    const qlonglong target = std::max<qlonglong>(0, sum);
    if (target > static_cast<qlonglong>(device_.length()) * 1000)
        next();
    else
        run("Seek", [this, target] { commands.seek(static_cast<int>(target / 1000)); });
}

void MediaPlayerService::setPosition(const QString& track, qlonglong positionUs)
{
    if (!canSeek() || track != trackId(device_.fileName()) || positionUs < 0 ||
        positionUs > static_cast<qlonglong>(device_.length()) * 1000)
        return;
    run("SetPosition", [this, positionUs] { commands.seek(static_cast<int>(positionUs / 1000)); });
}

void MediaPlayerService::setRate(double rate)
{
    if (rate == 1.0)
        return;
    if (rate == 0.0) {
        pause();
        return;
    }
    const std::string text = "Rate " + QString::number(rate).toStdString() + " is not supported: 1 is the only rate";
    run("Rate", [&text] { throw Error(text); });
}

QString MediaPlayerService::loopStatus() const
{
    return commands.repeat && commands.repeat() ? QStringLiteral("Playlist") : QStringLiteral("None");
}

void MediaPlayerService::setLoopStatus(const QString& status)
{
    const bool known = status == QStringLiteral("Playlist") || status == QStringLiteral("None");
    const bool done = run("LoopStatus", [this, &status, known] {
        if (!known)
            throw Error("LoopStatus " + status.toStdString() + " is not supported: only Playlist and None (Repeat)");
        if (commands.setRepeat)
            commands.setRepeat(status == QStringLiteral("Playlist"));
    });
    // A client that showed the value it asked for learns it did not hold.
    if (!done)
        lastAnnounced_.remove(QStringLiteral("LoopStatus"));
}

bool MediaPlayerService::shuffle() const
{
    return commands.shuffle && commands.shuffle();
}

void MediaPlayerService::setShuffle(bool on)
{
    if (!run("Shuffle", [this, on] {
            if (commands.setShuffle)
                commands.setShuffle(on);
        }))
        lastAnnounced_.remove(QStringLiteral("Shuffle"));
}

double MediaPlayerService::volume() const
{
    return device_.volume();
}

void MediaPlayerService::setVolume(double level)
{
    device_.setVolume(level);
    if (device_.volume() != level)
        lastAnnounced_.remove(QStringLiteral("Volume"));
}

void MediaPlayerService::openUri(const QString& uri)
{
    std::string file;
    if (!run("OpenUri", [&file, &uri] { file = fileOfUri(uri); }) || !commands.open)
        return;
    // Adding may look at the file off this thread: the call is answered when
    // the file plays, or with the reason it does not.
    auto reply = std::make_shared<LaterReply>("OpenUri", bus_, calledFromDBus() ? message() : QDBusMessage());
    if (calledFromDBus())
        setDelayedReply(true);
    try {
        commands.open(std::move(file), [reply](const std::string& failure) { reply->answer(failure); });
    } catch (const std::exception& e) {
        reply->answer(e.what());
    } catch (...) {
        reply->answer("Unknown error");
    }
}

void MediaPlayerService::seeked(int ms)
{
    if (busName_.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                     QStringLiteral("Seeked"));
    signal << static_cast<qlonglong>(ms) * 1000;
    bus_.send(signal);
}

QVariantMap MediaPlayerService::announced()
{
    const PlayerAbilities can = abilities();
    return {{QStringLiteral("PlaybackStatus"), playbackStatus()}, {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("CanPlay"), canPlay()},      {QStringLiteral("CanPause"), canPause()},
            {QStringLiteral("CanGoNext"), can.next},     {QStringLiteral("CanSeek"), canSeek()},
            {QStringLiteral("CanGoPrevious"), canGoPrevious()},
            {QStringLiteral("LoopStatus"), loopStatus()},  {QStringLiteral("Shuffle"), shuffle()},
            {QStringLiteral("Volume"), volume()}};
}

void MediaPlayerService::announceChanges()
{
    if (busName_.isEmpty())
        return;
    noteTrack();
    const QVariantMap now = announced();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (lastAnnounced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    lastAnnounced_ = now;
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
        if (!busAnswers(address, kBusAnswerLimit))
            return std::nullopt;
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() ? std::optional(bus) : std::nullopt;
    }
    // Only a socket in a folder of this user's that nobody else may enter:
    // elsewhere anybody could have put a bus there to take the media keys.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/' || !isPrivateFolder(runtime))
        return std::nullopt;
    const std::string socket = std::string(runtime) + "/bus";
    if (!QFileInfo::exists(QFile::decodeName(socket.c_str())) || !busAnswers("unix:path=" + socket, kBusAnswerLimit))
        return std::nullopt;
    const QString fallback = QStringLiteral("unix:path=") + QFile::decodeName(socket.c_str());
    QDBusConnection bus = QDBusConnection::connectToBus(fallback, QStringLiteral("kelvro-session"));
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
    service_->run("Raise", service_->commands.raise);
}

void MprisRootAdaptor::Quit()
{
    service_->run("Quit", service_->commands.quit);
}

// ---- org.mpris.MediaPlayer2.Player -------------------------------------------

MprisPlayerAdaptor::MprisPlayerAdaptor(MediaPlayerService* service) : QDBusAbstractAdaptor(service), service_(service)
{
}

void MprisPlayerAdaptor::Next()
{
    service_->next();
}

void MprisPlayerAdaptor::Previous()
{
    service_->previous();
}

void MprisPlayerAdaptor::Pause()
{
    service_->pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    service_->playPause();
}

void MprisPlayerAdaptor::Stop()
{
    service_->run("Stop", service_->commands.stop);
}

void MprisPlayerAdaptor::Play()
{
    service_->play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    service_->seekBy(Offset);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri)
{
    service_->openUri(Uri);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    service_->setPosition(TrackId.path(), Position);
}

}  // namespace kelvro
