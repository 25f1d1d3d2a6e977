// The playlist commands on large lists, in the real main window (offscreen)
// with the file dialogs answered by the benchmark: Load list of an extended
// M3U, Delete from list of every second line, Add files, Save list. Each
// handler is timed on its own; the repaint that follows is timed apart.
// The floor beside them is read + stat() of every line of the M3U, in this
// same process.
//
//   playlist_bench [--reps=3] [--sizes=25000,50000,100000] [--per-line=2000,4000,8000,16000]
//                  [--pin=N]
#include "bench_app.h"
#include "bench_util.h"

#include "app/program.h"
#include "app/startup.h"
#include "platform/system/dispatch.h"
#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "platform/toolkit/qt_clock.h"
#include "playlist/playlist_file.h"
#include "windows/frm_main.h"

#include <QApplication>
#include <QItemSelection>
#include <malloc.h>

using namespace kelvro;

namespace {

// One timed operation as `measure` reports it. Times are in milliseconds; memory figures are
// differences from the resident size just before the operation.
struct Measure {
    double ms = 0;
    double eventsMs = 0;
    // Set to -1 when the kernel's peak counter could not be reset, because the old peak would then
    // hide the operation's own.
    double peakGrowthMiB = 0;
    double keptMiB = 0;  // still resident once freed memory went back
};

// Times `op` alone, then the events it leaves queued (the repaint). Freed
// heap goes back first so the peak growth is the operation's own.
template <class F>
Measure measure(F&& op)
{
    // The order of steps matters: events left by earlier work are drained and free heap returned
    // before the base is read, so neither is charged to `op`.
    Measure m;
    bench::drainEvents();
    ::malloc_trim(0);
    const bool reset = bench::resetPeakRss();
    const double base = bench::rssMiB();
    const long long t = bench::nowNs();
    op();
    // The clock stops before the memory figures are read, so reading them costs the handler
    // nothing.
    m.ms = bench::msSince(t);
    // Read before the events are drained; afterwards the peak could belong to the repaint.
    m.peakGrowthMiB = reset ? bench::peakRssMiB() - base : -1;
    const long long t2 = bench::nowNs();
    bench::drainEvents();
    m.eventsMs = bench::msSince(t2);
    ::malloc_trim(0);
    // Taken after the repaint as well, so it covers both. It can be negative when the operation
    // frees more than it keeps.
    m.keptMiB = bench::rssMiB() - base;
    return m;
}



// The same through the list's own one-line call, as a handler would.
void selectEverySecondPerLine(QtListBox& list, int limit)
{
    // Index 0 stays unselected and the odd indices below `limit` are taken: a limit of 2000
    // selects 1, 3, ... 1999, which is 1000 lines, the `k / 2` that the caller checks.
    for (int i = 1; i < limit; i += 2)
        list.setSelected(i, true);
}

// The repeated measures of one operation, one column per figure. Medians are taken column by
// column, so the time and the memory on a printed line may come from different runs.
struct Row {
    std::vector<double> ms, ev, mib, kept;
    void add(const Measure& m)
    {
        ms.push_back(m.ms);
        ev.push_back(m.eventsMs);
        mib.push_back(m.peakGrowthMiB);
        kept.push_back(m.keptMiB);
    }
};

using bench::check;

int run(int argc, char** argv)
{
    // `atoi` gives 0 for text that is no number; at least one run is forced so that every median
    // has a sample.
    const int reps = std::max(1, std::atoi(bench::argValue(argc, argv, "reps", "3").c_str()));
    std::vector<int> sizes = bench::splitInts(bench::argValue(argc, argv, "sizes", "25000,50000,100000"));
    const std::vector<int> perLine = bench::splitInts(bench::argValue(argc, argv, "per-line", "2000,4000,8000,16000"));
    // Ascending order is relied on three times: the last size is the largest, the growth table
    // compares neighbours, and the per-line part at the end reuses the M3U written for the last
    // size.
    std::sort(sizes.begin(), sizes.end());
    const int largest = sizes.back();
    // Each size adds a tenth of its own length, so a tenth of the largest is enough for all: with
    // 100000 there are 10000 files, of which size 25000 uses the first 2500.
    const int adds = largest / 10;
    bench::readPinning(argc, argv);
    bench::pinTo(bench::pinnedCpu);
    // Qt reads this variable when the application object is constructed, so it must be set before
    // `app` below. A value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::printf("playlist commands in the main window (offscreen), %s, %d runs each, medians\n",
                bench::pinningText().c_str(), reps);
    std::printf("load average before: %s\n", bench::loadavg().c_str());
    bench::TempFolder folder;
    ::mkdir((folder.path() + "/empty").c_str(), 0755);
    const long long tc = bench::nowNs();
    const std::vector<std::string> tracks = bench::makeTracks(folder.path(), 1, largest);
    // Numbering continues after the first set, so the files to add are distinct from those in the
    // M3U.
    const std::vector<std::string> added = bench::makeTracks(folder.path(), largest + 1, adds);
    std::printf("created %d + %d files in %.0f ms\n", largest, adds, bench::msSince(tc));

    // The executable path lies in the folder just made, so the program finds no autosave list
    // beside it and the window starts without restored entries.
    bench::InProcessProgram app(argc, argv, folder.path() + "/empty/kelvroplay");
    Program& program = app.program;
    bench::BenchDialogs& dialogs = app.dialogs;
    bench::drainEvents();
    TFrmMain& main = *program.FrmMain;
    QtListBox& list = *main.LbxFileName;

    std::printf("\n%8s %-34s | %9s %9s | %9s %9s | %s\n", "entries", "operation", "handler", "repaint",
                "peak +MiB", "kept +MiB", "x floor");
    // Medians by list size, then by name. The `line` lambda stores them under the printed label;
    // the short keys set after it are the ones the growth table reads, since labels containing
    // counts differ between sizes.
    std::map<int, std::map<std::string, double>> scale;
    for (const int n : sizes) {
        const int addCount = n / 10;
        const std::string m3u = folder.path() + "/list.m3u";
        // The same file is rewritten for each size with the first `n` tracks.
        bench::writeText(m3u, bench::m3uText(tracks, static_cast<std::size_t>(n)));
        const std::string saved = folder.path() + "/saved.kv";
        const std::vector<std::string> toAdd(added.begin(), added.begin() + addCount);

        Row floorLoad, floorPaths, floorSave, load, selBatch, del, add, save;
        std::size_t floorLines = 0, floorRegular = 0, capacity = 0;
        // Each run is a full cycle whose steps depend on the one before. With n = 25000: load
        // 25000, select and delete 12500, add 2500, save the remaining 15000. The next load brings
        // the count back to `n`.
        for (int r = 0; r < reps; ++r) {
            floorLoad.add(measure([&] {
                const bench::FloorResult f = bench::readAndStat(m3u);
                floorLines = f.lines;
                floorRegular = f.regular;
            }));
            // A floor that missed files would do less work than the load it is compared with.
            check(floorRegular == static_cast<std::size_t>(n), "floor finds every file");
            floorPaths.add(measure([&] { bench::readAndStat(m3u, true); }));

            // The answer has to be in place before the handler runs, because the handler opens the
            // dialog itself.
            dialogs.nextFiles = {m3u};
            load.add(measure([&] { main.BtnLoadListClick(); }));
            check(list.count() == n, "Load list shows every entry");
            // Read straight after loading, before Delete and Add change the list.
            capacity = main.LbxDirName.lines().capacity();

            // Load list selects its caret line; start from nothing selected.
            list.clearSelection();
            selBatch.add(measure([&] { bench::selectEverySecond(list, n); }));
            check(list.selCount() == n / 2, "every second line selected");
            del.add(measure([&] { main.BtnDelFileClick(); }));
            // `n - n / 2` also holds for odd sizes: of 5 lines, 2 are deleted (indices 1 and 3)
            // and 3 stay.
            check(list.count() == n - n / 2, "Delete keeps every other line");

            dialogs.nextFiles = toAdd;
            add.add(measure([&] { main.BtnAddFileClick(); }));
            check(list.count() == n - n / 2 + addCount, "Add appends every file");

            dialogs.nextFiles = {saved};
            save.add(measure([&] { main.BtnSaveListClick(); }));
            // The floor of saving: the same bytes, written as safely (fsync,
            // rename over the old file).
            floorSave.add(measure([&] {
                // Formatting the text is inside the timed part, so this floor includes it as well
                // as the disk work.
                const std::string bytes = formatPlaylist(main.LbxDirName.lines());
                const std::string tmp = saved + ".floor";
                // The floor uses its own names, `.floor` renamed to `.copy`, so the file written
                // by the handler is left untouched for the check that follows.
                const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                [[maybe_unused]] ssize_t w = ::write(fd, bytes.data(), bytes.size());
                ::fsync(fd);
                ::close(fd);
                ::rename(tmp.c_str(), (saved + ".copy").c_str());
            }));
            // Reads the file back outside any measurement, so the check adds nothing to the save
            // time.
            check(readPlaylistFile(saved).size() == static_cast<std::size_t>(list.count()), "Save writes every line");
            check(dialogs.errors.empty(), "no error box");
        }
        const double fl = bench::median(floorLoad.ms);
        const double fs = bench::median(floorSave.ms);
        // Prints one table row and records its median time. A `floorMs` of 0 means there is no
        // floor to compare with and leaves the last column blank.
        auto line = [&](const char* what, const Row& row, double floorMs) {
            char ratio[32] = "";
            if (floorMs > 0)
                std::snprintf(ratio, sizeof ratio, "%.2f", bench::median(row.ms) / floorMs);
            std::printf("%8d %-34s | %6.1f ms %6.1f ms | %9.1f %9.1f | %s\n", n, what, bench::median(row.ms),
                        bench::median(row.ev), bench::median(row.mib), bench::median(row.kept), ratio);
            scale[n][what] = bench::median(row.ms);
        };
        char floorName[96], loadName[64], addName[64], saveName[64];
        std::snprintf(floorName, sizeof floorName, "floor: read+stat M3U (%zu lines)", floorLines);
        std::snprintf(loadName, sizeof loadName, "Load list (M3U, %d files)", n);
        std::snprintf(addName, sizeof addName, "Add files (%d)", addCount);
        std::snprintf(saveName, sizeof saveName, "Save list (%d)", n - n / 2 + addCount);
        line(floorName, floorLoad, 0);
        line("floor: read+stat path lines only", floorPaths, 0);
        line(loadName, load, fl);
        line("select every 2nd line (one change)", selBatch, 0);
        line("Delete from list (every 2nd line)", del, 0);
        line(addName, add, 0);
        line(saveName, save, fs);
        line("floor: write+fsync+rename same", floorSave, 0);
        // Counts only the string objects in the unused slots. With 32-byte strings, 100000 entries
        // in room for 131072 leave 31072 slots, about 0.9 MiB.
        std::printf("%8d after Load list the path list holds %d entries in room for %zu (%.1f MiB of unused "
                    "slots)\n",
                    n, n, capacity,
                    static_cast<double>((capacity - static_cast<std::size_t>(n)) * sizeof(std::string)) / 1048576.0);
        std::fflush(stdout);
        scale[n]["floor"] = fl;
        scale[n]["load/path floor"] = bench::median(load.ms) / bench::median(floorPaths.ms);
        scale[n]["load"] = bench::median(load.ms);
        scale[n]["delete"] = bench::median(del.ms);
        scale[n]["add"] = bench::median(add.ms);
        scale[n]["save"] = bench::median(save.ms);
        scale[n]["select"] = bench::median(selBatch.ms);
    }

    std::printf("\nLoad list against the tighter floor (stat of the path lines only):");
    for (const int n : sizes)
        std::printf("  %d: x%.2f", n, scale[n]["load/path floor"]);
    std::printf("\n");
    if (sizes.size() > 1) {
        std::printf("\ngrowth with the list (time at n / time at the previous n; linear ~ the size ratio):\n");
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            const int a = sizes[i - 1], b = sizes[i];
            // For 25000 -> 50000 the size ratio is x2.0: a step going from 10 ms to 20 ms shows
            // x2.00 and is linear, while 40 ms would show x4.00 and be quadratic.
            std::printf("%6d -> %6d (x%.1f):", a, b, static_cast<double>(b) / a);
            for (const char* k : {"floor", "load", "select", "delete", "add", "save"})
                std::printf("  %s x%.2f", k, scale[b][k] / scale[a][k]);
            std::printf("\n");
        }
    }

    // Selecting line by line, through the list's setSelected, on the largest
    // list: each call is one selection change.
    if (!perLine.empty()) {
        // The last cycle left the list shortened by Delete, so the M3U is loaded again to get the
        // full largest size.
        dialogs.nextFiles = {folder.path() + "/list.m3u"};
        main.BtnLoadListClick();
        std::printf("\nselecting every 2nd line one call at a time (list of %d):\n", list.count());
        double prevMs = 0;
        int prevK = 0;
        // Stops at the first count beyond the list, so values after it are not tried even if
        // smaller; `--per-line` is best given in ascending order.
        for (const int k : perLine) {
            if (k > list.count())
                break;
            // Done outside `measure`, so deselecting the previous round is not timed; the count
            // check below also needs an empty start.
            list.clearSelection();
            bench::drainEvents();
            const Measure m = measure([&] { selectEverySecondPerLine(list, k); });
            check(list.selCount() == k / 2, "per-line selection");
            // Only half of `k` is selected, so the cost is divided by `k / 2`: 12 ms for k = 8000
            // is 3.0 us for each of 4000 lines.
            std::printf("  %6d lines selected: %9.1f ms (%.1f us a line)", k / 2, m.ms, m.ms * 1000 / (k / 2));
            // The first round has no predecessor, marked by `prevK` being 0. With a constant cost
            // per call the two ratios agree; a larger time growth means each call gets dearer as
            // the selection grows.
            if (prevK)
                std::printf("  growth x%.2f for x%.1f lines", m.ms / prevMs, static_cast<double>(k) / prevK);
            std::printf("\n");
            std::fflush(stdout);
            prevMs = m.ms;
            prevK = k;
        }
        list.clearSelection();
    }
    std::printf("load average after: %s\n", bench::loadavg().c_str());
    setErrorReporter(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::runReporting("playlist_bench", run, argc, argv);
}
