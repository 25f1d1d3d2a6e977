#include "test_media.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "platform/media_engine.h"

namespace fs = std::filesystem;

namespace kelvro::test {

namespace {

fs::path g_dir;

// The engine rescans every plug-in on each start when it cannot write its
// registry cache (an unwritable HOME): point it somewhere writable.
void ensureWritableCache()
{
    if (getenv("XDG_CACHE_HOME"))
        return;
    if (const char* home = getenv("HOME")) {
        std::error_code ec;
        fs::path cache = fs::path(home) / ".cache";
        fs::create_directories(cache, ec);
        if (!ec && access(cache.c_str(), W_OK) == 0)
            return;
    }
    fs::path cache = fs::temp_directory_path() / ("kelvro-test-cache-" + std::to_string(getuid()));
    fs::create_directories(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
}

class MediaEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ensureWritableCache();
        initMediaEngine();
        std::string pattern = (fs::temp_directory_path() / "kelvro-media-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        g_dir = pattern;
        generateTestTone(media("tone1.wav"), ToneFormat::Wav, 10);
        generateTestTone(media("tone3.wav"), ToneFormat::Wav, 30);
        generateTestTone(media("tone1.mp3"), ToneFormat::Mp3, 10);
        generateTestTone(media("tone1-noxing.mp3"), ToneFormat::Mp3NoXing, 10);
        generateTestTone(media("tone1.wma"), ToneFormat::Wma, 10);
        generateTestTone(media("tone1.ogg"), ToneFormat::Ogg, 10);
        generateTestTone(media("tone1.flac"), ToneFormat::Flac, 10);
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!g_dir.empty())
            fs::remove_all(g_dir, ec);
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

}  // namespace

fs::path mediaDir()
{
    return g_dir;
}

std::string media(const std::string& name)
{
    return (g_dir / name).string();
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace kelvro::test
