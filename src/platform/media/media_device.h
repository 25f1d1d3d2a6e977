#pragma once
// The media device the playback handlers drive. All times are milliseconds.
//
// Contract relied upon by the handlers:
// - fileName is a plain string only the program changes; close() keeps it.
// - open() closes a file still open, then opens fileName() synchronously. On
//   failure it throws Error with the device's reason and stays closed.
// - With no file open, play/stop/pause/resume/setPosition/length throw
//   Error(kNoDeviceOpen); position() and close() never throw.
// - play() returns at once; it starts at the start position when one was set
//   since the last play (used once), otherwise at the current position, after
//   rewinding when that equals length(). A start beyond the end is refused
//   silently (the device stays stopped).
// - stop() keeps the position. pause() toggles: Playing -> Paused,
//   Paused -> resume(), otherwise nothing. resume() plays on; when the device
//   refuses (not paused), it falls back to play().
// - setPosition() seeks and leaves the device stopped there.
// - Once a track has played to its end, position() == length() exactly.
// - The volume is linear, 0 (silent) to 1 (as the file has it), 1 until set.
//   setVolume() clamps to that range (NaN changes nothing), works open or
//   not, and the level holds for every file opened after it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace kelvro {

enum class DeviceMode { NotOpen, Stopped, Playing, Paused };

class MediaDevice {
public:
    virtual ~MediaDevice() = default;

    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string name) { fileName_ = std::move(name); }

    virtual void open() = 0;
    virtual void close() = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual int position() = 0;  // 0 while no file is open
    virtual void setPosition(int ms) = 0;
    virtual int length() = 0;
    virtual void setStartPos(int ms) = 0;
    virtual double volume() = 0;
    virtual void setVolume(double level) = 0;

    virtual bool isOpen() const = 0;
    virtual DeviceMode mode() = 0;

    // `changed` is called, from any thread, when the open file's stream ends
    // or fails by itself; the device's calls show the change afterwards. Set
    // once, before the first open. A device whose changes all come from its
    // calls ignores it.
    virtual void notifyOwnChanges(std::function<void()> changed) { (void)changed; }

protected:
    // The level setVolume() keeps: within the range, the current one for NaN.
    static double volumeInRange(double level, double current)
    {
        return std::isnan(level) ? current : std::clamp(level, 0.0, 1.0);
    }

private:
    std::string fileName_;
};

}  // namespace kelvro
