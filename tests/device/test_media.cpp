/*
 * Generates the media the device tests play and opens devices on it against a clock. A global test
 * environment, registered during static initialisation, starts the engine and fills a temporary
 * folder with short tones; g_dir holds that folder and media() resolves names against it.
 * makeBadMedia() cuts some of its damaged files from those tones, so it needs the environment set
 * up first, while makeCorruptPastFirstSecond() generates a tone of its own to damage. timedOpen()
 * turns a thrown Error into its text, so that tests can compare reason and duration.
 */
#include "test_media.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/system/error.h"
#include "platform/media/media_engine.h"
#include "tone/tone.h"

namespace fs = std::filesystem;

namespace kelvro::test {

namespace {

// Empty until SetUp() has made the folder; until then media() returns just the name it was given.
fs::path g_dir;

void writeFile(const fs::path& path, const std::string& bytes)
{
    // The unnamed stream is destroyed at the end of the statement, so the bytes are written out
    // before the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Takes the raw characters, blanks and line ends included; a file that does not open gives an
    // empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pictures only: nothing to hear.
void writeVideoOnly(const fs::path& path)
{
    // Ten buffers, then end of stream, so the pipeline finishes by itself. The path is set as a
    // property below, because the blank in "video only.ogg" would split the launch text.
    GstElement* pipeline = gst_parse_launch("videotestsrc num-buffers=10 ! theoraenc ! oggmux ! filesink name=out", nullptr);
    if (!pipeline)
        throw Error("cannot build the video pipeline");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(sink, "location", path.c_str(), nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The file is complete only once end of stream has reached the sink. If 30 s pass without a
    // message, msg is null and that counts as a failure too.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok)
        throw Error("cannot write the video-only file");
}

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
        // create_directories() also succeeds on an existing folder that cannot be written, hence
        // the second check.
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
        // The cache folder has to be settled before the engine starts and looks for its registry.
        ensureWritableCache();
        initMediaEngine();
        // mkdtemp() replaces the six X in this buffer, so afterwards the string holds the real
        // folder name.
        std::string pattern = (fs::temp_directory_path() / "kelvro-media-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        g_dir = pattern;
        // The last argument is in tenths of a second: 10 gives 1.0 s, 30 gives 3.0 s.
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
        // g_dir is still empty when SetUp() stopped before the folder was made.
        if (!g_dir.empty())
            fs::remove_all(g_dir, ec);
    }
};

// googletest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

}  // namespace

std::vector<BadMedia> makeBadMedia(const fs::path& dir)
{
    fs::create_directories(dir / "folder.mp3");
    writeFile(dir / "empty.mp3", "");
    writeFile(dir / "text.mp3", "Track list\r\n1. Intro\r\n2. Outro\r\n");
    std::string noise(4096, '\0');
    std::uint32_t seed = 12345;
    for (char& ch : noise) {
        // The fixed seed gives the same noise on each run. The product wraps at 32 bits and the
        // top byte is used: the first seed becomes 87628868, which gives the byte 5.
        seed = seed * 1664525u + 1013904223u;
        ch = static_cast<char>(seed >> 24);
    }
    writeFile(dir / "noise.mp3", noise);
    // A valid 1x1 picture: it prerolls fine but has nothing to hear.
    const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00,
        0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01,
        0x01, 0x00, 0xc9, 0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
        0x82};
    // The length is passed because the picture contains zero bytes, which would end a C string
    // early.
    writeFile(dir / "picture.mp3", std::string(reinterpret_cast<const char*>(png), sizeof png));
    writeVideoOnly(dir / "video only.ogg");
    // Cut inside the headers: the engine often never finishes opening them.
    writeFile(dir / "truncated.ogg", readFile(media("tone1.ogg")).substr(0, 3000));
    writeFile(dir / "truncated.mp3", readFile(media("tone1.mp3")).substr(0, 400));
    const fs::path pipe = dir / "pipe.mp3";
    // mkfifo() fails on a name that exists, so a pipe left by an earlier call on the same folder
    // goes first.
    fs::remove(pipe);
    if (::mkfifo(pipe.c_str(), 0644) != 0)
        throw Error("cannot make a named pipe");

    std::vector<BadMedia> files = {
        {"missing", (dir / "missing #?% \xff.mp3").string(), "Resource not found"},
        {"folder", (dir / "folder.mp3").string(), "is a directory"},
        {"empty", (dir / "empty.mp3").string(), "Stream contains no data"},
        {"text", (dir / "text.mp3").string(), "Could not determine type of stream"},
        {"noise", (dir / "noise.mp3").string(), ""},
        {"picture named .mp3", (dir / "picture.mp3").string(), "no audio stream"},
        {"video only", (dir / "video only.ogg").string(), "no audio stream"},
        {"truncated Ogg", (dir / "truncated.ogg").string(), ""},
        {"truncated MP3", (dir / "truncated.mp3").string(), ""},
        {"named pipe", pipe.string(), "Not a regular file: a named pipe"},
        {"device", "/dev/zero", "Not a regular file: a device"},
        {"no name", "", "No file name"},
    };
    // Root reads files whatever their mode, so the entry would open instead of being refused.
    if (::geteuid() != 0) {
        const fs::path locked = dir / "unreadable.wav";
        writeFile(locked, readFile(media("tone1.wav")));
        ::chmod(locked.c_str(), 0);
        files.push_back({"unreadable", locked.string(), "for reading"});
    }
    return files;
}

std::string makeCorruptPastFirstSecond(const fs::path& dir)
{
    const fs::path path = dir / "corrupt past 1 s.flac";
    generateTestTone(path.string(), ToneFormat::Flac, 40);
    // One byte in 301 flipped: every frame from there on fails its check.
    std::string bytes = readFile(path);
    // Of 100000 bytes, those at 60000, 60301, 60602 and so on change, 133 in all. XOR with a
    // nonzero value cannot leave a byte as it was.
    for (std::size_t i = bytes.size() * 6 / 10; i < bytes.size(); i += 301)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    writeFile(path, bytes);
    return path.string();
}

fs::path mediaDir()
{
    return g_dir;
}

std::string media(const std::string& name)
{
    return (g_dir / name).string();
}

OpenOutcome timedOpen(MediaDevice& device)
{
    const auto start = std::chrono::steady_clock::now();
    std::string reason;
    try {
        device.open();
    } catch (const Error& e) {
        // Only Error becomes a reason; an exception of another type passes on to the test.
        reason = e.what();
    }
    return {reason, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

}  // namespace kelvro::test
