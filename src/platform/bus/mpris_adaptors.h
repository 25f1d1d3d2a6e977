/*
 * Qt exports the properties and slots declared here under the interface name in each class's
 * Q_CLASSINFO, so their spelling is what bus clients see and must not change. MediaPlayerService
 * creates both adaptors as its children before it registers the object path. A call or property
 * access passes through an adaptor to that service; apart from a few constant answers, the
 * adaptors hold nothing but the pointer to it. Change signals are built and sent by the service,
 * not from here.
 */
#pragma once
// The two MPRIS2 interfaces over MediaPlayerService (see mpris.h).
#include "build_info.h"
#include "platform/bus/mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>

namespace kelvro {

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MediaPlayerService* service);
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const { return QString::fromLatin1(kDesktopId); }
    // Matches openUri(), which refuses other schemes with an error.
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    // The desktop entry's, as the build took them from it.
    QStringList supportedMimeTypes() const
    {
        // Empty parts are skipped so that a closing semicolon adds no empty type: "a/b;c/d;" gives
        // two entries.
        return QString::fromLatin1(kDesktopMimeTypes).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    MediaPlayerService* service_;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
public:
    explicit MprisPlayerAdaptor(MediaPlayerService* service);
    QString playbackStatus() const { return service_->playbackStatus(); }
    // Also read as MinimumRate and MaximumRate, which tells clients that the speed is fixed.
    double rate() const { return 1.0; }
    void setRate(double rate) { service_->setRate(rate); }
    // Not a pure read despite the const: for a new track it starts the worker that reads the tags.
    QVariantMap metadata() const { return service_->metadata(); }
    double volume() const { return service_->volume(); }
    void setVolume(double level) { service_->setVolume(level); }
    qlonglong position() const { return service_->positionUs(); }
    bool canGoNext() const { return service_->abilities().next; }
    // Asking also updates the service's history and drops its latest entries that are no longer
    // listed.
    bool canGoPrevious() const { return service_->canGoPrevious(); }
    bool canPlay() const { return service_->canPlay(); }
    bool canPause() const { return service_->canPause(); }
    bool canSeek() const { return service_->canSeek(); }
    bool yes() const { return true; }
    QString loopStatus() const { return service_->loopStatus(); }
    void setLoopStatus(const QString& status) { service_->setLoopStatus(status); }
    bool shuffle() const { return service_->shuffle(); }
    void setShuffle(bool on) { service_->setShuffle(on); }

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Offset is relative, in microseconds: at 10 s, -15000000 gives -5 s, which is clamped to the
    // start.
    void Seek(qlonglong Offset);
    // TrackId must be the current track's id, so a late call cannot move the track that followed.
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri);

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    MediaPlayerService* service_;
};

}  // namespace kelvro
