// A track on a mount that stops answering: the open fails by its deadline
// with its reason instead of holding the caller, and the device goes on.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/media/gst_media_device.h"
#include "support/stalled_mount.h"
#include "test_media.h"

namespace kelvro {
namespace {

TEST(DeviceOpen, ATrackOnAStalledMountFailsByTheDeadline)
{
    test::StalledMount mount(std::chrono::seconds(8));
    ASSERT_TRUE(mount.mounted()) << mount.why();
    constexpr int kOpenTimeoutMs = 500;
    GstMediaDevice device(test::kFastSink, kOpenTimeoutMs);
    device.setFileName(mount.path("a.mp3"));
    const test::OpenOutcome outcome = test::timedOpen(device);
    EXPECT_EQ(outcome.reason, "The file could not be opened in time");
    EXPECT_LT(outcome.took, std::chrono::milliseconds(kOpenTimeoutMs + 1000));
    EXPECT_FALSE(device.isOpen());
    mount.release();
    device.setFileName(test::media("tone1.wav"));
    EXPECT_NO_THROW(device.open());
    EXPECT_EQ(device.length(), 1000);
    device.close();
}

// The place that did not answer is remembered: playing the next track there
// fails at once instead of holding the caller for the deadline again.
TEST(DeviceOpen, ASecondTrackOnTheStalledMountFailsAtOnce)
{
    test::StalledMount mount(std::chrono::seconds(8));
    ASSERT_TRUE(mount.mounted()) << mount.why();
    constexpr int kOpenTimeoutMs = 500;
    GstMediaDevice device(test::kFastSink, kOpenTimeoutMs);
    device.setFileName(mount.path("folder"));
    EXPECT_EQ(test::timedOpen(device).reason, "The file could not be opened in time");
    device.setFileName(mount.path("folder/b.mp3"));
    const test::OpenOutcome outcome = test::timedOpen(device);
    EXPECT_EQ(outcome.reason, "The file could not be opened in time");
    EXPECT_LT(outcome.took, std::chrono::milliseconds(kOpenTimeoutMs / 2));
}

}  // namespace
}  // namespace kelvro
