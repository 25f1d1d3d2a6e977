// Playback on the real engine: the end of a track, seeking, pausing, start positions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/error.h"
#include "platform/media/gst_media_device.h"
#include "test_media.h"

using namespace std::chrono_literals;

namespace kelvro {
namespace {

using test::media;
using test::waitUntil;

bool stopped(GstMediaDevice& device)
{
    return device.mode() == DeviceMode::Stopped;
}

// Polls a playing device until it stops by itself at the end. Until then the
// position must stay short of the length: callers take position == length as
// "the track has ended". No pause between polls: the engine's own position
// reaches the length only a few ms before it reports the end.
void playToTheEnd(GstMediaDevice& device)
{
    const int length = device.length();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int early = -1;
    for (;;) {
        const int pos = device.position();
        if (stopped(device))
            break;
        if (pos >= length)
            early = pos;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the end never came";
    }
    EXPECT_EQ(early, -1) << "position reached the length before the end";
    EXPECT_EQ(device.position(), length);
}

// Real-time playback of the 3 s tone.
class RealTimeDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        device.setFileName(media("tone3.wav"));
        ASSERT_NO_THROW(device.open());
        ASSERT_EQ(device.length(), 3000);
    }

    bool reaches(int ms) { return waitUntil([&] { return device.position() >= ms; }, 3s); }

    GstMediaDevice device{test::kRealTimeSink};
};

TEST(DeviceClosed, RefusesEverythingButPositionAndClose)
{
    const std::function<void(GstMediaDevice&)> calls[] = {
        [](GstMediaDevice& d) { d.play(); },          [](GstMediaDevice& d) { d.stop(); },
        [](GstMediaDevice& d) { d.pause(); },         [](GstMediaDevice& d) { d.resume(); },
        [](GstMediaDevice& d) { d.setPosition(10); }, [](GstMediaDevice& d) { d.length(); },
    };
    GstMediaDevice neverOpened(test::kFastSink);
    GstMediaDevice closedAgain(test::kFastSink);
    closedAgain.setFileName(media("tone1.wav"));
    closedAgain.open();
    closedAgain.play();
    closedAgain.close();
    EXPECT_EQ(closedAgain.fileName(), media("tone1.wav"));

    for (GstMediaDevice* device : {&neverOpened, &closedAgain}) {
        for (const auto& call : calls) {
            try {
                call(*device);
                ADD_FAILURE() << "a call on a closed device succeeded";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), kNoDeviceOpen);
            }
        }
        EXPECT_FALSE(device->isOpen());
        EXPECT_EQ(device->mode(), DeviceMode::NotOpen);
        EXPECT_EQ(device->position(), 0);
        EXPECT_NO_THROW(device->setStartPos(100));
        EXPECT_NO_THROW(device->close());
    }
}

TEST(DevicePlayback, PositionEqualsLengthOnceTheTrackHasEnded)
{
    // Fast: whole track, then from a late seek, where the engine's own end
    // position is furthest from the length. Real time: the engine's position
    // runs up to the length just before the end is reported.
    GstMediaDevice fast(test::kFastSink);
    GstMediaDevice realTime(test::kRealTimeSink);
    const struct {
        GstMediaDevice* device;
        std::vector<int> fromEnd;  // ms before the end to start at
    } runs[] = {{&fast, {1000000, 100}}, {&realTime, {100, 100}}};
    for (const char* file : {"tone1.wav", "tone1.mp3", "tone1.wma", "tone1.ogg", "tone1.flac"}) {
        for (const auto& run : runs) {
            GstMediaDevice& device = *run.device;
            device.setFileName(media(file));
            device.open();
            const int length = device.length();
            for (int fromEnd : run.fromEnd) {
                SCOPED_TRACE(std::string(file) + " from " + std::to_string(length - fromEnd));
                device.setPosition(length - fromEnd);
                device.play();
                playToTheEnd(device);
                EXPECT_EQ(device.position(), length) << "the end is latched";
            }
        }
    }
}

TEST(DevicePlayback, AnErrorWhilePlayingEndsTheTrackAndSaysWhyOnStandardError)
{
    // Nothing posts an end after a decoder error: without the device's help
    // the position would stay short of the length and no advance would come.
    GstMediaDevice device(test::kRealTimeSink);
    const std::string file = test::makeCorruptPastFirstSecond(test::mediaDir());
    device.setFileName(file);
    ASSERT_NO_THROW(device.open());
    ASSERT_EQ(device.length(), 4000);
    testing::internal::CaptureStderr();
    device.play();
    const bool ended = waitUntil([&] { return stopped(device); }, 6s);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(device.position(), device.length());
    EXPECT_NE(err.find(file + ": "), std::string::npos) << err;
    EXPECT_NE(err.find("the track ends here"), std::string::npos) << err;
    // And it plays again from the start, as after any end.
    device.play();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    EXPECT_LT(device.position(), device.length());
}

TEST(DeviceVolume, ThePlaybinTakesTheClampedLevelAlsoFromBeforeItsOpen)
{
    GstMediaDevice device(test::kFastSink);
    EXPECT_EQ(device.volume(), 1.0);
    device.setVolume(0.25);  // nothing open yet
    device.setFileName(media("tone1.wav"));
    device.open();
    EXPECT_EQ(device.engineVolume(), 0.25);
    const struct {
        double asked, held;
    } cases[] = {{1.5, 1.0}, {-0.5, 0.0}, {0.6, 0.6}, {std::nan(""), 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        device.setVolume(c.asked);
        EXPECT_EQ(device.volume(), c.held);
        EXPECT_EQ(device.engineVolume(), c.held);
    }
    device.open();  // a new playbin
    EXPECT_EQ(device.engineVolume(), 0.6);
}

TEST(DevicePlayback, SetPositionLandsThereStoppedAndClamps)
{
    GstMediaDevice device(test::kFastSink);
    for (const char* file : {"tone1.wav", "tone1.mp3", "tone1.wma", "tone1.ogg", "tone1.flac"}) {
        SCOPED_TRACE(file);
        device.setFileName(media(file));
        device.open();
        device.setPosition(400);
        EXPECT_EQ(device.mode(), DeviceMode::Stopped);
        EXPECT_EQ(device.position(), 400);
        device.setPosition(-50);
        EXPECT_EQ(device.position(), 0);
        device.setPosition(device.length() + 500);
        EXPECT_EQ(device.position(), device.length());
        EXPECT_EQ(device.mode(), DeviceMode::Stopped);
    }
}

TEST_F(RealTimeDevice, SeekStopsThereAndPlayContinuesFromThere)
{
    device.play();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    ASSERT_TRUE(reaches(100));

    device.setPosition(1500);
    EXPECT_EQ(device.mode(), DeviceMode::Stopped);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(device.position(), 1500);

    device.play();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    ASSERT_TRUE(reaches(1600));
    EXPECT_LT(device.position(), 2500);

    device.stop();
    EXPECT_EQ(device.mode(), DeviceMode::Stopped);
    const int stoppedAt = device.position();
    EXPECT_GE(stoppedAt, 1600);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(device.position(), stoppedAt);

    // Play after stop goes on from where it stopped.
    device.play();
    ASSERT_TRUE(reaches(stoppedAt + 50));
    EXPECT_LT(device.position(), stoppedAt + 800);
}

TEST_F(RealTimeDevice, PauseTogglesAndResumeFallsBackToPlay)
{
    device.pause();  // stopped: nothing to toggle
    EXPECT_EQ(device.mode(), DeviceMode::Stopped);

    device.play();
    ASSERT_TRUE(reaches(100));
    device.pause();
    EXPECT_EQ(device.mode(), DeviceMode::Paused);
    const int pausedAt = device.position();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(device.position(), pausedAt);
    EXPECT_EQ(device.mode(), DeviceMode::Paused);

    device.pause();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    ASSERT_TRUE(reaches(pausedAt + 50));
    EXPECT_LT(device.position(), pausedAt + 800);

    device.resume();  // already playing: carries on, no restart
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    EXPECT_GE(device.position(), pausedAt + 50);

    device.stop();
    const int stoppedAt = device.position();
    device.resume();  // not paused: plays from where it stopped
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    ASSERT_TRUE(reaches(stoppedAt + 50));
    EXPECT_LT(device.position(), stoppedAt + 800);

    device.pause();
    device.resume();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
}

TEST_F(RealTimeDevice, PlayAtTheEndRewinds)
{
    device.setPosition(2850);
    device.play();
    playToTheEnd(device);
    if (HasFatalFailure())
        return;

    device.pause();  // stopped at the end: nothing happens
    EXPECT_EQ(device.mode(), DeviceMode::Stopped);
    EXPECT_EQ(device.position(), 3000);

    device.play();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    EXPECT_LT(device.position(), 400);
    ASSERT_TRUE(reaches(50));

    // Placed at the end by a seek, then resumed: rewinds as well.
    device.setPosition(device.length());
    EXPECT_EQ(device.position(), 3000);
    device.resume();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    EXPECT_LT(device.position(), 400);
}

TEST_F(RealTimeDevice, StartPositionIsUsedByOnePlayOnly)
{
    device.setStartPos(2000);
    device.play();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    EXPECT_GE(device.position(), 2000);
    EXPECT_LT(device.position(), 2400);

    device.setPosition(500);
    device.play();
    ASSERT_TRUE(reaches(550));
    EXPECT_LT(device.position(), 1300) << "the start position was used twice";

    // It overrides the rewind at the end.
    device.setPosition(device.length());
    device.setStartPos(1000);
    device.play();
    EXPECT_GE(device.position(), 1000);
    EXPECT_LT(device.position(), 1400);
}

TEST_F(RealTimeDevice, StartBeyondTheEndIsRefusedSilently)
{
    device.setPosition(700);
    device.setStartPos(3001);
    EXPECT_NO_THROW(device.play());
    EXPECT_EQ(device.mode(), DeviceMode::Stopped);
    EXPECT_EQ(device.position(), 700);

    // The refused start is spent: the next play starts where the device is.
    device.play();
    EXPECT_EQ(device.mode(), DeviceMode::Playing);
    ASSERT_TRUE(reaches(750));
    EXPECT_LT(device.position(), 1500);

    // A start exactly at the end plays nothing and ends at once.
    device.setStartPos(3000);
    device.play();
    EXPECT_EQ(device.mode(), DeviceMode::Stopped);
    EXPECT_EQ(device.position(), 3000);
}

}  // namespace
}  // namespace kelvro
