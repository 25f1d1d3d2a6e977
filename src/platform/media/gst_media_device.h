#pragma once
// The media device on the GStreamer engine: one playbin per open file, audio
// only. Every call comes from the GUI thread and first drains the pipeline's
// bus without blocking, so the end of a track is noticed on the next call.
#include <memory>
#include <optional>
#include <string>

#include "platform/media/media_device.h"

namespace kelvro {

class GstMediaDevice : public MediaDevice {
public:
    // audioSink: an engine pipeline description for the output, such as
    // "fakesink sync=true"; empty picks the system's default output.
    // openTimeoutMs bounds open(): some damaged files never finish prerolling.
    explicit GstMediaDevice(std::string audioSink = {}, int openTimeoutMs = 5000);
    ~GstMediaDevice() override;
    GstMediaDevice(const GstMediaDevice&) = delete;
    GstMediaDevice& operator=(const GstMediaDevice&) = delete;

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
    double volume() override;
    void setVolume(double level) override;
    // The open pipeline's own volume, as the engine has it. A sound server's
    // sink answers it with a round trip: not for every turn of the loop.
    std::optional<double> engineVolume() const;

    bool isOpen() const override;
    DeviceMode mode() override;
    void notifyOwnChanges(std::function<void()> changed) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace kelvro
