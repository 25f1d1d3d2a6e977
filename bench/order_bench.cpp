// Sort list, Randomize list and the search window on a large playlist, in
// the real windows (offscreen). Each command is timed on its own, with the
// growth of the peak resident memory it causes; beside them, in the same run,
// std::sort of the same upper-cased keys, the sort order found by plain scans
// alone (the quicksort's literal steps) and the bare exchange loop.
// The sort is also timed on an organ pipe: the names rising, then falling
// again in a second folder. Plain scans take quadratic time there (about 2 s
// at 100,000), so --plain-pipe-size can time them on a shorter pipe.
// The paths need not exist: none of these commands looks at the files.
//
//   order_bench [--reps=5] [--size=100000] [--plain-pipe-size=SIZE] [--pin=N]
#include "bench_app.h"
#include "bench_util.h"

#include "app/program.h"
#include "app/startup.h"
#include "platform/system/dispatch.h"
#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "platform/toolkit/qt_clock.h"
#include "platform/system/text.h"
#include "playlist/display.h"
#include "playlist/shuffle.h"
#include "playlist/sort.h"
#include "windows/frm_find_form.h"
#include "windows/frm_main.h"

#include <QApplication>
#include <malloc.h>
#include <random>

using namespace kelvro;

namespace {

struct Figure {
    std::vector<double> ms, peakMiB;
};

// Times one operation after the queued events are handled and, unless the
// operation follows another as keystrokes do, freed heap is returned first,
// so the peak growth is the operation's own.
template <class F>
void timeInto(Figure& f, F&& op, bool trim = true)
{
    bench::drainEvents();
    if (trim)
        ::malloc_trim(0);
    const bool reset = bench::resetPeakRss();
    const double base = bench::rssMiB();
    const long long t = bench::nowNs();
    op();
    f.ms.push_back(bench::msSince(t));
    f.peakMiB.push_back(reset ? bench::peakRssMiB() - base : -1);
}

void print(const char* what, const Figure& f, double against = 0)
{
    std::printf("  %-46s %8.1f ms (min %7.1f, max %7.1f)  peak +%6.1f MiB", what, bench::median(f.ms),
                bench::minOf(f.ms), bench::maxOf(f.ms), bench::median(f.peakMiB));
    if (against > 0)
        std::printf("  x%.2f", bench::median(f.ms) / against);
    std::printf("\n");
    std::fflush(stdout);
}

// The median of a/b taken round by round: steadier than a ratio of medians
// when the machine's speed drifts between rounds.
double pairedRatio(const Figure& a, const Figure& b)
{
    std::vector<double> r;
    for (std::size_t k = 0; k < a.ms.size() && k < b.ms.size(); ++k)
        r.push_back(a.ms[k] / b.ms[k]);
    return bench::median(r);
}

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error("check failed: " + what);
}

// Runs `during` while the search window would be modal, shown for real.
class ModalDialogs : public bench::BenchDialogs {
public:
    std::function<void(QDialog&)> during;
    void showModal(QDialog& window) override
    {
        if (during)
            during(window);
    }
};

std::vector<std::string> upperNames(const std::vector<std::string>& paths)
{
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const auto& p : paths)
        keys.push_back(upperKey(fileNamePartView(p)));
    return keys;
}

// 1, 2, ..., n/2 in one folder, then n - n/2, ..., 1 in another: every name
// twice, the middle key the greatest, the worst order for the middle pivot.
std::vector<std::string> organPipe(int n)
{
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(n));
    for (int k = 1; k <= n / 2; ++k)
        paths.push_back("/home/user/Music/Rising/" + bench::trackName(k));
    for (int k = n - n / 2; k >= 1; --k)
        paths.push_back("/home/user/Music/Falling/" + bench::trackName(k));
    return paths;
}

// The names in order and no path lost or doubled; ties may go either way.
bool sortedByName(std::vector<std::string> result, std::vector<std::string> input)
{
    for (std::size_t k = 1; k < result.size(); ++k)
        if (upperKey(fileNamePartView(result[k])) < upperKey(fileNamePartView(result[k - 1])))
            return false;
    std::sort(result.begin(), result.end());
    std::sort(input.begin(), input.end());
    return result == input;
}

// Times the sort order of `paths`' keys under `tuning`; returns the order.
std::vector<int> timeOrder(Figure& f, const std::vector<std::string>& paths, const SortTuning& tuning)
{
    const std::vector<std::string> keys = upperNames(paths);
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    std::vector<int> order;
    timeInto(f, [&] { order = horSortOrder(views, tuning); });
    check(order.size() == views.size(), "order");
    return order;
}

int run(int argc, char** argv)
{
    const int reps = std::max(1, std::atoi(bench::argValue(argc, argv, "reps", "5").c_str()));
    const int n = std::max(2, std::atoi(bench::argValue(argc, argv, "size", "100000").c_str()));
    const int plainPipe = std::max(
        2, std::atoi(bench::argValue(argc, argv, "plain-pipe-size", std::to_string(n)).c_str()));
    bench::readPinning(argc, argv);
    bench::pinTo(bench::pinnedCpu);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::printf("order and search commands, %d entries, main window offscreen, %s, %d runs each, medians\n", n,
                bench::pinningText().c_str(), reps);
    std::printf("load average before: %s\n", bench::loadavg().c_str());

    std::vector<std::string> sorted;
    for (int i = 1; i <= n; ++i)
        sorted.push_back("/home/user/Music/Various/" + bench::trackName(i));
    std::vector<std::string> shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));

    initMediaEngine();
    QApplication app(argc, argv);
    setUpApplication();
    QtClock clock;
    ModalDialogs dialogs;
    setErrorReporter([&dialogs](const std::string& text) { dialogs.errorBox(text); });
    Program program(Services{clock, dialogs, [] { return std::make_unique<GstMediaDevice>(); },
                             [] { return std::string("/nonexistent/kelvroplay"); }});
    program.createWindows();
    TFrmMain& main = *program.FrmMain;
    TFrmFindForm& find = *program.FrmFindForm;
    bench::drainEvents();
    auto fill = [&main](const std::vector<std::string>& paths) {
        main.LbxDirName.assign(paths);
        main.LbxFileName->setLines(numberedNames(paths).lines);
    };

    const std::vector<std::string> pipe = organPipe(n);
    const std::vector<std::string> shortPipe = plainPipe == n ? pipe : organPipe(plainPipe);
    SortTuning treeAtOnce;
    treeAtOnce.plainScanWork = 0;
    Figure stdSort, horSort, horPlain, horTree, sortRandom, sortSorted, sortWarm, exchanges, randomize;
    Figure pipeSort, pipeTree, pipeCommand, shortPipeSort, shortPipePlain;
    for (int r = 0; r < reps; ++r) {
        std::vector<std::string> keys = upperNames(shuffled);
        timeInto(stdSort, [&] { std::sort(keys.begin(), keys.end()); });
        // Taking turns to go first: in a fixed order the first one measured
        // came out some 10 % slower at 20,000 names.
        std::vector<int> fast, plain;
        if (r % 2 == 0)
            fast = timeOrder(horSort, shuffled, {});
        plain = timeOrder(horPlain, shuffled, SortTuning::plainScansOnly());
        if (r % 2 == 1)
            fast = timeOrder(horSort, shuffled, {});
        check(plain == fast, "plain scans, same order");
        check(timeOrder(horTree, shuffled, treeAtOnce) == fast, "the tree from the start, same order");

        const std::vector<int> pipeOrder = timeOrder(pipeSort, pipe, {});
        check(timeOrder(pipeTree, pipe, treeAtOnce) == pipeOrder, "organ pipe, the tree from the start");
        const std::vector<int> shortOrder = plainPipe == n ? pipeOrder : timeOrder(shortPipeSort, shortPipe, {});
        check(timeOrder(shortPipePlain, shortPipe, SortTuning::plainScansOnly()) == shortOrder,
              "organ pipe, plain scans, same order");
        fill(pipe);
        timeInto(pipeCommand, [&] { main.N14Click(); });
        check(sortedByName(main.LbxDirName.lines(), pipe), "Sort list orders the organ pipe");

        fill(shuffled);
        timeInto(sortRandom, [&] { main.N14Click(); });
        check(main.LbxDirName.lines() == sorted, "Sort list orders the random names");
        timeInto(sortSorted, [&] { main.N14Click(); });
        check(main.LbxDirName.lines() == sorted, "Sort list keeps a sorted list");
        // As a user would sort again: on the heap the last command left.
        fill(shuffled);
        timeInto(sortWarm, [&] { main.N14Click(); }, false);
        check(main.LbxDirName.lines() == sorted, "Sort list orders the random names again");

        std::vector<std::string> copy = sorted;
        timeInto(exchanges, [&] { shuffleByExchanges(copy, program.random, [](int) {}); });
        timeInto(randomize, [&] { main.N16Click(); });
        check(main.LbxDirName.count() == n && dialogs.errors.empty(), "Randomize list keeps every entry");
    }

    // The search: opening the window (lines upper-cased, the first paint),
    // then keystrokes while it is open.
    fill(sorted);
    Figure open, firstPaint, keyMost, keyNone, keyBack, keyMostTyped;
    std::size_t mostHits = 0;
    for (int r = 0; r < reps; ++r) {
        long long clickNs = 0;
        dialogs.during = [&](QDialog& window) {
            open.ms.push_back(bench::msSince(clickNs));
            open.peakMiB.push_back(bench::peakRssMiB() - bench::rssMiB());
            bench::PaintWatch watch("FrmFindForm");
            window.show();
            check(bench::runUntilPainted(watch), "the search window paints");
            firstPaint.ms.push_back(static_cast<double>(watch.firstPaintNs - clickNs) / 1e6);
            firstPaint.peakMiB.push_back(0);
            timeInto(keyMost, [&] { find.EdtFileName->setText("e"); });
            mostHits = static_cast<std::size_t>(find.LbxFileName->count());
            timeInto(keyNone, [&] { find.EdtFileName->setText("eqx"); }, false);
            check(find.LbxFileName->count() == 0, "no hits");
            timeInto(keyBack, [&] { find.EdtFileName->setText("eq"); }, false);
            timeInto(keyMostTyped, [&] { find.EdtFileName->setText("e"); }, false);
            window.hide();
        };
        bench::drainEvents();
        ::malloc_trim(0);
        clickNs = bench::nowNs();
        main.BtnFindClick();
    }

    std::printf("\nsorting (%d random distinct names)\n", n);
    const double base = bench::median(stdSort.ms);
    print("std::sort of the upper-cased keys", stdSort);
    print("HORSort order of the same keys", horSort, base);
    print("  ... by plain scans alone", horPlain, base);
    print("  ... by rank queries from the first pass", horTree, base);
    std::printf("  HORSort order against plain scans alone, round by round: x%.2f\n", pairedRatio(horSort, horPlain));
    print("Sort list, random order (whole command)", sortRandom, base);
    print("Sort list, already sorted", sortSorted, base);
    print("Sort list, random order, heap not trimmed", sortWarm, base);
    std::printf("\nsorting an organ pipe (%d entries, every name twice; x: against its HORSort order)\n", n);
    print("HORSort order", pipeSort);
    print("  ... by rank queries from the first pass", pipeTree);
    if (plainPipe == n) {
        print("  ... by plain scans alone", shortPipePlain, bench::median(pipeSort.ms));
    } else {
        std::printf("  at %d entries:\n", plainPipe);
        print("HORSort order", shortPipeSort);
        print("  ... by plain scans alone", shortPipePlain, bench::median(shortPipeSort.ms));
    }
    print("Sort list (whole command)", pipeCommand);
    std::printf("\nrandom order\n");
    print("n exchanges alone (no window)", exchanges);
    print("Randomize list (whole command, gauge drawn)", randomize);
    std::printf("\nsearch window\n");
    print("open: click to modal (lines upper-cased)", open);
    print("open: click to first paint", firstPaint);
    char most[64], typed[80];
    std::snprintf(most, sizeof most, "keystroke \"e\" (%zu hits), fresh heap", mostHits);
    std::snprintf(typed, sizeof typed, "keystroke \"e\" (%zu hits), as typed", mostHits);
    print(most, keyMost);
    print("keystroke \"eqx\" after \"e\" (no hits)", keyNone);
    print("keystroke \"eq\" after \"eqx\" (no hits)", keyBack);
    print(typed, keyMostTyped);
    std::printf("load average after: %s\n", bench::loadavg().c_str());
    setErrorReporter(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::runReporting("order_bench", run, argc, argv);
}
