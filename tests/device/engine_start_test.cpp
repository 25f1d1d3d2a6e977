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
#include "tone/tone.h"
#include "support/sanitizers.h"

namespace kelvro {
namespace {

// One second of 16-bit mono silence, written without the engine.
void writeSilentWav(const std::string& path)
{
    writeMonoWav(path, std::vector<std::int16_t>(44100, 0), 44100);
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
