// Opening files on the real engine: lengths, bad files, awkward paths, reuse.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/system/error.h"
#include "platform/media/gst_media_device.h"
#include "tone/tone.h"
#include "test_media.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kelvro {
namespace {

using test::media;
using test::mediaDir;

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long long elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

TEST(DeviceOpen, ReportsTheLengthOfEachFormat)
{
    struct Case {
        const char* file;
        int expectedMs;
        int toleranceMs;
    };
    // The 1.0 s of source audio grows in the lossy encoders: MP3 adds delay and
    // pads to whole frames (1045 ms, and the Xing header counts one frame more),
    // WMA pads to whole 2048-sample blocks (1021 ms of decoded audio).
    const Case cases[] = {
        {"tone1.wav", 1000, 1},       {"tone3.wav", 3000, 1},       {"tone1.flac", 1000, 1},
        {"tone1.ogg", 1000, 1},       {"tone1.wma", 1020, 25},       {"tone1.mp3", 1060, 40},
        {"tone1-noxing.mp3", 1060, 40},
    };
    GstMediaDevice device(test::kFastSink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        device.setFileName(media(c.file));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_NO_THROW(device.open());
        RecordProperty(std::string("open_ms_") + c.file, static_cast<int>(elapsedMs(start)));
        EXPECT_TRUE(device.isOpen());
        EXPECT_NEAR(device.length(), c.expectedMs, c.toleranceMs);
        EXPECT_EQ(device.mode(), DeviceMode::Stopped);
        EXPECT_EQ(device.position(), 0);
    }
}

TEST(DeviceOpen, Mp3WithoutHeaderIsMeasuredLikeOneWithHeader)
{
    // The engine cannot tell this file's duration: the device must measure it
    // rather than report 0 or a guess. The Xing header counts one more frame.
    GstMediaDevice device(test::kFastSink);
    device.setFileName(media("tone1.mp3"));
    device.open();
    const int withHeader = device.length();
    device.setFileName(media("tone1-noxing.mp3"));
    device.open();
    EXPECT_NEAR(device.length(), withHeader - 26, 2);

    // And the measured length is the one latched at the end of playback.
    device.play();
    ASSERT_TRUE(test::waitUntil([&] { return device.mode() == DeviceMode::Stopped; }));
    EXPECT_EQ(device.position(), device.length());
}

// Every file of the bad-media corpus fails within 2 s with the device's
// reason, and leaves the device closed and ready for the next file.
void expectEachBadFileFails(const fs::path& dir)
{
    constexpr int kOpenTimeoutMs = 1500;
    GstMediaDevice device(test::kFastSink, kOpenTimeoutMs);
    for (const test::BadMedia& c : test::makeBadMedia(dir)) {
        SCOPED_TRACE(c.what);
        // A file still open must be closed by the failing open too.
        device.setFileName(media("tone1.wav"));
        ASSERT_NO_THROW(device.open());

        device.setFileName(c.path);
        const test::OpenOutcome outcome = test::timedOpen(device);
        EXPECT_LT(outcome.took, 2000ms);
        EXPECT_FALSE(outcome.reason.empty()) << "open() accepted a bad file";
        EXPECT_NE(outcome.reason.find(c.reasonPart), std::string::npos) << outcome.reason;
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(device.mode(), DeviceMode::NotOpen);
        EXPECT_EQ(device.position(), 0);
        EXPECT_EQ(device.fileName(), c.path);
        EXPECT_THROW(device.length(), Error);
    }
}

TEST(DeviceOpen, BadFilesFailWithAReasonAndLeaveTheDeviceClosed)
{
    expectEachBadFileFails(mediaDir() / "bad");
}

// The same as a user whom permissions bind: an unreadable file joins the corpus.
TEST(DeviceOpenUnprivileged, BadFilesFailWithAReasonAndLeaveTheDeviceClosed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file; run unprivileged";
    expectEachBadFileFails(mediaDir() / "bad-unprivileged");
}

TEST(DeviceOpen, AnOpenThatTheSystemHoldsUpFailsAtTheDeadline)
{
    // A write lease held here makes every other open of the file wait, up to
    // the kernel's lease-break time (45 s by default): a stalled disk, made to
    // order. The lease-break notice is a signal to this process; ignore it.
    const std::string file = (mediaDir() / "leased.wav").string();
    writeFile(file, readFile(media("tone1.wav")));
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &previous);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        ::close(fd);
        ::sigaction(SIGIO, &previous, nullptr);
        GTEST_SKIP() << "this file system grants no leases";
    }
    constexpr int kOpenTimeoutMs = 1000;
    GstMediaDevice device(test::kFastSink, kOpenTimeoutMs);
    device.setFileName(file);
    const test::OpenOutcome outcome = test::timedOpen(device);
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    EXPECT_EQ(outcome.reason, "The file could not be opened in time");
    EXPECT_LT(outcome.took, std::chrono::milliseconds(kOpenTimeoutMs + 500));
    EXPECT_FALSE(device.isOpen());
    // The held-up open finishes on its own thread; the device goes on.
    device.setFileName(media("tone1.wav"));
    EXPECT_NO_THROW(device.open());
    EXPECT_EQ(device.length(), 1000);
    device.close();
    ::sigaction(SIGIO, &previous, nullptr);
}

TEST(DeviceOpen, AcceptsAwkwardPaths)
{
    const std::string tone = readFile(media("tone1.wav"));
    const fs::path dir = mediaDir() / "awkward dir #1";
    fs::create_directories(dir);
    std::vector<std::string> names = {
        (dir / "with space.wav").string(),
        (dir / "hash#tag.wav").string(),
        (dir / "what?.wav").string(),
        (dir / "100% sure.wav").string(),
        (dir / "brackets [1]; it's.wav").string(),
        (dir / "na\xc3\xafve \xe2\x98\x83 \xe6\x97\xa5\xe6\x9c\xac.wav").string(),
        (dir / "not UTF-8 \xff\xfe #?%.wav").string(),
    };
    for (const std::string& name : names)
        writeFile(name, tone);
    names.push_back(fs::relative(names.front()).string());

    GstMediaDevice device(test::kFastSink);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        device.setFileName(name);
        ASSERT_NO_THROW(device.open());
        EXPECT_EQ(device.length(), 1000);
    }
}

int countEntries(const char* dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++n;
    return n;
}

TEST(DeviceOpen, ReopeningManyTimesKeepsThreadsAndFilesBounded)
{
    GstMediaDevice device(test::kFastSink);
    const std::string files[] = {media("tone1.wav"), media("tone1.mp3"), media("tone1.wma")};
    // Warm up so plug-in loading and engine thread pools are already counted.
    for (const std::string& f : files) {
        device.setFileName(f);
        device.open();
        device.play();
        ASSERT_TRUE(test::waitUntil([&] { return device.mode() == DeviceMode::Stopped; }));
    }
    device.close();
    const int fdsBefore = countEntries("/proc/self/fd");
    const int threadsBefore = countEntries("/proc/self/task");

    for (int i = 0; i < 200; ++i) {
        device.setFileName(files[i % 3]);
        device.open();  // half the time over a file still open
        if (i % 20 == 0) {
            device.play();
            ASSERT_TRUE(test::waitUntil([&] { return device.mode() == DeviceMode::Stopped; }));
        }
        if (i % 2)
            device.close();
    }
    device.close();

    EXPECT_LE(countEntries("/proc/self/fd"), fdsBefore + 2);
    // Streaming threads wind down asynchronously; allow a moment.
    EXPECT_TRUE(test::waitUntil([&] { return countEntries("/proc/self/task") <= threadsBefore + 2; }, 2s))
        << "threads: " << countEntries("/proc/self/task") << " before: " << threadsBefore;
}

TEST(TestTone, FailsWhenTheFileCannotBeWritten)
{
    EXPECT_THROW(generateTestTone((mediaDir() / "no such dir" / "x.wav").string(), ToneFormat::Wav, 10), Error);
    EXPECT_THROW(generateTestTone(media("zero.wav"), ToneFormat::Wav, 0), Error);
}

}  // namespace
}  // namespace kelvro
