// What a listener hears of the real device on the system's default output,
// whose buffer is large: a private sound server plays into a null output,
// the test records that output's monitor, and each control's effect is
// timed on the recording against the moment the control was called.
//
// Each 10 ms block of the recording is stamped with the time its last sample
// reached the test, which is at most the monitor's own 5 ms fragment after
// the server mixed it; that fragment also sets the null output's latency, so
// the server mixes no more than 5 ms ahead of real time. A measured delay is
// thus what a listener would notice, plus at most 5-10 ms.
//
// A sound card differs in one way: the server fills it ahead by a good part
// of the stream's buffer and, on a cork, a flush or a volume change, rewinds
// what it filled. A null output's monitor cannot show such a rewind, which is
// why the recording keeps it from filling ahead at all.
#include <gst/gst.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/gst_audio_output.h"
#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "tone/tone.h"

extern char** environ;

namespace kelvro {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A control is heard at once when its effect reaches the listener within
// this: well under the output's 100 ms period, so that letting even one
// period of the buffer play out fails, and above what the machine adds (the
// recording's 10-20 ms, a busy 2-core scheduler).
constexpr double kHeardWithinMs = 60;
// A track starts as soon as with the engine's default 10 ms periods, give
// or take this.
constexpr double kStartSlackMs = 15;

constexpr int kRate = 44100;
constexpr int kBlock = kRate / 100;  // 10 ms
constexpr double kLowHz = 500;       // 10 zero crossings a block
constexpr double kHighHz = 2500;     // 50
constexpr const char* kOutputName = "kelvro_heard";

enum class Heard { Silence, Low, High, Other };

// Mono 16-bit tones, each part {frequency, seconds}, written without the engine.
void writeTones(const fs::path& path, const std::vector<std::pair<double, double>>& parts)
{
    std::vector<std::int16_t> samples;
    for (const auto& [hz, seconds] : parts)
        for (int i = 0; i < static_cast<int>(seconds * kRate); ++i)
            samples.push_back(static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * hz * i / kRate)));
    writeMonoWav(path.string(), samples, kRate);
}

std::string findInPath(const std::string& program)
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A sound server of the test's own, with one null output, reached through a
// socket in a private folder; nothing of the user's or the machine's.
class SoundServer {
public:
    // Empty when it runs; otherwise why not.
    std::string start()
    {
        const std::string program = findInPath("pulseaudio");
        if (program.empty())
            return "pulseaudio is not installed";
        if (findInPath("pactl").empty())
            return "pactl is not installed";
        std::string pattern = (fs::temp_directory_path() / "kelvro-sound-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return "cannot make a private folder";
        dir_ = pattern;
        for (const char* sub : {"runtime", "home", "state", "config"})
            fs::create_directories(dir_ / sub);
        fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        socket_ = dir_ / "runtime" / "native";
        std::ofstream(dir_ / "server.pa") << "load-module module-null-sink sink_name=" << kOutputName
                                          << " rate=44100 channels=2\n"
                                          << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                          << socket_.string() << "\nset-default-sink " << kOutputName << "\n";
        launch(program);
        const auto deadline = Clock::now() + 5s;
        while (!answers()) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "the sound server quit: " + log();
            }
            if (Clock::now() > deadline)
                return "the sound server did not answer in 5 s: " + log();
            std::this_thread::sleep_for(20ms);
        }
        setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        return {};
    }

    ~SoundServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const auto deadline = Clock::now() + 3s;
            while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
                if (Clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
        }
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

    std::string log() const
    {
        std::ifstream in(dir_ / "server.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void launch(const std::string& program)
    {
        // Everything the child needs is made before the fork: the test's
        // process may already run threads.
        std::vector<std::string> env = {"HOME=" + (dir_ / "home").string(),
                                        "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                        "PULSE_RUNTIME_PATH=" + (dir_ / "runtime").string(),
                                        "PULSE_STATE_PATH=" + (dir_ / "state").string(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "config").string()};
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('='));
            if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name.rfind("PULSE_", 0) != 0
                && name != "XDG_CONFIG_HOME" && name != "DBUS_SESSION_BUS_ADDRESS")
                env.push_back(var);
        }
        const std::string script = (dir_ / "server.pa").string();
        const std::string logPath = (dir_ / "server.log").string();
        // Root is refused only a system-wide server; this one is private.
        std::vector<std::string> args = {program, "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                         "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                         "--log-target=stderr", "-F", script};
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    bool answers() const
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    fs::path dir_;
    fs::path socket_;
    pid_t pid_ = -1;
};

struct Block {
    Clock::time_point heardAt;  // when its last sample reached the test
    double rms;
    Heard heard;
};

// Records the null output's monitor in 10 ms blocks, each classified.
class Recorder {
public:
    Recorder()
    {
        const std::string description = std::string("pulsesrc device=") + kOutputName
            + ".monitor latency-time=5000 ! audio/x-raw,format=S16LE,rate=44100,channels=1"
              " ! fakesink name=out sync=false signal-handoffs=true";
        pipeline_ = gst_parse_launch(description.c_str(), nullptr);
        GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
        g_signal_connect(out, "handoff", G_CALLBACK(&Recorder::onData), this);
        gst_object_unref(out);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }

    ~Recorder()
    {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

    // Waits (bounded) until what was played up to now has been recorded.
    bool catchUp()
    {
        const auto now = Clock::now();
        const auto deadline = now + 2s;
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(m_);
                if (!blocks_.empty() && blocks_.back().heardAt > now + 30ms)
                    return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::vector<Block> between(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard lock(m_);
        std::vector<Block> out;
        for (const Block& b : blocks_)
            if (b.heardAt > from && b.heardAt <= to)
                out.push_back(b);
        return out;
    }

private:
    static void onData(GstElement*, GstBuffer* buffer, GstPad*, Recorder* self)
    {
        const auto arrived = Clock::now();
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
        const std::size_t count = map.size / 2;
        std::lock_guard lock(self->m_);
        for (std::size_t i = 0; i < count; ++i) {
            self->pending_.push_back(samples[i]);
            if (self->pending_.size() == kBlock) {
                const auto later = std::chrono::microseconds((count - 1 - i) * 1000000 / kRate);
                self->blocks_.push_back(classify(self->pending_, arrived - later));
                self->pending_.clear();
            }
        }
        gst_buffer_unmap(buffer, &map);
    }

    static Block classify(const std::vector<std::int16_t>& s, Clock::time_point at)
    {
        double sum = 0;
        int crossings = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            sum += double(s[i]) * s[i];
            if (i > 0 && (s[i - 1] < 0) != (s[i] < 0))
                ++crossings;
        }
        const double rms = std::sqrt(sum / double(s.size()));
        Heard heard = Heard::Other;
        if (rms < 100)
            heard = Heard::Silence;
        else if (crossings >= 6 && crossings <= 14)
            heard = Heard::Low;
        else if (crossings >= 40 && crossings <= 60)
            heard = Heard::High;
        return {at, rms, heard};
    }

    GstElement* pipeline_ = nullptr;
    mutable std::mutex m_;
    std::vector<std::int16_t> pending_;
    std::vector<Block> blocks_;
};

// How much sound the server holds for the playing streams, the most of a
// few looks: it drains by a period between the output's refills.
double streamBufferMs()
{
    double most = 0;
    for (int look = 0; look < 3; ++look) {
        FILE* out = popen("pactl list sink-inputs 2>/dev/null", "r");
        if (!out)
            return 0;
        char line[256];
        long long us = 0;
        while (fgets(line, sizeof line, out))
            if (std::sscanf(line, " Buffer Latency: %lld usec", &us) == 1)
                most = std::max(most, us / 1000.0);
        pclose(out);
        std::this_thread::sleep_for(40ms);
    }
    return most;
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class AudibleLatency : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new SoundServer;
        const std::string why = server_->start();
        if (!why.empty()) {
            unavailable_ = why;
            delete std::exchange(server_, nullptr);
            return;
        }
        initMediaEngine();
        std::string pattern = (fs::temp_directory_path() / "kelvro-heard-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        writeTones(dir_ / "low then high.wav", {{kLowHz, 2.0}, {kHighHz, 2.0}});
        writeTones(dir_ / "low.wav", {{kLowHz, 1.5}});
        writeTones(dir_ / "high.wav", {{kHighHz, 1.5}});
    }

    static void TearDownTestSuite()
    {
        delete std::exchange(server_, nullptr);
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

    void SetUp() override
    {
        if (!unavailable_.empty()) {
            // CI installs the sound server: there its absence is a fault.
            const char* ci = getenv("CI");
            if (ci && std::string(ci) == "true")
                FAIL() << "No sound server to listen through: " << unavailable_;
            GTEST_SKIP() << "No sound server to listen through: " << unavailable_;
        }
        recorder_ = std::make_unique<Recorder>();
        ASSERT_TRUE(waitForSilence()) << "the recording of the private output never started";
    }

    void TearDown() override { recorder_.reset(); }

    static std::string file(const char* name) { return (dir_ / name).string(); }

    // Lets the output play for a while, recording it.
    void listen(std::chrono::milliseconds span)
    {
        std::this_thread::sleep_for(span);
        ASSERT_TRUE(recorder_->catchUp()) << "the recording stalled";
    }

    bool waitForSilence()
    {
        const auto deadline = Clock::now() + 3s;
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            const auto now = Clock::now();
            const auto recent = recorder_->between(now - 50ms, now);
            if (recent.size() >= 3
                && std::all_of(recent.begin(), recent.end(), [](const Block& b) { return b.heard == Heard::Silence; }))
                return true;
        }
        return false;
    }

    // How long after `at` the last block matching `what` was heard (up to
    // now); 0 when none was. Requires that it was heard just before `at`.
    double lastHeardAfter(Clock::time_point at, const std::function<bool(const Block&)>& what, const char* label)
    {
        const auto before = recorder_->between(at - 60ms, at);
        EXPECT_TRUE(std::any_of(before.begin(), before.end(), what)) << label << ": nothing to stop at the call";
        double last = 0;
        for (const Block& b : recorder_->between(at, Clock::now()))
            if (what(b))
                last = msBetween(at, b.heardAt);
        return last;
    }

    // How long after `at` `what` was first heard; infinity when never.
    double firstHeardAfter(Clock::time_point at, Heard what) const
    {
        for (const Block& b : recorder_->between(at, Clock::now()))
            if (b.heard == what)
                return msBetween(at, b.heardAt);
        return INFINITY;
    }

    static bool sounding(const Block& b) { return b.heard != Heard::Silence; }
    static bool isLow(const Block& b) { return b.heard == Heard::Low; }
    static bool isHigh(const Block& b) { return b.heard == Heard::High; }

    std::unique_ptr<Recorder> recorder_;
    static inline SoundServer* server_ = nullptr;
    static inline std::string unavailable_;
    static inline fs::path dir_;
};

struct Measured {
    std::string what;
    double ms;
};

void expectAllHeardAtOnce(const std::vector<Measured>& measured)
{
    std::string summary;
    for (const Measured& m : measured) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %.0f ms; ", m.what.c_str(), m.ms);
        summary += line;
    }
    std::printf("heard: %s\n", summary.c_str());
    for (const Measured& m : measured)
        EXPECT_LE(m.ms, kHeardWithinMs) << m.what << " (all: " << summary << ")";
}

TEST_F(AudibleLatency, PauseStopSeekAndNextAreHeardAtOnceThroughTheLargeBuffer)
{
    GstMediaDevice device;  // the system's default output
    device.setFileName(file("low then high.wav"));
    device.open();
    std::vector<Measured> measured;

    auto at = Clock::now();
    device.play();
    listen(400ms);
    measured.push_back({"start", firstHeardAfter(at, Heard::Low)});
    // The engine's default output buffer is 200 ms, and the server holds
    // about half of it.
    const double held = streamBufferMs();
    std::printf("the server holds %.0f ms of the track\n", held);
    EXPECT_GT(held, 200) << "the device's output keeps no larger buffer than the engine's default";

    at = Clock::now();
    device.pause();
    listen(250ms);
    measured.push_back({"pause", lastHeardAfter(at, sounding, "pause")});

    at = Clock::now();
    device.resume();
    listen(300ms);
    measured.push_back({"resume", firstHeardAfter(at, Heard::Low)});

    at = Clock::now();
    device.stop();
    listen(250ms);
    measured.push_back({"stop", lastHeardAfter(at, sounding, "stop")});

    device.play();
    listen(300ms);
    // The seek lands in the high half: the low tone ends at the seek, the
    // high one starts with the play after it.
    at = Clock::now();
    device.setPosition(2500);
    const auto playAt = Clock::now();
    device.play();
    listen(300ms);
    measured.push_back({"seek: old sound gone", lastHeardAfter(at, isLow, "seek")});
    measured.push_back({"seek: new sound", firstHeardAfter(playAt, Heard::High)});

    // The next track is the low tone again.
    at = Clock::now();
    device.close();
    device.setFileName(file("low.wav"));
    device.open();
    const auto nextPlayAt = Clock::now();
    device.play();
    listen(300ms);
    measured.push_back({"next: old track gone", lastHeardAfter(at, isHigh, "next")});
    measured.push_back({"next: new track", firstHeardAfter(nextPlayAt, Heard::Low)});
    device.close();

    expectAllHeardAtOnce(measured);
}

// Per block of the recording in [from, to): the median loudness.
double medianLevel(const std::vector<Block>& blocks)
{
    std::vector<double> levels;
    for (const Block& b : blocks)
        levels.push_back(b.rms);
    if (levels.empty())
        return 0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// The sound server's sink inside the pipeline, with a reference; nullptr when
// the output is another.
GstElement* serverOutputIn(GstElement* pipeline)
{
    GstElement* found = nullptr;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        if (std::string(G_OBJECT_TYPE_NAME(e)) == "GstPulseSink")
            found = GST_ELEMENT(gst_object_ref(e));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// The device's volume is playbin's own, which playbin hands to the output's
// stream: the server applies it to what it already holds.
TEST_F(AudibleLatency, VolumeChangeIsHeardAtOnceThroughTheLargeBuffer)
{
    // The pipeline built as the device builds it: the output chosen is the
    // sound server's, and it keeps the large buffer.
    {
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        ASSERT_NE(playbin, nullptr);
        gchar* uri = gst_filename_to_uri(file("low.wav").c_str(), nullptr);
        g_object_set(playbin, "flags", 0x2, "uri", uri, "audio-sink", makeDefaultAudioOutput(), nullptr);
        g_free(uri);
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        ASSERT_EQ(gst_element_get_state(playbin, nullptr, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        GstElement* output = serverOutputIn(playbin);
        ASSERT_NE(output, nullptr) << "the default output is not the sound server's";
        gint64 period = 0, buffer = 0;
        g_object_get(output, "latency-time", &period, "buffer-time", &buffer, nullptr);
        EXPECT_EQ(period, kOutputPeriodUs);
        EXPECT_EQ(buffer, kOutputBufferUs);
        gst_object_unref(output);
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
    }

    GstMediaDevice device;  // the system's default output
    device.setFileName(file("low.wav"));
    device.open();
    device.play();
    listen(400ms);
    const auto at = Clock::now();
    device.setVolume(0.1);
    listen(300ms);
    device.close();

    const double before = medianLevel(recorder_->between(at - 150ms, at));
    const auto after = recorder_->between(at, Clock::now());
    ASSERT_GT(before, 1000) << "nothing was heard before the change";
    double loudUntil = 0;
    for (const Block& b : after)
        if (b.rms > 0.3 * before)
            loudUntil = msBetween(at, b.heardAt);
    const double settled = medianLevel(recorder_->between(at + 150ms, Clock::now()));
    EXPECT_NEAR(settled / before, 0.1, 0.03) << "the level after the change is not a tenth";
    expectAllHeardAtOnce({{"volume to 0.1", loudUntil}});
}

// The larger buffer fills while the track already sounds: starting waits no
// longer than with the engine's default buffer, played in the same run.
TEST_F(AudibleLatency, TrackStartsAsSoonAsWithTheDefaultBuffer)
{
    GstMediaDevice ours;                  // the system's default output
    GstMediaDevice reference("pulsesink");  // the same server, the engine's default buffer
    auto startOf = [&](GstMediaDevice& device) {
        device.setFileName(file("low.wav"));
        device.open();
        const auto at = Clock::now();
        device.play();
        listen(250ms);
        const double ms = firstHeardAfter(at, Heard::Low);
        device.close();
        EXPECT_TRUE(waitForSilence());
        return ms;
    };
    std::vector<double> oursMs, referenceMs;
    for (int round = 0; round < 3; ++round) {
        oursMs.push_back(startOf(ours));
        referenceMs.push_back(startOf(reference));
    }
    std::sort(oursMs.begin(), oursMs.end());
    std::sort(referenceMs.begin(), referenceMs.end());
    std::printf("start: large buffer %.0f/%.0f/%.0f ms, default buffer %.0f/%.0f/%.0f ms\n", oursMs[0], oursMs[1],
                oursMs[2], referenceMs[0], referenceMs[1], referenceMs[2]);
    EXPECT_LE(oursMs[1], referenceMs[1] + kStartSlackMs);
    EXPECT_LE(oursMs[1], kHeardWithinMs);
}

}  // namespace
}  // namespace kelvro
