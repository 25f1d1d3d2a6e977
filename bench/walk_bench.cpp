// A folder from outside the program, as a drop or a second start gives it:
// one folder of --files empty tracks (default 200,000; a tenth of them in
// subfolders of 1,000), added to the real main window (offscreen) while a
// 10 ms timer measures how late the window answers. Prints the walk's time
// (the time the window used to freeze for), the longest the event loop went
// without answering, during the walk and in all (the one-step add of the
// entries at the end included), and the memory the walk took.
//
//   walk_bench [--files=200000] [--reps=3] [--pin=N]
#include "bench_app.h"
#include "bench_util.h"

#include "playlist/outside_files.h"
#include "windows/frm_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <malloc.h>

using namespace kelvro;

namespace {

// A flat folder of most of the files, and subfolders of 1,000 for the rest,
// so both the sort of a big listing and the recursion count.
void makeLibrary(const std::string& root, int files)
{
    const int nested = files / 10;
    bench::makeTracks(root, 1, files - nested);
    for (int made = 0, sub = 0; made < nested; ++sub) {
        const std::string folder = root + "/sub" + std::to_string(sub);
        ::mkdir(folder.c_str(), 0755);
        const int count = std::min(1000, nested - made);
        bench::makeTracks(folder, files - nested + made + 1, count);
        made += count;
    }
}

struct Answer {
    double totalMs = 0;    // from AddFiles to the entries shown
    double longestMs = 0;      // the longest the event loop did not run
    double longestWalkMs = 0;  // the same while the walk was still on
    double ticks = 0;
};

// Adds the folder and runs the event loop until the add is done, a 10 ms
// timer noting the longest gap between two of its ticks.
Answer addWatched(TFrmMain& main, const std::string& folder)
{
    Answer a;
    QElapsedTimer gap;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double ms = static_cast<double>(gap.nsecsElapsed()) / 1e6;
        a.longestMs = std::max(a.longestMs, ms);
        if (main.addsPending())
            a.longestWalkMs = std::max(a.longestWalkMs, ms);
        gap.restart();
        ++a.ticks;
    });
    const long long t0 = bench::nowNs();
    gap.start();
    tick.start();
    main.AddFiles({folder});
    while (main.addsPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    a.longestMs = std::max(a.longestMs, static_cast<double>(gap.nsecsElapsed()) / 1e6);
    a.totalMs = bench::msSince(t0);
    return a;
}

// The same timer with nothing to do for as long: what the machine's load alone
// costs the event loop.
double idleLongest(double forMs)
{
    double longest = 0;
    QElapsedTimer gap, all;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    gap.start();
    all.start();
    tick.start();
    while (static_cast<double>(all.elapsed()) < forMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return longest;
}

int run(int argc, char** argv)
{
    const int files = std::atoi(bench::argValue(argc, argv, "files", "200000").c_str());
    const int reps = std::max(1, std::atoi(bench::argValue(argc, argv, "reps", "3").c_str()));
    bench::readPinning(argc, argv);
    bench::pinTo(bench::pinnedCpu);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::TempFolder folder;
    const std::string library = folder.path() + "/library";
    ::mkdir(library.c_str(), 0755);
    ::mkdir((folder.path() + "/empty").c_str(), 0755);
    const long long tc = bench::nowNs();
    makeLibrary(library, files);
    std::printf("created %d files in %.0f ms; %s\n", files, bench::msSince(tc), bench::pinningText().c_str());

    bench::InProcessProgram app(argc, argv, folder.path() + "/empty/kelvroplay");
    TFrmMain& main = *app.program.FrmMain;
    main.show();
    bench::drainEvents();

    std::vector<double> walk, total, longest, longestWalk, idle, peak;
    for (int r = 0; r < reps; ++r) {
        ::malloc_trim(0);
        bench::resetPeakRss();
        const double before = bench::rssMiB();
        const long long tw = bench::nowNs();
        const std::size_t found = filesToAdd({library}).size();
        walk.push_back(bench::msSince(tw));
        peak.push_back(bench::peakRssMiB() - before);
        bench::check(found == static_cast<std::size_t>(files), "the walk finds every file");

        main.BtnClearListClick();
        bench::drainEvents();
        const Answer a = addWatched(main, library);
        bench::check(main.LbxFileName->count() == files, "the add shows every file");
        total.push_back(a.totalMs);
        longest.push_back(a.longestMs);
        longestWalk.push_back(a.longestWalkMs);
        idle.push_back(idleLongest(a.totalMs));
    }
    std::printf("%d files: walk alone (the old freeze) %.0f ms, its peak memory +%.1f MiB\n", files,
                bench::median(walk), bench::median(peak));
    std::printf("%d files: add from outside %.0f ms in all; the window's longest answer %.1f ms (max %.1f ms), "
                "%.1f ms (max %.1f ms) while the walk ran; the rest is the one-step add of the entries\n",
                files, bench::median(total), bench::median(longest), bench::maxOf(longest),
                bench::median(longestWalk), bench::maxOf(longestWalk));
    std::printf("the same timer idle for as long: longest %.1f ms (max %.1f ms)\n", bench::median(idle),
                bench::maxOf(idle));
    std::printf("load average after: %s\n", bench::loadavg().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::runReporting("walk_bench", run, argc, argv);
}
