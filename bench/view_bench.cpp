// The view modes and the font window on a large playlist, in the real main
// window (offscreen): entering and leaving enhanced mode, a resize in
// enhanced mode, a font size change and Apply of a colour. Each is timed from
// the call of its handler to the list repainted (the events it leaves queued
// handled), with the handler's own share beside it.
//
//   view_bench [--reps=5] [--entries=100000] [--pin=N]
#include "bench_app.h"
#include "bench_util.h"

#include "playlist/display.h"
#include "windows/frm_font_control.h"
#include "windows/frm_main.h"


using namespace kelvro;

namespace {

struct Times {
    std::vector<double> handler, total;
};

// Runs `op` and then the events it queued; the list has repainted by then.
template <class F>
void timeToRepaint(Times& t, F&& op)
{
    bench::drainEvents();
    const long long start = bench::nowNs();
    op();
    t.handler.push_back(bench::msSince(start));
    bench::drainEvents();
    t.total.push_back(bench::msSince(start));
}

int run(int argc, char** argv)
{
    const int reps = std::max(1, std::atoi(bench::argValue(argc, argv, "reps", "5").c_str()));
    const int entries = std::max(1, std::atoi(bench::argValue(argc, argv, "entries", "100000").c_str()));
    bench::readPinning(argc, argv);
    bench::pinTo(bench::pinnedCpu);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::printf("view modes and font size, %d entries, main window offscreen, %s, %d runs each\n", entries,
                bench::pinningText().c_str(), reps);
    std::printf("load average before: %s\n", bench::loadavg().c_str());

    bench::TempFolder folder;
    bench::InProcessProgram app(argc, argv, folder.path() + "/kelvroplay");
    Program& program = app.program;
    bench::BenchDialogs& dialogs = app.dialogs;
    TFrmMain& main = *program.FrmMain;
    TFrmFontControl& font = *program.FrmFontControl;
    QtListBox& list = *main.LbxFileName;

    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(entries));
    for (int i = 1; i <= entries; ++i)
        paths.push_back("/music/" + bench::trackName(i));
    list.setLines(numberedNames(paths).lines);
    list.setSelected(entries / 2, true);
    list.scrollTo(list.model()->index(entries / 2, 0));
    bench::drainEvents();
    const double filledRss = bench::rssMiB();
    const double filledPeak = bench::peakRssMiB();

    Times enter, leave, enterSelected, clearSelected, resize, fontUp, fontDown, apply;
    for (int r = 0; r < reps; ++r) {
        timeToRepaint(enter, [&] { main.BtnExtendedClick(); });
        bench::check(main.N11->enabled() && list.selCount() == 1, "enhanced mode, one line selected");
        timeToRepaint(resize, [&] { main.setOuterSize({700, 600}); });
        bench::check(list.width() == 692, "the list fills the resized window");
        timeToRepaint(leave, [&] { main.N11Click(); });
        bench::check(!main.N11->enabled() && list.width() == 401, "standard mode");

        bench::selectEverySecond(list, list.count());
        timeToRepaint(enterSelected, [&] { main.BtnExtendedClick(); });
        bench::check(list.selCount() == 1, "only the caret line selected");
        main.N11Click();
        bench::selectEverySecond(list, list.count());  // what the switch spends on dropping such a selection
        timeToRepaint(clearSelected, [&] { list.clearSelection(); });

        timeToRepaint(fontUp, [&] { font.FontSize->setValue(13); });
        bench::check(list.fontSize() == 13 && list.horizontalExtent() > 0, "size 13");
        timeToRepaint(fontDown, [&] { font.FontSize->setValue(10); });
        bench::check(list.fontSize() == 10, "size 10");
        dialogs.errors.clear();
        timeToRepaint(apply, [&] { font.Button2Click(); });
        bench::check(list.fontColor() == QColor(Qt::black), "black applied");
    }
    bench::check(dialogs.errors.empty(), "no error box");

    std::printf("\n%-44s | %12s | %12s | %s\n", "operation", "handler ms", "repainted ms", "min-max repainted");
    const std::pair<const char*, Times*> rows[] = {
        {"Enhanced mode (one line selected)", &enter},
        {"Enhanced mode (every second line selected)", &enterSelected},
        {"  of which: clearing that selection", &clearSelected},
        {"resize to 700 x 600 in enhanced mode", &resize},
        {"Standart mode", &leave},
        {"font size 10 -> 13", &fontUp},
        {"font size 13 -> 10", &fontDown},
        {"Apply colour", &apply},
    };
    for (const auto& [name, t] : rows)
        std::printf("%-44s | %12.1f | %12.1f | %.1f-%.1f\n", name, bench::median(t->handler),
                    bench::median(t->total), bench::minOf(t->total), bench::maxOf(t->total));
    std::printf("\nRSS with the list filled %.1f MiB (peak so far %.1f MiB); peak RSS at the end %.1f MiB\n",
                filledRss, filledPeak, bench::peakRssMiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::runReporting("view_bench", run, argc, argv);
}
