#pragma once
// The player on the session bus as an MPRIS2 media player, so that media keys
// and desktop widgets reach it. Bus name org.mpris.MediaPlayer2.kelvroplay,
// or that + ".instance<pid>" when a copy from another folder holds it; object
// /org/mpris/MediaPlayer2. The name is asked for without waiting: a slow bus
// never holds the window.
//
// A command that fails answers its D-Bus call with an error and writes the
// reason to standard error: a key press on the desktop must not open a modal
// box in a window the user is not looking at. Status, metadata and position
// are read from the device when asked; the track's tags and cover are read
// on a worker once per track, and until they come the title is the file's
// name. Changes of status, track, tags and of what the commands could do are
// announced (PropertiesChanged) whenever the event loop has handled what it
// had and is about to wait: every change comes from a handler, a timer tick
// or a worker's answer, and an idle player is not woken for it.
#include "platform/media/media_device.h"
#include "platform/media/track_tags.h"
#include "platform/system/mailbox.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvro {

// What the window could do now, beyond what the device's mode tells.
struct PlayerAbilities {
    bool start = false;  // an entry on the caret line to start
    bool next = false;   // Next would move on
    bool up = false;     // a line above the caret line
};

// The window's handlers. The service calls each only when its method would
// act: pause only while a track plays, resume only while one is paused.
struct PlayerCommands {
    std::function<void()> start;   // starts the caret line's entry
    std::function<void()> resume;  // resumes the paused track
    std::function<void()> pause, stop, next;
    // Goes to the line of this file, or with none to the line above the caret
    // line, keeping the state.
    std::function<void(const std::string& played)> previous;
    std::function<bool(const std::string& file)> listed;  // the file is on a line
    // Repeat and Shuffle as their menu items have them; a setter throws
    // with the reason when the menu item would not take the change.
    std::function<bool()> repeat, shuffle;
    std::function<void(bool on)> setRepeat, setShuffle;
    std::function<void(int ms)> seek;  // goes to ms as a release on the progress bar; a paused track stays paused
    std::function<PlayerAbilities()> abilities;
    // Adds the file at the end of the list as a file from outside and, once
    // its line is there, starts it as a double-click would. done is told
    // then: an empty text, or why nothing plays.
    std::function<void(std::string file, std::function<void(const std::string& failure)> done)> open;
    std::function<void()> raise;  // bring the main window forward
    std::function<void()> quit;   // close the main window as its close box does
};

// Reads a track's tags (see readTrackTags()). It runs on a worker thread and
// may block there as long as the file's mount does: it must own everything it
// touches.
using TagReader = std::function<TrackTags(const std::string& file)>;

// The service is the adaptors' parent: Qt gives the D-Bus call's context to
// that object, not to the adaptor.
class MediaPlayerService : public QObject, public QDBusContext {
    Q_OBJECT
public:
    // Without a tag reader, the metadata has no tags.
    MediaPlayerService(QDBusConnection bus, PlayerCommands commands, MediaDevice& device, TagReader readTags = {});
    ~MediaPlayerService() override;

    // The name taken on the bus; empty until the bus has granted one, and
    // when none could be taken.
    const QString& busName() const { return busName_; }

    // What the properties report now.
    QString playbackStatus() const;
    // Starts reading the tags of a track it has not seen before.
    QVariantMap metadata();
    // Whether the device's track's tags have come; until then Metadata names
    // the file only.
    bool tagsRead() const { return tags_ && tagsFile_ == device_.fileName(); }
    qlonglong positionUs() const;
    bool canSeek() const;
    bool canPlay() const;
    bool canPause() const;
    bool canGoPrevious();
    PlayerAbilities abilities() const;

    // Runs a command for a D-Bus call; a failure becomes the call's error
    // reply and a line on standard error. False when it failed.
    bool run(const char* what, const std::function<void()>& command);

    // Play resumes a paused track and starts the caret line's entry when
    // none plays; a playing track is left alone. Pause acts only on a playing
    // track: a script that pauses must never resume. PlayPause is Pause while
    // a track plays, Play otherwise.
    void play();
    void pause();
    void playPause();
    // Moves on keeping the state: paused stays paused, stopped stays stopped.
    void next();
    // Back to the track played before this one, or with none (or nothing
    // playing) to the line above the caret line; keeps the state as next().
    void previous();
    // Seek and SetPosition (microseconds). Past the end, Seek moves on to the
    // next entry; SetPosition for another track or outside it does nothing.
    // Any offset is taken: one beyond the range of the position is clamped.
    void seekBy(qlonglong offsetUs);
    void setPosition(const QString& track, qlonglong positionUs);
    // Rate 0 pauses a playing track; 1 is the only rate. Other rates change
    // nothing and say so on standard error: Qt lets no property write answer
    // with an error.
    void setRate(double rate);
    // LoopStatus "Playlist" or "None" is Repeat; a single track's loop does
    // not exist. Refusals change nothing, say why on standard error and
    // announce the unchanged value again.
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    bool shuffle() const;
    void setShuffle(bool on);

    // Volume is the device's. A level outside 0..1 is clamped, and the one
    // that holds is announced even when it did not change, for a client that
    // showed the one it asked for.
    double volume() const;
    void setVolume(double level);

    // A file:// address of this computer (no host, or localhost) names its
    // file by the path's percent-decoded bytes; that file is added and
    // played (PlayerCommands::open), and the call answered once it plays or
    // failed. Any other address is refused with an error.
    void openUri(const QString& uri);

    // The track jumped to ms without ending (a seek, the same file started
    // again): sends Seeked.
    void seeked(int ms);

    // Sends PropertiesChanged for what changed since the last call.
    void announceChanges();

    PlayerCommands commands;

private:
    void requestName(int choice);
    void named(const QString& name);
    QVariantMap announced();
    // Notes the track now named, for previous().
    void noteTrack();
    // The last track played before this one that is still listed; empty
    // when none.
    std::string playedBefore();
    // Starts reading the file's tags unless they are the ones asked for last.
    void askTags(const std::string& file);

    QDBusConnection bus_;
    MediaDevice& device_;
    QString busName_;
    QVariantMap lastAnnounced_;
    std::string current_;
    std::vector<std::string> history_;  // oldest first
    bool goingBack_ = false;
    TagReader readTags_;
    std::string tagsFile_;           // the file whose tags were asked for last
    std::optional<TrackTags> tags_;  // its tags, once its worker has answered
    Mailbox tagMail_;
};

// The user's session bus, when there is one that answers; never starts a bus
// of its own and waits at most a moment for a bus that does not answer.
std::optional<QDBusConnection> sessionBusIfAny();

}  // namespace kelvro
