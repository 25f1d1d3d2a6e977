// Start-up with the desktop links in place (one-copy lock, media keys on a
// private session bus), empty playlist: fresh processes timed from just
// before their fork to the main window painted by the event loop, with a warm
// and with an empty engine cache folder, and the RSS then; beside a bare Qt
// Widgets window (a QMainWindow with a menu and a list) measured in the same
// run. Then the time a second start takes to hand two files over to a
// running copy and exit.
//
//   desktop_bench [--reps=7] [--pin=N]     (QT_QPA_PLATFORM as set, else offscreen)
#include "bench_app.h"
#include "bench_util.h"

#include "app/command_line.h"
#include "app/desktop.h"
#include "app/program.h"
#include "app/startup.h"
#include "platform/system/dispatch.h"
#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "platform/toolkit/font_setup.h"
#include "platform/toolkit/qt_clock.h"
#include "platform/system/single_instance.h"
#include "windows/frm_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace kelvro;

namespace {

long long startOf(int argc, char** argv)
{
    return std::atoll(bench::argValue(argc, argv, "t0").c_str());
}

// As runProgram does, up to the first paint; --serve keeps running after it
// (reporting first) until killed.
int childProgram(int argc, char** argv, bool serve)
{
    const long long t0 = startOf(argc, argv);
    const std::string folder = bench::argValue(argc, argv, "dir");
    const std::string exe = folder + "/kelvroplay";
    std::optional<InstanceLock> lock = claimInstance(folder + "/Npl");
    if (!lock)
        return 3;
    startMediaEngine();
    bench::Figures f;
    f["at_main_ms"] = bench::msSince(t0);
    QApplication app(argc, argv);
    startFontSetup();
    setUpApplication();
    f["at_qapp_ms"] = bench::msSince(t0);
    QtClock clock;
    QtDialogs dialogs;
    bench::PaintWatch watch("FrmMain");
    Program program(Services{clock, dialogs, [] { return std::make_unique<GstMediaDevice>(); },
                             [exe] { return exe; }});
    awaitFontSetup();
    program.createWindows();
    f["at_windows_ms"] = bench::msSince(t0);
    DesktopLinks links(program, std::move(*lock));
    f["at_links_ms"] = bench::msSince(t0);
    if (!bench::runUntilPainted(watch))
        return 1;
    f["ms"] = bench::msSince(t0);
    // The media keys join the bus right after the first paint; the name's
    // answer comes later, without holding the window.
    auto named = [&links] { return links.mediaKeys() && !links.mediaKeys()->busName().isEmpty(); };
    QElapsedTimer waited;
    waited.start();
    while (!named() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    f["media_keys"] = named() ? 1 : 0;
    f["rss_mib"] = bench::rssMiB();
    // The engine went on loading meanwhile; this is when it was ready.
    initMediaEngine();
    f["engine_ready_ms"] = bench::msSince(t0);
    bench::report(f);
    ::close(bench::kResultFd);
    if (serve)
        QApplication::exec();  // until the benchmark kills it
    return 0;
}

int childBare(int argc, char** argv)
{
    const long long t0 = startOf(argc, argv);
    QApplication app(argc, argv);
    QMainWindow window;
    window.setObjectName("Bare");
    window.menuBar()->addMenu("File")->addAction("Quit");
    window.setCentralWidget(new QListWidget);
    bench::PaintWatch watch("Bare");
    window.show();
    if (!bench::runUntilPainted(watch))
        return 1;
    bench::report({{"ms", bench::msSince(t0)}, {"rss_mib", bench::rssMiB()}});
    return 0;
}

// A later start: everything before QApplication in runProgram.
int childSecond(int argc, char** argv)
{
    const long long t0 = startOf(argc, argv);
    const double atMain = bench::msSince(t0);
    const std::string folder = bench::argValue(argc, argv, "dir");
    const char* files[] = {"kelvroplay", "/tmp/one.mp3", "/tmp/two.mp3"};
    const CommandLine line = parseCommandLine(3, const_cast<char**>(files));
    if (!displayAvailable(line, [](const char* name) { return std::getenv(name); }))
        return 1;
    const std::vector<std::string>& given = line.files;
    if (claimInstance(folder + "/Npl"))
        return 3;  // nobody runs: nothing to measure
    if (handOverToRunningCopy(folder + "/Npl", given) != HandOver::Done)
        return 1;
    bench::report({{"ms", bench::msSince(t0)}, {"at_main_ms", atMain}});
    return 0;
}

// Starts a copy that keeps running; returns its pid once it has shown.
pid_t startServing(const std::string& self, const std::string& folder)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const std::string t0 = "--t0=" + std::to_string(bench::nowNs());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], bench::kResultFd);
        const std::string dir = "--dir=" + folder;
        ::execl(self.c_str(), self.c_str(), "--child=serve", dir.c_str(), t0.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[512];
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
    ::close(fds[0]);
    return pid;
}

struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double med() const { return bench::median(values); }
    std::string text() const
    {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%7.1f (%.1f-%.1f)", med(), bench::minOf(values), bench::maxOf(values));
        return buf;
    }
};

// A dbus-daemon for the run, so that the media keys register as on a desktop.
std::string startBus(pid_t& pid)
{
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile", "r");
    if (!out)
        return {};
    char address[512] = {0};
    char pidText[32] = {0};
    const bool ok = std::fgets(address, sizeof address, out) && std::fgets(pidText, sizeof pidText, out);
    ::pclose(out);
    if (!ok)
        return {};
    pid = static_cast<pid_t>(std::atoi(pidText));
    std::string a = address;
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r'))
        a.pop_back();
    return a;
}

int parent(int argc, char** argv)
{
    const int reps = std::max(1, std::atoi(bench::argValue(argc, argv, "reps", "7").c_str()));
    bench::readPinning(argc, argv);
    const std::string self = bench::selfExe();
    ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    bench::TempFolder runtime, warmCache, program;
    ::chmod(runtime.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    pid_t busPid = 0;
    const std::string bus = startBus(busPid);
    if (!bus.empty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    std::printf("desktop start-up: QT_QPA_PLATFORM=%s, %s, session bus %s, %d runs each (median, min-max), "
                "load %s\n",
                std::getenv("QT_QPA_PLATFORM"), bench::pinningText().c_str(), bus.empty() ? "none" : "private",
                reps, bench::loadavg().c_str());
    ::setenv("XDG_CACHE_HOME", warmCache.path().c_str(), 1);
    bench::runChild(self, {"--child=program", "--dir=" + program.path()});  // fills the warm cache
    bench::runChild(self, {"--child=bare"});

    Series bareMs, bareRss, warmMs, warmRss, warmEngine, coldMs, coldEngine, keys;
    std::map<std::string, Series> warmStages;
    for (int r = 0; r < reps; ++r) {
        bench::Figures b = bench::runChild(self, {"--child=bare"});
        bareMs.add(b["ms"]);
        bareRss.add(b["rss_mib"]);
        ::setenv("XDG_CACHE_HOME", warmCache.path().c_str(), 1);
        bench::Figures w = bench::runChild(self, {"--child=program", "--dir=" + program.path()});
        warmMs.add(w["ms"]);
        warmRss.add(w["rss_mib"]);
        warmEngine.add(w["engine_ready_ms"]);
        for (const char* k : {"at_main_ms", "at_qapp_ms", "at_windows_ms", "at_links_ms"})
            warmStages[k].add(w[k]);
        keys.add(w["media_keys"]);
        bench::TempFolder coldCache;
        ::setenv("XDG_CACHE_HOME", coldCache.path().c_str(), 1);
        bench::Figures c = bench::runChild(self, {"--child=program", "--dir=" + program.path()});
        coldMs.add(c["ms"]);
        coldEngine.add(c["engine_ready_ms"]);
    }
    ::setenv("XDG_CACHE_HOME", warmCache.path().c_str(), 1);

    std::printf("%-34s %-24s %s\n", "", "window shown, ms", "RSS MiB / engine ready ms");
    std::printf("%-34s %-24s %s\n", "bare Qt window (floor)", bareMs.text().c_str(), bareRss.text().c_str());
    std::printf("%-34s %-24s %s\n", "player, warm cache", warmMs.text().c_str(), warmRss.text().c_str());
    std::printf("%-34s %-24s engine ready %s\n", "", "", warmEngine.text().c_str());
    std::printf("%-34s %-24s engine ready %s\n", "player, empty cache", coldMs.text().c_str(),
                coldEngine.text().c_str());
    std::printf("warm start, ms from the fork: main() %.1f, QApplication %.1f, six windows %.1f, one-copy "
                "server %.1f, painted %.1f\n",
                warmStages["at_main_ms"].med(), warmStages["at_qapp_ms"].med(), warmStages["at_windows_ms"].med(),
                warmStages["at_links_ms"].med(), warmMs.med());
    std::printf("warm / bare %.2fx (aim 1.2x), empty cache / warm %.2fx (aim 1.3x), RSS over bare %+.1f MiB (aim "
                "+8), media keys registered in %d of %d runs\n",
                warmMs.med() / bareMs.med(), coldMs.med() / warmMs.med(), warmRss.med() - bareRss.med(),
                static_cast<int>(keys.med() * reps + 0.5), reps);

    const pid_t serving = startServing(self, program.path());
    Series second, secondAtMain;
    for (int r = 0; r < reps * 2; ++r) {
        bench::Figures f = bench::runChild(self, {"--child=second", "--dir=" + program.path()});
        second.add(f["ms"]);
        secondAtMain.add(f["at_main_ms"]);
    }
    ::kill(serving, SIGKILL);
    ::waitpid(serving, nullptr, 0);
    std::printf("second start handing 2 files over and exiting: %s ms (aim < 100), of which exec and "
                "loading the libraries up to main(): %s ms\n",
                second.text().c_str(), secondAtMain.text().c_str());
    if (busPid > 0)
        ::kill(busPid, SIGTERM);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string child = bench::argValue(argc, argv, "child");
    try {
        if (child == "program" || child == "serve")
            return childProgram(argc, argv, child == "serve");
        if (child == "bare")
            return childBare(argc, argv);
        if (child == "second")
            return childSecond(argc, argv);
        return parent(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "desktop_bench: %s\n", e.what());
        return 1;
    }
}
