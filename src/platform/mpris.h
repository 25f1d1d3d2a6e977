#pragma once
// The player on the session bus as an MPRIS2 media player, so that media keys
// and desktop widgets reach it. Bus name org.mpris.MediaPlayer2.kelvroplay,
// or that + ".instance<pid>" when a copy from another folder holds it; object
// /org/mpris/MediaPlayer2.
//
// The commands run the handlers they are given, through guarded(), so their
// errors show the error box as from the buttons. Status, metadata and
// position are read from the device when asked; a timer on the program's
// clock announces changes of status and track (PropertiesChanged).
#include "platform/media_device.h"
#include "platform/timer.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace kelvro {

struct PlayerCommands {
    std::function<void()> play, pause, stop, next;
    std::function<void()> raise;  // bring the main window forward
    std::function<void()> quit;   // close the main window as its close box does
};

class MediaPlayerService : public QObject {
    Q_OBJECT
public:
    // Interval of the change announcements.
    static constexpr int kWatchMs = 250;

    MediaPlayerService(QDBusConnection bus, PlayerCommands commands, MediaDevice& device, Clock& clock);
    ~MediaPlayerService() override;

    // The name taken on the bus; empty when none could be taken.
    const QString& busName() const { return busName_; }

    // What the properties report now.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionUs() const;

    // The media key's command: Pause while a track plays or is paused, Play
    // otherwise.
    void playPause();

    PlayerCommands commands;

private:
    void announceChanges();

    QDBusConnection bus_;
    MediaDevice& device_;
    QString busName_;
    QString lastStatus_;
    QVariantMap lastMetadata_;
    std::unique_ptr<Timer> watch_;
};

// The user's session bus, when there is one; never starts a bus of its own.
std::optional<QDBusConnection> sessionBusIfAny();

}  // namespace kelvro
