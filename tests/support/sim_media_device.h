#pragma once
// A media device on virtual time: files are registered with a length (or a
// failure text) and play by the test's clock.
#include "platform/media/media_device.h"
#include "platform/toolkit/timer.h"

#include <map>
#include <optional>
#include <string>

namespace kelvro::test {

class SimMediaDevice : public MediaDevice {
public:
    explicit SimMediaDevice(const Clock& clock) : clock_(clock) {}

    void addTrack(const std::string& path, int lengthMs) { tracks_[path] = lengthMs; }
    void addBroken(const std::string& path, std::string reason) { broken_[path] = std::move(reason); }

    void open() override;
    void close() override;
    void play() override;
    void stop() override;
    void pause() override;
    void resume() override;
    int position() override;
    void setPosition(int ms) override;
    int length() override;
    void setStartPos(int ms) override;
    double volume() override { return volume_; }
    void setVolume(double level) override { volume_ = volumeInRange(level, volume_); }
    bool isOpen() const override { return open_; }
    DeviceMode mode() override;

    int opens = 0;  // successful opens since creation

private:
    void requireOpen() const;
    void settle();  // a playing track that reached its end stops there

    const Clock& clock_;
    std::map<std::string, int> tracks_;
    std::map<std::string, std::string> broken_;
    bool open_ = false;
    DeviceMode mode_ = DeviceMode::NotOpen;
    int length_ = 0;
    int base_ = 0;         // position when the mode last changed
    long long mark_ = 0;   // clock time when playing started
    std::optional<int> startPos_;
    double volume_ = 1.0;
};

}  // namespace kelvro::test
