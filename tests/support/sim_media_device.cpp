/*
 * Computes playback from the clock instead of running it: while playing, the position is base_
 * plus the clock time since mark_; in other modes it is base_ alone. Nothing signals the end of a
 * track, so settle() works it out when the mode or position is read or playback is started or
 * paused. Transport calls throw unless open() has succeeded.
 */
#include "support/sim_media_device.h"

#include "platform/system/error.h"
#include "platform/system/files.h"

#include <algorithm>

namespace kelvro::test {

void SimMediaDevice::requireOpen() const
{
    if (!open_)
        throw Error(kNoDeviceOpen);
}

// With length_ 3000, base_ 1000 and mark_ 500, a clock at 2500 gives 1000 + 2000 = 3000, so the
// track stops at its end.
void SimMediaDevice::settle()
{
    if (mode_ == DeviceMode::Playing && base_ + (clock_.nowMs() - mark_) >= length_) {
        base_ = length_;
        mode_ = DeviceMode::Stopped;
    }
}

void SimMediaDevice::open()
{
    close();
    if (auto b = broken_.find(fileName()); b != broken_.end())
        throw Error(b->second);
    auto t = tracks_.find(fileName());
    if (t == tracks_.end() || !isRegularFile(fileName()))
        throw Error("Resource not found.");
    open_ = true;
    mode_ = DeviceMode::Stopped;
    length_ = t->second;
    base_ = 0;
    startPos_.reset();
    ++opens;
}

void SimMediaDevice::close()
{
    open_ = false;
    mode_ = DeviceMode::NotOpen;
}

void SimMediaDevice::play()
{
    requireOpen();
    settle();
    if (startPos_) {
        const int start = *startPos_;
        // Used up even when refused below, so the next play() starts in the ordinary way.
        startPos_.reset();
        if (start > length_ || start < 0)
            return;  // refused without a word
        base_ = start;
    } else if (mode_ == DeviceMode::Playing) {
        return;
    } else if (base_ == length_) {
        base_ = 0;
    }
    mode_ = DeviceMode::Playing;
    mark_ = clock_.nowMs();
    // A start exactly at the length is accepted above; this ends such a run at once.
    settle();
}

void SimMediaDevice::stop()
{
    requireOpen();
    // Read before the mode changes: once stopped, position() returns the old base_ and the time
    // played since mark_ would be lost.
    base_ = position();
    mode_ = DeviceMode::Stopped;
}

void SimMediaDevice::pause()
{
    requireOpen();
    settle();
    if (mode_ == DeviceMode::Playing) {
        base_ = position();
        mode_ = DeviceMode::Paused;
    } else if (mode_ == DeviceMode::Paused) {
        resume();
    }
}

void SimMediaDevice::resume()
{
    requireOpen();
    if (mode_ == DeviceMode::Paused) {
        mode_ = DeviceMode::Playing;
        mark_ = clock_.nowMs();
    } else {
        play();
    }
}

int SimMediaDevice::position()
{
    if (!open_)
        return 0;
    settle();
    if (mode_ == DeviceMode::Playing)
        return static_cast<int>(std::min<long long>(length_, base_ + (clock_.nowMs() - mark_)));
    return base_;
}

void SimMediaDevice::setPosition(int ms)
{
    requireOpen();
    base_ = std::clamp(ms, 0, length_);
    mode_ = DeviceMode::Stopped;
}

int SimMediaDevice::length()
{
    requireOpen();
    return length_;
}

void SimMediaDevice::setStartPos(int ms)
{
    startPos_ = ms;
}

DeviceMode SimMediaDevice::mode()
{
    settle();
    return mode_;
}

}  // namespace kelvro::test
