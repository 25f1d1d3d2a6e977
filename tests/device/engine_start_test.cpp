// The engine loads on a worker thread while the window comes up; the first
// device call waits for it, and that wait is not counted against the open's
// own deadline.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "support/sanitizers.h"

namespace kelvro {
namespace {

// One second of 16-bit mono silence, written without the engine.
void writeSilentWav(const std::string& path)
{
    const std::uint32_t rate = 44100, samples = 44100, dataBytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    const std::string silence(dataBytes, '\0');
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

TEST(EngineStart, TheFirstOpenWaitsForARegistryBuiltFromScratch)
{
    // A fresh process with an empty cache folder: the registry is rebuilt,
    // which takes far longer than the open's 200 ms deadline (sanitizers slow
    // the open and the rebuild alike).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir folder;
    const std::string cache = folder.path().toStdString() + "/cache";
    const std::string wav = folder.path().toStdString() + "/silence.wav";
    writeSilentWav(wav);
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    EXPECT_EXIT(
        {
            startMediaEngine();
            GstMediaDevice device("fakesink sync=false", 200 * test::kSanitizerSlowdown);
            device.setFileName(wav);
            device.open();
            std::exit(device.length() == 1000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    if (saved)
        ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace kelvro
