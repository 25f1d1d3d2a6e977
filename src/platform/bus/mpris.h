#pragma once
// The player on the session bus as an MPRIS2 media player, so that media keys
// and desktop widgets reach it. Bus name org.mpris.MediaPlayer2.kelvroplay,
// or that + ".instance<pid>" when a copy from another folder holds it; object
// /org/mpris/MediaPlayer2.
//
// The commands run the handlers they are given, through guarded(), so their
// errors show the error box as from the buttons. Status, metadata and
// position are read from the device when asked. Changes of status and track
// are announced (PropertiesChanged) whenever the event loop has handled what
// it had and is about to wait: every change comes from a handler or a timer
// tick, and an idle player is not woken for it.
#include "platform/media/media_device.h"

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
    MediaPlayerService(QDBusConnection bus, PlayerCommands commands, MediaDevice& device);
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

    // Sends PropertiesChanged for a status or track that changed since the
    // last call.
    void announceChanges();

    PlayerCommands commands;

private:
    QDBusConnection bus_;
    MediaDevice& device_;
    QString busName_;
    QString lastStatus_;
    QVariantMap lastMetadata_;
};

// The user's session bus, when there is one; never starts a bus of its own.
std::optional<QDBusConnection> sessionBusIfAny();

}  // namespace kelvro
