// Start-up with 0, 10,000 and 100,000 entries in the autosave playlist: each
// run is a fresh process (offscreen, the program's real services), timed from
// just before its fork to the main window shown and painted by the event
// loop, beside the floor: a process that only reads the list and stat()s
// every line.
//
//   startup_bench [--reps=5] [--sizes=0,10000,100000] [--pin=N]
#include "bench_app.h"
#include "bench_util.h"

#include "app/program.h"
#include "app/startup.h"
#include "platform/system/dispatch.h"
#include "platform/system/files.h"
#include "platform/system/lookup.h"
#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "platform/toolkit/font_setup.h"
#include "platform/toolkit/qt_clock.h"
#include "playlist/display.h"
#include "playlist/playlist_file.h"
#include "windows/frm_about.h"
#include "windows/frm_control_playing.h"
#include "windows/frm_find_form.h"
#include "windows/frm_font_control.h"
#include "windows/frm_main.h"
#include "windows/frm_progress_sort.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>

using namespace kelvro;

namespace {

// The program's executable name is ten characters, so the autosave list is
// "<folder>/Npl".
std::string exeIn(const std::string& folder)
{
    return folder + "/kelvroplay";
}

// The folder decides which autosave list the program finds. The executable path is built once and
// owned by its lambda, and a media device is made only when the factory lambda is called.
Services realServices(QtClock& clock, QtDialogs& dialogs, const std::string& folder)
{
    return Services{clock, dialogs, [] { return std::make_unique<GstMediaDevice>(); },
                    [exe = exeIn(folder)] { return exe; }};
}

// As runProgram does, up to the first events of the message loop.
int childStartup(int argc, char** argv)
{
    // `t0` was read in the parent before the fork and arrives as text; the subtraction is valid
    // because both processes read the same system-wide clock.
    const long long t0 = std::atoll(bench::argValue(argc, argv, "t0").c_str());
    const std::string folder = bench::argValue(argc, argv, "dir");
    bench::Figures f;
    // Covers fork, exec and dynamic linking, all of it over before the first line here runs. Later
    // stamps count from the same `t0`, so they are cumulative.
    f["at_main_ms"] = bench::msSince(t0);

    startMediaEngine();
    f["at_engine_ms"] = bench::msSince(t0);
    QApplication app(argc, argv);
    startFontSetup();
    setUpApplication();
    f["at_qapp_ms"] = bench::msSince(t0);

    QtClock clock;
    QtDialogs dialogs;
    // Queued, so an error reported during start-up shows its box only once the event loop runs, in
    // the application's thread. The text is captured by value because the reporting call has
    // returned by then.
    setErrorReporter([&dialogs](const std::string& text) {
        QMetaObject::invokeMethod(qApp, [&dialogs, text] { dialogs.errorBox(text); }, Qt::QueuedConnection);
    });
    // Created before the windows so that the first paint of the main window cannot be missed.
    bench::PaintWatch watch("FrmMain");
    // The program is built between starting the font setup and waiting for it; the wait ends
    // before any window is created.
    Program program(realServices(clock, dialogs, folder));
    awaitFontSetup();
    program.createWindows();
    f["at_windows_ms"] = bench::msSince(t0);

    // Without a paint there is no valid time, so the run ends with status 1 and reports no
    // figures.
    if (!bench::runUntilPainted(watch))
        return 1;
    f["ms"] = bench::msSince(t0);
    // Uses the moment stamped by the watch, not the return of the loop; the parent prints the gap
    // up to `ms` as "loop done".
    f["at_paint_ms"] = static_cast<double>(watch.firstPaintNs - t0) / 1e6;
    f["peak_mib"] = bench::peakRssMiB();
    // Lets the parent verify that the list was restored in full.
    f["entries"] = program.FrmMain->LbxFileName->count();
    bench::report(f);
    // The reporter holds a reference to the local `dialogs`, so it is removed before that object
    // is destroyed.
    setErrorReporter(nullptr);
    return 0;
}

// The steps of the main window's start-up, each timed on its own: the window
// is created with no autosave list, then the list is restored by the calls
// TFrmMain::FormCreate makes (mirrored here; keep the two in step). The
// existence checks run beside the numbering, as there: "number" is the
// numbering with the checks running, "stat" the rest of their wait.
int childBreakdown(int argc, char** argv)
{
    const long long t0 = std::atoll(bench::argValue(argc, argv, "t0").c_str());
    const std::string folder = bench::argValue(argc, argv, "dir");
    // The program gets this folder for its executable and so restores nothing by itself; the list
    // restored by hand below comes from `folder`.
    const std::string emptyFolder = bench::argValue(argc, argv, "empty");
    const std::string npl = folder + "/Npl";
    bench::Figures f;
    long long t = bench::nowNs();
    // Closes one step and opens the next at the same instant, so the steps leave no gap between
    // them and their times add up. The names are keys that `parent` looks up.
    auto lap = [&](const char* name) {
        const long long n = bench::nowNs();
        f[std::string(name) + "_ms"] = static_cast<double>(n - t) / 1e6;
        f[std::string(name) + "_rss"] = bench::rssMiB();
        t = n;
    };
    // Set directly instead of through `lap`, so this step has no RSS figure.
    f["exec_ms"] = static_cast<double>(t - t0) / 1e6;

    initMediaEngine();
    lap("engine");
    QApplication app(argc, argv);
    setUpApplication();
    lap("qapp");
    // Started and awaited back to back, unlike in `childStartup`, so the whole cost falls into the
    // "fonts" step.
    startFontSetup();
    awaitFontSetup();
    lap("fonts");
    QtClock clock;
    QtDialogs dialogs;
    bench::PaintWatch watch("FrmMain");
    Program program(realServices(clock, dialogs, emptyFolder));
    // The windows are made one by one instead of through `createWindows`, which lets the main
    // window be timed apart from the others.
    program.FrmMain = std::make_unique<TFrmMain>(program);
    lap("mainwin");
    program.FrmFindForm = std::make_unique<TFrmFindForm>(program);
    program.FrmAbout = std::make_unique<TFrmAbout>(program);
    program.FrmControlPlaying = std::make_unique<TFrmControlPlaying>(program);
    program.FrmProgressSort = std::make_unique<TFrmProgressSort>(program);
    program.FrmFontControl = std::make_unique<TFrmFontControl>(program);
    lap("others");

    TFrmMain& m = *program.FrmMain;
    // Without a list, none of the steps from "read" to "extent" is recorded, and the parent leaves
    // them out of its line.
    if (isRegularFile(npl)) {
        m.LbxDirName.assign(readPlaylistFile(npl));
        lap("read");
        // Numbered while the existence checks run (TFrmMain::numberedExisting).
        ExistenceCheck check(m.LbxDirName.lines());
        NumberedLines numbered = numberedNames(m.LbxDirName.lines());
        lap("number");
        // Waits for whatever checks are still running. If they need 30 ms and the numbering took
        // 20 ms of that, about 10 ms is left for "stat".
        const std::vector<char> exists = check.flags();
        // A missing file shifts the number of every entry after it, so the names must then be
        // numbered again; with all files present the first numbering is used as it is.
        if (std::find(exists.begin(), exists.end(), 0) != exists.end()) {
            // Drops the first set before the second is built, so both are not held in memory
            // together.
            numbered = {};
            // The flags are indexed by original position, so they are applied to the list in one
            // pass, before renumbering.
            m.LbxDirName.keepIf([&exists](int i) { return exists[static_cast<std::size_t>(i)] != 0; });
            numbered = numberedNames(m.LbxDirName.lines());
        }
        // One past the last line, so 10000 entries give 10001. It has to be computed before the
        // lines are moved into the list box below.
        m.fields.LineNumber = static_cast<int>(numbered.lines.size()) + 1;
        program.MaxLineLength = numbered.longest;
        lap("stat");
        m.LbxFileName->setLines(std::move(numbered.lines));
        lap("fill");
        // An empty result means the longest line brings no wider extent, and the list box keeps
        // the one it has.
        if (auto e = extentIfWider(m.LbxFileName->fontSize(), program.MaxLineLength, m.LbxFileName->width()))
            m.LbxFileName->setHorizontalExtent(*e);
        lap("extent");
    }
    if (!bench::runUntilPainted(watch))
        return 1;
    // Everything from the last step up to the painted window.
    lap("events");
    f["ms"] = bench::msSince(t0);
    f["peak_mib"] = bench::peakRssMiB();
    f["entries"] = m.LbxFileName->count();
    bench::report(f);
    return 0;
}


struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double med() const { return bench::median(values); }
};

// Launches all measured processes and measures nothing in itself. The main table is printed as
// each size finishes, while stage and variant lines are collected and printed at the end so they
// don't break it up.
int parent(int argc, char** argv)
{
    const int reps = std::max(1, std::atoi(bench::argValue(argc, argv, "reps", "5").c_str()));
    const std::vector<int> sizes = bench::splitInts(bench::argValue(argc, argv, "sizes", "0,10000,100000"));
    bench::readPinning(argc, argv);
    const std::string self = bench::selfExe();
    // The floor program is expected in the same folder as this executable.
    const std::string floorExe = bench::folderOf(self) + "/bench_floor";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::printf("start-up: fresh process each run, QT_QPA_PLATFORM=offscreen, %s, %d runs each (median, "
                "min-max)\n",
                bench::pinningText().c_str(), reps);
    std::printf("%9s | %-24s %8s | %-22s %8s | %-20s %6s\n", "entries", "program ms", "peak MiB", "floor ms",
                "floor MiB", "time x (pairs)", "RSS x");
    std::vector<std::string> details;
    std::vector<std::string> variants;
    for (const int n : sizes) {
        bench::TempFolder tracks;
        bench::TempFolder empty;
        {
            // The inner block frees the path strings before any child is started; only the files
            // and the list on disk are needed from here on.
            const std::vector<std::string> paths = bench::makeTracks(tracks.path(), 1, n);
            // An empty playlist leaves no autosave file behind.
            if (n > 0)
                bench::writeText(tracks.path() + "/Npl", bench::nplText(paths, paths.size()));
        }
        const std::string npl = tracks.path() + "/Npl";
        // One unmeasured run of each fills the caches (engine registry, fonts,
        // the list's pages).
        bench::runChild(self, {"--child=startup", "--dir=" + tracks.path()});
        bench::runChild(floorExe, {npl});

        Series ms, mib, fms, fmib, ratio;
        std::map<std::string, Series> stage;
        double entries = 0, regular = 0;
        // Floor and program alternate within each run instead of being measured in two blocks,
        // which is what makes their ratio a pair.
        for (int r = 0; r < reps; ++r) {
            bench::Figures fl = bench::runChild(floorExe, {npl});
            fms.add(fl["ms"]);
            fmib.add(fl["peak_mib"]);
            regular = fl["regular"];
            bench::Figures p = bench::runChild(self, {"--child=startup", "--dir=" + tracks.path()});
            ms.add(p["ms"]);
            mib.add(p["peak_mib"]);
            // The machine's speed drifts over seconds; a run and the floor
            // just before it share the drift.
            ratio.add(p["ms"] / fl["ms"]);
            entries = p["entries"];
            for (const char* k : {"at_main_ms", "at_engine_ms", "at_qapp_ms", "at_windows_ms", "at_paint_ms"})
                stage[k].add(p[k]);
        }
        // Only warns. A program that restored fewer entries, or a floor that found fewer files,
        // did less work, so the times of this row are not comparable.
        if (static_cast<int>(entries) != n || static_cast<int>(regular) != n)
            std::fprintf(stderr, "warning: %d entries expected, program shows %.0f, floor found %.0f\n", n, entries,
                         regular);
        char a[64], b[64];
        // Median and range are joined into one text first so that the table can pad them as a
        // single column.
        std::snprintf(a, sizeof a, "%.1f (%.1f-%.1f)", ms.med(), bench::minOf(ms.values), bench::maxOf(ms.values));
        std::snprintf(b, sizeof b, "%.1f (%.1f-%.1f)", fms.med(), bench::minOf(fms.values),
                      bench::maxOf(fms.values));
        char c[64];
        // The median of the pairs' ratios, not the ratio of the medians. Floors 10, 20, 30 with
        // program times 50, 60, 120 give 5, 3, 4 and so 4.00, where the medians would give 60 / 20
        // = 3.
        std::snprintf(c, sizeof c, "%.2f (%.2f-%.2f)", ratio.med(), bench::minOf(ratio.values),
                      bench::maxOf(ratio.values));
        std::printf("%9d | %-24s %8.1f | %-22s %8.1f | %-20s %6.2f\n", n, a, mib.med(), b, fmib.med(), c,
                    mib.med() / fmib.med());
        std::fflush(stdout);

        char line[512];
        // The stamps are cumulative, so each stage is the difference of two neighbouring medians:
        // main at 20 ms and engine at 35 ms give 15 ms for the engine.
        std::snprintf(line, sizeof line,
                      "%9d | exec+link %.1f, engine init %.1f, QApplication %.1f, windows+restore %.1f, "
                      "first paint %.1f, loop done %.1f",
                      n, stage["at_main_ms"].med(), stage["at_engine_ms"].med() - stage["at_main_ms"].med(),
                      stage["at_qapp_ms"].med() - stage["at_engine_ms"].med(),
                      stage["at_windows_ms"].med() - stage["at_qapp_ms"].med(),
                      stage["at_paint_ms"].med() - stage["at_windows_ms"].med(),
                      ms.med() - stage["at_paint_ms"].med());
        details.emplace_back(line);

        // What a loader could save on the floor's own work.
        if (n > 0) {
            for (const char* way : {"dirfd", "threads2"}) {
                Series w;
                // Two threads need both cores.
                const int pin = bench::pinnedCpu;
                const bool both = std::string(way) == "threads2";
                // -1 turns pinning off for the children started in this loop. The saved value is
                // put back afterwards, or the breakdown runs and later sizes would run unpinned
                // too.
                if (both)
                    bench::pinnedCpu = -1;
                for (int r = 0; r < reps; ++r)
                    w.add(bench::runChild(floorExe, {npl, std::string("--way=") + way})["ms"]);
                bench::pinnedCpu = pin;
                char v[192];
                std::snprintf(v, sizeof v, "%9d | floor variant %-8s %.1f ms (x%.2f of the plain floor)%s", n, way,
                              w.med(), w.med() / fms.med(), both ? ", not pinned" : "");
                variants.emplace_back(v);
            }
        }

        // The main window's own steps, timed one by one in a separate run.
        std::map<std::string, Series> bd;
        for (int r = 0; r < reps; ++r) {
            bench::Figures p = bench::runChild(
                self, {"--child=breakdown", "--dir=" + tracks.path(), "--empty=" + empty.path()});
            // Collects whatever keys the child reports, including the totals `ms` and `peak_mib`
            // used for the tail.
            for (const auto& [k, v] : p)
                bd[k].add(v);
        }
        std::string s = "          breakdown (ms; RSS MiB after):";
        // These names must match the `lap` names in `childBreakdown`; a step missing here is
        // measured but not printed.
        for (const char* k : {"exec", "engine", "qapp", "fonts", "mainwin", "others", "read", "number", "stat", "fill",
                              "extent", "events"}) {
            const std::string key = std::string(k) + "_ms";
            // Tested with `count` because `bd[key]` would insert an empty series for a step that
            // never ran, as "read" with 0 entries.
            if (!bd.count(key))
                continue;
            char part[96];
            const std::string rss = std::string(k) + "_rss";
            if (bd.count(rss))
                std::snprintf(part, sizeof part, " %s %.1f [%.1f]", k, bd[key].med(), bd[rss].med());
            else
                std::snprintf(part, sizeof part, " %s %.1f", k, bd[key].med());
            s += part;
        }
        char tail[96];
        // The total runs from the fork to the end of the "events" step.
        std::snprintf(tail, sizeof tail, "; total %.1f, peak %.1f MiB", bd["ms"].med(), bd["peak_mib"].med());
        details.push_back(s + tail);
    }
    std::printf("\nfloor variants (same work, cheaper system calls):\n");
    for (const auto& v : variants)
        std::printf("%s\n", v.c_str());
    std::printf("\nstages of the program runs (medians, ms from fork):\n");
    for (const auto& d : details)
        std::printf("%s\n", d.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // One executable plays three roles: without `--child` it is the parent, which starts itself
    // again with the mode of the child it needs.
    const std::string child = bench::argValue(argc, argv, "child");
    try {
        if (child == "startup")
            return childStartup(argc, argv);
        if (child == "breakdown")
            return childBreakdown(argc, argv);
        if (!child.empty()) {
            std::fprintf(stderr, "startup_bench: unknown mode %s\n", child.c_str());
            // Status 2 marks an unknown mode, apart from the 1 returned when a run fails.
            return 2;
        }
        return parent(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
}
