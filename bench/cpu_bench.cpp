// CPU use (user + system time of every thread, getrusage) over a fixed
// window, each case in a fresh process, where users run the player: on a
// private X server (Xvfb, the xcb platform), whose own CPU over the window is
// counted too ("+X"), and a private PulseAudio server's null sink, which takes
// samples in real time. --platform=offscreen and --sink=fake (a real-time
// fakesink) give the second rows.
//   playing   the player playing a repeating MP3 (192 kb/s, --track-seconds
//             long) started by a double-click on its first line; the control
//             panel shows, so Timer2 refreshes its time label;
//   scrolling the same with a file name too wide for the caption, so the
//             caption scrolls as well: everything the player runs while it
//             plays (Timer1 every tick, Timer2's marquee and label);
//   playbin+  a bare playbin playing the same file on the same output with
//             its defaults: what any program playing that file costs;
//   playbin   the same with the player's playbin settings (audio only, fake
//             video sink);
//   playbin-mpg123  the same with the player's decoder ranks (mpg123 before
//             libav for MP3), so that only the player's own work differs;
//   playbin-bigbuf  playbin+ on a PulseAudio sink that keeps 500 ms;
//   audacious, mpv  other players on the same servers, measured from outside
//             (left out when not installed);
//   idle      the player with an empty playlist, real services;
//   ended     the player after its only track has played to the end (Repeat
//             switched off), the state it is left in between sessions;
//   ended-t2off  the same with Timer2 switched off by the benchmark: tells
//             what that timer's ticks cost (a diagnostic, not the program);
//   qt-timer  a bare Qt window with an empty 100 ms timer: what a wake-up
//             ten times a second costs on this machine, the floor of "ended";
//   playing-t2off  the playing case with Timer2 switched off once the track
//             has started (a diagnostic, not in the default list).
//
//   soak      not in the default list: plays the scrolling case's track
//             over and over (Repeat) for --soak-seconds (600) and reports the
//             resident memory once a minute and its peak.
//
//   cpu_bench [--seconds=20] [--reps=3] [--track-seconds=60]
//             [--platform=xcb|offscreen] [--sink=pulse|fake] [--cases=...] [--pin=N]
//             [--soak-seconds=600]
//
// Instructions per tick, under callgrind: `cpu_bench --prepare=DIR` writes the
// tracks and prints the command that profiles one case's measured window, e.g.
//   valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes
//     cpu_bench --child=scrolling --dir=DIR/scroll --seconds=20 --settle-ms=2000 --callgrind
// The window is switched on and dumped by the child itself, so start-up is
// left out; divide the main thread's figures by the wake-ups it reports.
#include "bench_app.h"
#include "bench_util.h"
#include "servers.h"

#include "app/program.h"
#include "app/startup.h"
#include "platform/system/dispatch.h"
#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "tone/tone.h"
#include "platform/toolkit/qt_clock.h"
#include "platform/toolkit/x_images.h"
#include "windows/frm_control_playing.h"
#include "windows/frm_main.h"

#include <QApplication>
#include <QTimer>
#include <gst/gst.h>
#include <memory>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KELVRO_CALLGRIND 1
#endif

using namespace kelvro;

namespace {

constexpr const char* kFakeSink = "fakesink sync=true";

// The output the parent chose: the system's default (a private PulseAudio
// server's null sink) or a real-time fake sink. Empty means the default.
std::string sinkDescription()
{
    const char* s = std::getenv("KELVRO_BENCH_SINK");
    return s ? s : kFakeSink;
}

// The X server's process, whose CPU time counts with the client's; 0 when
// there is none (offscreen).
pid_t xServerPid()
{
    const char* s = std::getenv("KELVRO_BENCH_XPID");
    return s ? static_cast<pid_t>(std::atoi(s)) : 0;
}

// CPU time of the calling thread, seconds.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// With --callgrind, the measured window is the only part profiled.
bool profiling = false;

void startProfile()
{
#ifdef KELVRO_CALLGRIND
    if (profiling) {
        CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_ZERO_STATS;
    }
#endif
}

void finishProfile()
{
#ifdef KELVRO_CALLGRIND
    if (profiling) {
        CALLGRIND_DUMP_STATS_AT("measured window");
        CALLGRIND_STOP_INSTRUMENTATION;
    }
#endif
}

// The figures to the parent; profiled by hand, to the terminal as well.
void reportChild(const bench::Figures& f)
{
    if (profiling)
        for (const auto& [k, v] : f)
            std::printf("%s=%g\n", k.c_str(), v);
    bench::report(f);
}

struct Window {
    double cpuStart = 0;
    double mainStart = 0;
    double xStart = 0;
    long long wallStart = 0;
    void start()
    {
        startProfile();
        cpuStart = bench::cpuSeconds();
        mainStart = threadCpuSeconds();
        if (const pid_t x = xServerPid())
            xStart = bench::serverCpuSeconds(x);
        wallStart = bench::nowNs();
    }
    // Percent of one core over the window: the process, and its main thread
    // (the handlers and Qt; the rest is GStreamer's streaming threads).
    void finish(bench::Figures& f) const
    {
        finishProfile();
        const double cpu = bench::cpuSeconds() - cpuStart;
        const double wall = static_cast<double>(bench::nowNs() - wallStart) / 1e9;
        f["cpu_s"] = cpu;
        f["wall_s"] = wall;
        f["percent"] = 100.0 * cpu / wall;
        f["main_percent"] = 100.0 * (threadCpuSeconds() - mainStart) / wall;
        f["x_percent"] = xServerPid() ? 100.0 * (bench::serverCpuSeconds(xServerPid()) - xStart) / wall : 0;
        f["rss_mib"] = bench::rssMiB();
    }
};

// The player: idle, playing from its playlist, or idle again after the end.
int childPlayer(int argc, char** argv, const std::string& mode)
{
    const std::string folder = bench::argValue(argc, argv, "dir");
    const int seconds = std::atoi(bench::argValue(argc, argv, "seconds", "20").c_str());
    sendImagesInRequests();  // as the program does
    initMediaEngine();
    QApplication app(argc, argv);
    setUpApplication();
    QtClock clock;
    QtDialogs dialogs;
    bool failed = false;
    setErrorReporter([&failed](const std::string& text) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        failed = true;
    });
    const bool sound = mode != "idle";
    Program program(Services{clock, dialogs, [] { return std::make_unique<GstMediaDevice>(sinkDescription()); },
                             [exe = (sound ? folder : folder + "/empty") + "/kelvroplay"] { return exe; }});
    program.createWindows();
    TFrmMain& main = *program.FrmMain;

    bench::Figures f;
    Window w;
    int wakeUpsBefore = 0;
    auto measure = [&] {
        w.start();
        wakeUpsBefore = clock.wakeUps();
        QTimer::singleShot(seconds * 1000, [&] {
            w.finish(f);
            f["wakeups_per_s"] = (clock.wakeUps() - wakeUpsBefore) / f["wall_s"];
            f["wakeups"] = clock.wakeUps() - wakeUpsBefore;
            f["position_ms"] = main.MediaPlayer1->position();
            f["playing"] = main.MediaPlayer1->mode() == DeviceMode::Playing;
            f["timers_on"] = main.Timer1->enabled() + main.Timer2->enabled() + main.Timer3->enabled();
            f["scrolls"] = main.outerWidth() - 180 < main.fields.TitleWidth;
            f["label_set"] = !program.FrmControlPlaying->Label1->text().empty();
            f["panel_shown"] = program.FrmControlPlaying->isVisible();
            f["peak_rss_mib"] = bench::peakRssMiB();
            QCoreApplication::exit(0);
        });
    };
    // Resident memory once a minute while the track repeats.
    const int soakSeconds = std::atoi(bench::argValue(argc, argv, "soak-seconds", "600").c_str());
    int minute = 0;
    QTimer sampler;
    auto soak = [&] {
        f["rss_mib_0"] = bench::rssMiB();
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            f["rss_mib_" + std::to_string(++minute)] = bench::rssMiB();
            if (minute * 60 >= soakSeconds) {
                f["peak_rss_mib"] = bench::peakRssMiB();
                f["playing"] = main.MediaPlayer1->mode() == DeviceMode::Playing;
                QCoreApplication::exit(0);
            }
        });
        sampler.start(60000);
    };
    // Start once the first events are handled, as a user would.
    QTimer::singleShot(0, [&] {
        if (!sound) {
            QTimer::singleShot(500, measure);
            return;
        }
        // Repeat is on by default and would loop the single track for ever.
        const bool ends = mode.rfind("ended", 0) == 0;
        if (ends)
            guarded([&main] { main.N8Click(); });
        main.LbxFileName->setItemIndex(0);
        guarded([&main] { main.LbxFileNameDblClick(); });
        if (mode == "playing" || mode == "scrolling") {
            // A profile wants the steady ticks, without the windows' first paints.
            QTimer::singleShot(std::atoi(bench::argValue(argc, argv, "settle-ms", "0").c_str()), measure);
            return;
        }
        if (mode == "playing-t2off") {
            main.Timer2->setEnabled(false);
            measure();
            return;
        }
        if (mode == "soak") {
            soak();
            return;
        }
        // "ended": wait for the track (1 s) to run out and the list to stop.
        QTimer::singleShot(3000, [&] {
            if (mode == "ended-t2off")
                main.Timer2->setEnabled(false);
            measure();
        });
    });
    QApplication::exec();
    if (failed)
        return 1;
    reportChild(f);
    return 0;
}

// The floor of a wake-up: a bare Qt window whose only work is an empty
// 100 ms timer, the interval of the player's timers.
int childQtTimer(int argc, char** argv)
{
    const int seconds = std::atoi(bench::argValue(argc, argv, "seconds", "20").c_str());
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    bench::Figures f;
    Window w;
    QTimer::singleShot(500, [&] {
        w.start();
        tick.start(100);
        QTimer::singleShot(seconds * 1000, [&] {
            w.finish(f);
            f["wakeups_per_s"] = ticks / f["wall_s"];
            f["wakeups"] = ticks;
            QCoreApplication::exit(0);
        });
    });
    QApplication::exec();
    reportChild(f);
    return 0;
}

// A bare playbin: set the file, preroll, play, wait on the bus.
int childPlaybin(int argc, char** argv, bool playerFlags, bool playerDecoders, const std::string& sinkGiven = {})
{
    const std::string file = bench::argValue(argc, argv, "file");
    const int seconds = std::atoi(bench::argValue(argc, argv, "seconds", "20").c_str());
    if (playerDecoders)
        initMediaEngine();  // the player's decoder ranks
    else
        gst_init(nullptr, nullptr);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin)
        return 1;
    if (playerFlags) {
        g_object_set(playbin, "flags", 0x2, nullptr);
        g_object_set(playbin, "video-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    }
    // With the system's default output playbin picks its sink itself, as it
    // does in the player.
    if (const std::string description = sinkGiven.empty() ? sinkDescription() : sinkGiven; !description.empty()) {
        GError* err = nullptr;
        GstElement* sink = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
        if (err)
            return 1;
        g_object_set(playbin, "audio-sink", sink, nullptr);
    }
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    if (gst_element_get_state(playbin, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS)
        return 1;
    gst_element_set_state(playbin, GST_STATE_PLAYING);

    Window w;
    w.start();
    GstBus* bus = gst_element_get_bus(playbin);
    const long long end = w.wallStart + seconds * 1000000000LL;
    bool stopped = false;
    while (!stopped) {
        const long long left = end - bench::nowNs();
        if (left <= 0)
            break;
        GstMessage* msg = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(left),
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (msg) {
            stopped = true;
            gst_message_unref(msg);
        }
    }
    bench::Figures f;
    w.finish(f);
    gint64 pos = 0;
    gst_element_query_position(playbin, GST_FORMAT_TIME, &pos);
    f["position_ms"] = static_cast<double>(pos / GST_MSECOND);
    GstState state = GST_STATE_NULL;
    gst_element_get_state(playbin, &state, nullptr, 0);
    f["playing"] = !stopped && state == GST_STATE_PLAYING;
    gst_object_unref(bus);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    bench::report(f);
    return 0;
}



// One long run of the scrolling case: resident memory once a minute.
int soakReport(const std::string& self, const std::string& dir, const std::string& seconds)
{
    std::printf("soak: the scrolling case repeating its track for %s s\n", seconds.c_str());
    bench::Figures f = bench::runChild(self, {"--child=soak", "--dir=" + dir, "--soak-seconds=" + seconds});
    std::printf("resident MiB by minute:");
    for (int m = 0; f.count("rss_mib_" + std::to_string(m)); ++m)
        std::printf(" %.1f", f["rss_mib_" + std::to_string(m)]);
    std::printf("\npeak %.1f MiB, %s at the end\n", f["peak_rss_mib"], f["playing"] != 0 ? "playing" : "NOT playing");
    return 0;
}

// The tracks and playlists of every case, under `dir`. The playing cases'
// track lasts `trackSeconds` (the bar moves a pixel each tick on a short
// track, every few ticks on a long one) and repeats.
struct Media {
    std::string dir;
    std::string longTrack;
    std::string folderFor(const std::string& c) const
    {
        if (c.rfind("ended", 0) == 0)
            return dir + "/short";
        if (c.rfind("scrolling", 0) == 0 || c == "soak")
            return dir + "/scroll";
        return dir;
    }
};

Media makeMedia(const std::string& dir, int trackSeconds)
{
    ::mkdir((dir + "/empty").c_str(), 0755);
    const std::string longTrack = dir + "/0000001 - Tone.mp3";
    const std::string shortTrack = dir + "/short/0000001 - Short Tone.mp3";
    ::mkdir((dir + "/short").c_str(), 0755);
    generateTestTone(longTrack, ToneFormat::Mp3At192, trackSeconds * 10);
    generateTestTone(shortTrack, ToneFormat::Mp3, 10);
    bench::writeText(dir + "/Npl", longTrack + "\r\n");
    bench::writeText(dir + "/short/Npl", shortTrack + "\r\n");
    // A name too wide for the caption in standard mode (over 230 pixels).
    ::mkdir((dir + "/scroll").c_str(), 0755);
    const std::string wideTrack =
        dir + "/scroll/0000001 - A tone whose name is far too wide for the caption of the window.mp3";
    generateTestTone(wideTrack, ToneFormat::Mp3At192, trackSeconds * 10);
    bench::writeText(dir + "/scroll/Npl", wideTrack + "\r\n");
    return {dir, longTrack};
}

// Leaves the tracks in `dir` and says how to profile a case over them.
int prepare(const std::string& dir, int seconds, int trackSeconds)
{
    ::mkdir(dir.c_str(), 0755);
    const Media media = makeMedia(dir, trackSeconds);
    std::printf("valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes %s --child=scrolling "
                "--dir=%s --seconds=%d --settle-ms=2000 --callgrind\n",
                bench::selfExe().c_str(), media.folderFor("scrolling").c_str(), seconds);
    return 0;
}

// Other players, measured from outside over the same window on the same
// servers: each plays the track over and over with its window (if it has
// one) on the X server. Their settings live in a private home.
const std::map<std::string, std::vector<std::string>> kPeers = {
    {"audacious", {"audacious", "-p"}},
    {"mpv", {"mpv", "--no-video", "--no-terminal", "--loop-file=inf"}},
};

bench::Figures measurePeer(const std::string& name, const std::string& track, const std::string& home, int seconds)
{
    std::vector<std::string> argv = kPeers.at(name);
    argv.push_back(track);
    const pid_t pid = bench::spawn(argv, {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    ::sleep(3);  // its start and first paints, as the player's settle
    const pid_t x = xServerPid();
    const double cpu0 = bench::processCpuSeconds(pid);
    const double x0 = x ? bench::serverCpuSeconds(x) : 0;
    const long long t0 = bench::nowNs();
    ::sleep(static_cast<unsigned>(seconds));
    const double cpu1 = bench::processCpuSeconds(pid);
    const double x1 = x ? bench::serverCpuSeconds(x) : 0;
    const double wall = static_cast<double>(bench::nowNs() - t0) / 1e9;
    bench::Figures f;
    f["rss_mib"] = bench::processRssMiB(pid);
    f["playing"] = cpu0 >= 0 && cpu1 > cpu0;
    f["percent"] = 100.0 * (cpu1 - cpu0) / wall;
    f["x_percent"] = 100.0 * (x1 - x0) / wall;
    bench::stopProcess(pid);
    return f;
}

bool onPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

int parent(int argc, char** argv)
{
    const int seconds = std::max(1, std::atoi(bench::argValue(argc, argv, "seconds", "20").c_str()));
    const int reps = std::max(1, std::atoi(bench::argValue(argc, argv, "reps", "3").c_str()));
    const int trackSeconds = std::max(3, std::atoi(bench::argValue(argc, argv, "track-seconds", "60").c_str()));
    const std::string platform = bench::argValue(argc, argv, "platform", "xcb");
    const std::string sink = bench::argValue(argc, argv, "sink", "pulse");
    std::vector<std::string> cases = bench::splitCommas(bench::argValue(
        argc, argv, "cases",
        "playing,scrolling,playbin+,playbin,playbin-mpg123,playbin-bigbuf,audacious,mpv,idle,ended,qt-timer"));
    bench::readPinning(argc, argv);
    if (const std::string dir = bench::argValue(argc, argv, "prepare"); !dir.empty())
        return prepare(dir, seconds, trackSeconds);
    const std::string self = bench::selfExe();

    bench::TempFolder folder;
    // A peer that is not installed, or a larger buffer with no PulseAudio, is left out and said so.
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [&](const std::string& c) {
                                   const bool missing = (kPeers.count(c) && !onPath(kPeers.at(c)[0]))
                                       || (c == "playbin-bigbuf" && sink != "pulse");
                                   if (missing)
                                       std::printf("(%s left out: not installed here)\n", c.c_str());
                                   return missing;
                               }),
                cases.end());
    std::unique_ptr<bench::XServer> x;
    if (platform == "xcb") {
        x = std::make_unique<bench::XServer>();
        ::setenv("DISPLAY", x->display().c_str(), 1);
        ::setenv("KELVRO_BENCH_XPID", std::to_string(x->pid()).c_str(), 1);
    } else {
        ::unsetenv("KELVRO_BENCH_XPID");
    }
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    std::unique_ptr<bench::SoundServer> sound;
    if (sink == "pulse") {
        ::mkdir((folder.path() + "/pulse").c_str(), 0700);
        sound = std::make_unique<bench::SoundServer>(folder.path() + "/pulse");
        ::setenv("PULSE_SERVER", sound->address().c_str(), 1);
        ::setenv("KELVRO_BENCH_SINK", "", 1);
    } else {
        ::setenv("KELVRO_BENCH_SINK", kFakeSink, 1);
    }
    const std::string peerHome = folder.path() + "/home";
    ::mkdir(peerHome.c_str(), 0700);

    const Media media = makeMedia(folder.path(), trackSeconds);
    const std::string& longTrack = media.longTrack;
    auto folderFor = [&](const std::string& c) { return media.folderFor(c); };
    if (std::find(cases.begin(), cases.end(), "soak") != cases.end())
        return soakReport(self, folderFor("soak"), bench::argValue(argc, argv, "soak-seconds", "600"));

    std::printf("CPU use over %d s windows, %d rounds, a %d s MP3 at 192 kb/s repeating, platform %s%s, sink %s, %s,\n"
                "%% of one core (user+system, all threads); \"+X\" adds the X server's CPU over the same window\n",
                seconds, reps, trackSeconds, platform.c_str(), x ? " (Xvfb)" : "",
                sink == "pulse" ? "PulseAudio null sink" : kFakeSink, bench::pinningText().c_str());
    std::printf("load average before: %s\n", bench::loadavg().c_str());
    // Cases take turns within each round: the machine's speed drifts over
    // minutes, and neighbouring runs share the drift.
    std::map<std::string, std::vector<double>> pct, total, runsMain, rss, wakeUps;
    std::map<std::string, std::string> runs;
    for (int r = 0; r < reps; ++r) {
        for (const std::string& c : cases) {
            bench::Figures f;
            if (kPeers.count(c)) {
                f = measurePeer(c, longTrack, peerHome, seconds);
            } else {
                std::vector<std::string> args{"--child=" + c, "--seconds=" + std::to_string(seconds)};
                if (c.rfind("playbin", 0) == 0)
                    args.push_back("--file=" + longTrack);
                else
                    args.push_back("--dir=" + folderFor(c));
                f = bench::runChild(self, args);
            }
            pct[c].push_back(f["percent"]);
            total[c].push_back(f["percent"] + f["x_percent"]);
            runsMain[c].push_back(f["main_percent"]);
            rss[c].push_back(f["rss_mib"]);
            wakeUps[c].push_back(f["wakeups_per_s"]);
            char buf[160];
            const bool shouldPlay = c.rfind("playing", 0) == 0 || c.rfind("scrolling", 0) == 0
                || c.rfind("playbin", 0) == 0 || kPeers.count(c);
            std::string state = shouldPlay && f["playing"] == 0 ? ", NOT playing" : "";
            if (c.rfind("scrolling", 0) == 0 && (f["scrolls"] == 0 || f["label_set"] == 0 || f["panel_shown"] == 0))
                state += ", NOT scrolling with the panel's label";
            if (!shouldPlay)
                state += (f["playing"] != 0 ? ", playing" : ", stopped") + std::string(", timers on: ")
                    + std::to_string(static_cast<int>(f["timers_on"]));
            std::snprintf(buf, sizeof buf, " %.3f+%.3f%%%s", f["percent"], f["x_percent"], state.c_str());
            runs[c] += buf;
        }
    }
    std::printf("%-14s | %21s | %8s %8s | %8s | %7s | %s\n", "case", "+X: median  min   max", "alone", "X server",
                "main thr", "RSS MiB", "wake-ups/s | per round: alone+X");
    for (const std::string& c : cases) {
        std::vector<double> xs;
        for (std::size_t i = 0; i < total[c].size(); ++i)
            xs.push_back(total[c][i] - pct[c][i]);
        std::printf("%-14s | %7.3f %6.3f %6.3f%% | %7.3f%% %7.3f%% | %7.3f%% | %7.1f | %5.1f |%s\n", c.c_str(),
                    bench::median(total[c]), bench::minOf(total[c]), bench::maxOf(total[c]), bench::median(pct[c]),
                    bench::median(xs), bench::median(runsMain[c]), bench::median(rss[c]), bench::median(wakeUps[c]),
                    runs[c].c_str());
    }
    // Ratios of player plus X server, round by round.
    auto ratio = [&](const char* a, const char* b, const char* label) {
        if (!total.count(a) || !total.count(b))
            return;
        std::vector<double> perRound;
        for (std::size_t i = 0; i < total[a].size() && i < total[b].size(); ++i)
            if (total[b][i] > 0)
                perRound.push_back(total[a][i] / total[b][i]);
        std::string list;
        for (double v : perRound) {
            char buf[16];
            std::snprintf(buf, sizeof buf, " %.2f", v);
            list += buf;
        }
        std::printf("ratio %s / %s (%s), +X: per round%s; median %.2f, max %.2f\n", a, b, label, list.c_str(),
                    bench::median(perRound), bench::maxOf(perRound));
    };
    for (const char* player : {"playing", "scrolling"}) {
        ratio(player, "playbin+", "a bare default playbin");
        ratio(player, "playbin-mpg123", "the player's flags and decoder");
        ratio(player, "audacious", "peer");
        ratio(player, "mpv", "peer");
    }
    ratio("ended", "qt-timer", "at rest, against a bare Qt window's empty 100 ms timer");
    std::printf("load average after: %s\n", bench::loadavg().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string child = bench::argValue(argc, argv, "child");
    profiling = std::find_if(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--callgrind") == 0; })
        != argv + argc;
    try {
        if (child.empty())
            return parent(argc, argv);
        if (child == "idle" || child == "playing" || child == "playing-t2off" || child == "scrolling"
            || child == "ended"
            || child == "ended-t2off" || child == "soak")
            return childPlayer(argc, argv, child);
        if (child == "qt-timer")
            return childQtTimer(argc, argv);
        if (child == "playbin" || child == "playbin+" || child == "playbin-mpg123")
            return childPlaybin(argc, argv, child != "playbin+", child == "playbin-mpg123");
        if (child == "playbin-bigbuf")
            return childPlaybin(argc, argv, false, false, "pulsesink latency-time=100000 buffer-time=500000");
        std::fprintf(stderr, "cpu_bench: unknown case %s\n", child.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cpu_bench: %s\n", e.what());
        return 1;
    }
}
