// Sorting the playlist by file name and putting it into random order: the
// exact orders of the in-place quicksort and of the exchange rule, and the
// commands as the user runs them from the menu.
#include "platform/system/random.h"
#include "playlist/shuffle.h"
#include "playlist/sort.h"
#include "support/app_fixture.h"
#include "support/sanitizers.h"
#include "windows/frm_progress_sort.h"

#include <QAccessible>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <pthread.h>
#include <random>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;

namespace {

// The quicksort exactly as its steps read, recursion included: the oracle
// for the orders of equal keys.
void referenceSort(std::vector<std::string>& keys, std::vector<int>& order, int first, int last)
{
    // Expects first <= last: an empty range would still read a key for the pivot, which is why
    // referenceOrder leaves lists of fewer than two keys alone.
    int i = first, j = last;
    // The pivot is a copy, because the exchanges below can move the middle key while the scans
    // still compare against it. The middle is rounded down, so for two keys it is the first.
    const std::string pivot = keys[static_cast<std::size_t>((first + last) / 2)];
    do {
        // Neither scan checks the range. The pivot's own key stops both on the first pass, and
        // keys already exchanged stop them on later ones. Both comparisons are strict, so a key
        // equal to the pivot also stops the scan and gets exchanged.
        while (keys[static_cast<std::size_t>(i)] < pivot)
            ++i;
        while (pivot < keys[static_cast<std::size_t>(j)])
            --j;
        // Equality counts here: when i meets j, the key is exchanged with itself and both indexes
        // step past it, which ends the loop. Two equal keys come out reversed: i = 0 and j = 1 are
        // exchanged, leaving the order {1, 0}.
        if (i <= j) {
            std::swap(keys[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(j)]);
            std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    // Here j < i, and a key left between them equals the pivot and is already in place, so neither
    // call includes it.
    if (first < j)
        referenceSort(keys, order, first, j);
    if (i < last)
        referenceSort(keys, order, i, last);
}

// Returns, for each place in the sorted list, the index the key had in the input. The keys are
// taken by value because the sort moves them about. For {"B", "A", "A"} the first exchange swaps
// the ends, the middle key is exchanged with itself, and the result is {2, 1, 0}.
std::vector<int> referenceOrder(std::vector<std::string> keys)
{
    std::vector<int> order(keys.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    if (keys.size() > 1)
        referenceSort(keys, order, 0, static_cast<int>(keys.size()) - 1);
    return order;
}

std::vector<int> sortOrder(const std::vector<std::string>& keys, const SortTuning& tuning = {})
{
    // The views point into the caller's strings, and the vector of views lasts until the call has
    // returned its indexes.
    return horSortOrder(std::vector<std::string_view>(keys.begin(), keys.end()), tuning);
}

SortTuning tuning(std::int64_t plainScanWork, int shortRange, int probe)
{
    SortTuning t;
    t.plainScanWork = plainScanWork;
    t.shortRange = shortRange;
    t.probe = probe;
    return t;
}

// Every way of finding the exchanges: key by key throughout; the tree on
// every range from the first pass with no probing; a switch after a few
// passes with short plain ranges; the defaults.
struct NamedTuning {
    const char* name;
    SortTuning tuning;
};
const NamedTuning kTunings[] = {
    {"plain scans", SortTuning::plainScansOnly()},
    {"tree throughout", tuning(0, 1, 0)},
    {"switch part way", tuning(40, 4, 2)},
    {"defaults", SortTuning {}},
};

// Keys that order as the values do: short ones inside the eight bytes
// compared first, or long ones that differ only behind a shared start.
std::vector<std::string> keysFor(const std::vector<int>& values, bool longKeys)
{
    // Zero padding makes text order agree with number order: 7 and 12 become "00007" and "00012".
    // This holds for values from 0 up to 99999 in the short form; 100000 would get a sixth digit
    // and sort before "99999".
    std::vector<std::string> keys;
    keys.reserve(values.size());
    for (int v : values) {
        char key[40];
        std::snprintf(key, sizeof key, longKeys ? "SAME START OF NAME %06d.MP3" : "%05d", v);
        keys.push_back(key);
    }
    return keys;
}

void expectEveryTuningGivesTheReference(const std::vector<std::string>& keys, const std::string& what)
{
    // The reference is worked out once per list and each tuning is compared with it. A failed
    // ASSERT leaves just this function, so a caller that should stop as well has to ask
    // HasFatalFailure().
    const std::vector<int> expected = referenceOrder(keys);
    for (const NamedTuning& t : kTunings)
        ASSERT_EQ(sortOrder(keys, t.tuning), expected) << t.name << ", " << what;
}

// Runs f on a thread with a 64 KB stack (more under a sanitizer, whose frames
// are larger): a recursion as deep as the organ-pipe order below would
// overflow it.
template <class F>
void onSmallStack(F f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The stack size is fixed when the thread is created, so it must be in the attributes before
    // pthread_create.
    pthread_attr_setstacksize(&attr, 64 * 1024 * kelvro::test::kSanitizerStackFactor);
    pthread_t thread;
    // Having no captures, the lambda converts to the plain function pointer pthread_create takes;
    // f itself travels through the void pointer.
    auto run = [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
    };
    // The thread works on f in this stack frame, so the join has to come before the return. It
    // also makes results that f stores by reference ready for the caller to read.
    ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

Lines names(const Lines& paths)
{
    Lines out;
    // A path without a slash is kept whole: rfind gives npos, and npos + 1 wraps round to 0.
    for (const auto& p : paths)
        out.push_back(p.substr(p.rfind('/') + 1));
    return out;
}

}  // namespace

TEST(SortOrder, FileNamesIgnoringCaseInTheQuicksortsOrder)
{
    struct Case {
        Lines in, out;
    };
    // The order of ties is part of the contract: names that differ in case alone have equal keys,
    // and two such entries change places. A stable sort would fail the second and third cases. "_"
    // after the letters shows that keys are upper-cased, since its code lies above "Z" but below
    // "a".
    const Case cases[] = {
        {{"/m/b.mp3", "/m/A.mp3", "/m/a.mp3"}, {"/m/a.mp3", "/m/A.mp3", "/m/b.mp3"}},
        {{"/m/a.mp3", "/m/A.mp3"}, {"/m/A.mp3", "/m/a.mp3"}},
        {{"/m/A.mp3", "/m/a.mp3"}, {"/m/a.mp3", "/m/A.mp3"}},
        // Digits are characters, not numbers.
        {{"/m/song10.mp3", "/m/song9.mp3", "/m/Song1.mp3"}, {"/m/Song1.mp3", "/m/song10.mp3", "/m/song9.mp3"}},
        // Space, digits, letters, then "_"; a prefix first.
        {{"/m/_z.mp3", "/m/b.mp3", "/m/1.mp3", "/m/ a.mp3", "/m/ab.mp3", "/m/ab"},
         {"/m/ a.mp3", "/m/1.mp3", "/m/ab", "/m/ab.mp3", "/m/b.mp3", "/m/_z.mp3"}},
        // The file name alone decides; the paths follow their names.
        {{"/b/s.mp3", "/a/s.mp3", "/c/a.mp3"}, {"/c/a.mp3", "/a/s.mp3", "/b/s.mp3"}},
        // Cyrillic upper-cased, then compared as UTF-8 bytes: Ё (D0 81) before А (D0 90).
        {{"/m/яблоко.mp3", "/m/Банан.mp3", "/m/арбуз.mp3", "/m/ёлка.mp3"},
         {"/m/ёлка.mp3", "/m/арбуз.mp3", "/m/Банан.mp3", "/m/яблоко.mp3"}},
        {{"/m/a", "/m/b", "/m/c", "/m/d"}, {"/m/a", "/m/b", "/m/c", "/m/d"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortedByFileName(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(SortOrder, EqualKeysEndWhereTheRecursiveStepsLeaveThem)
{
    // The seed is fixed and the draws are reduced with %, so a failing round comes back with the
    // same keys on the next run.
    std::mt19937 gen(7);
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + static_cast<int>(gen() % 40);
        const int alphabet = 1 + static_cast<int>(gen() % 3);
        const int longest = round % 2 ? 1 : 13;  // single letters, or long keys sharing their starts
        std::vector<std::string> keys;
        for (int k = 0; k < n; ++k) {
            // With longest == 1 the remainder is 0 and the added 1 gives exactly one letter. With
            // 13 the length runs from 0 to 12, which covers empty keys and keys longer than the
            // eight bytes compared first.
            std::string key(static_cast<std::size_t>(gen() % longest + (longest == 1)), 'A');
            // About one character in sixteen is a zero byte, so a comparison that stopped there,
            // as C strings do, would give a different order.
            for (char& c : key)
                c = gen() % 16 == 0 ? '\0' : static_cast<char>('A' + gen() % alphabet);
            keys.push_back(key);
        }
        expectEveryTuningGivesTheReference(keys, testing::PrintToString(keys));
    }
}

TEST(SortOrder, EveryShapeOfInputGivesTheRecursiveStepsOrder)
{
    enum Shape { Ties, Distinct, OrganPipe, EqualRuns, Ascending, Descending, AllEqual, Sawtooth, ShapeCount };
    // Indexed by Shape, so the names must stay in the order of the enumerators.
    static const char* const shapeNames[] = {"ties",      "distinct",   "organ pipe", "equal runs",
                                             "ascending", "descending", "all equal",  "sawtooth"};
    std::mt19937 gen(16);
    for (int round = 0; round < 3000; ++round) {
        const auto shape = static_cast<Shape>(round % ShapeCount);
        // Mostly a few hundred, now and then a few thousand.
        const int n = round % 97 == 0 ? 2000 + static_cast<int>(gen() % 3000) : static_cast<int>(gen() % 400);
        std::vector<int> values(static_cast<std::size_t>(n));
        const int distinct = 1 + static_cast<int>(gen() % 8);
        int run = 0, runValue = 0;
        for (int k = 0; k < n; ++k) {
            int& v = values[static_cast<std::size_t>(k)];
            switch (shape) {
            case Ties: v = static_cast<int>(gen() % static_cast<unsigned>(distinct)); break;
            case Distinct: v = k; break;
            // Rises to the middle and falls again: n = 6 gives 0 1 2 2 1 0.
            case OrganPipe: v = k < n / 2 ? k : n - 1 - k; break;
            case EqualRuns:
                // run counts the keys still to come with the same value. It starts at 0, so the
                // first key draws a value; a drawn run of 2 then gives three equal keys, and
                // lengths range from 1 to 20.
                if (run-- == 0) {
                    run = static_cast<int>(gen() % 20);
                    runValue = static_cast<int>(gen() % 50);
                }
                v = runValue;
                break;
            // Each value fills a block of equal keys: with distinct = 3 the list starts 0 0 0 1 1
            // 1.
            case Ascending: v = k / distinct; break;
            case Descending: v = (n - k) / distinct; break;
            case AllEqual: v = 7; break;
            case Sawtooth: v = k % (distinct * 5 + 1); break;
            case ShapeCount: break;
            }
        }
        // Shuffling has to wait until the whole list is filled, so it stands after the loop.
        if (shape == Distinct)
            std::shuffle(values.begin(), values.end(), gen);
        const std::string what = std::string(shapeNames[shape]) + ", n = " + std::to_string(n);
        expectEveryTuningGivesTheReference(keysFor(values, round % 2 == 1), what);
        // Without this return, one broken tuning would go on to report a failure for round after
        // round.
        if (HasFatalFailure())
            return;
    }
}

TEST(SortOrder, EverySmallInputGivesTheRecursiveStepsOrder)
{
    // Every arrangement of up to 8 distinct keys, and every list of up to 8
    // keys drawn from three and of up to 10 drawn from two.
    for (int n = 0; n <= 8; ++n) {
        std::vector<int> values(static_cast<std::size_t>(n));
        // The ascending start matters: next_permutation returns false after the last arrangement
        // in order, so starting elsewhere would miss the earlier ones. For n = 0 the do loop still
        // checks the empty list once.
        for (int k = 0; k < n; ++k)
            values[static_cast<std::size_t>(k)] = k;
        do {
            expectEveryTuningGivesTheReference(keysFor(values, false), testing::PrintToString(values));
            if (HasFatalFailure())
                return;
        } while (std::next_permutation(values.begin(), values.end()));
    }
    for (const auto& [letters, longest] : {std::pair {3, 8}, std::pair {2, 10}}) {
        for (int n = 0; n <= longest; ++n) {
            // Becomes letters to the power of n, the number of different lists: 6561 for 8 keys
            // from three letters, 1024 for 10 from two.
            int lists = 1;
            for (int k = 0; k < n; ++k)
                lists *= letters;
            for (int code = 0; code < lists; ++code) {
                std::vector<int> values;
                // Reads code as a number in base letters, lowest digit first, so each code gives a
                // different list. With three letters and n = 3, code 5 becomes 2, 1, 0.
                for (int c = code, k = 0; k < n; ++k, c /= letters)
                    values.push_back(c % letters);
                expectEveryTuningGivesTheReference(keysFor(values, n % 2 == 1), testing::PrintToString(values));
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST(SortOrder, EqualNamesAndOrganPipesNeedNoDeepStack)
{
    std::vector<std::string> equal(100000, "SONG.MP3");
    std::vector<std::string> pipes;
    const int n = 12000;  // the recursion would go 6,000 calls deep
    // The middle key, 5999 at index 5999, is the largest, so the first partition splits off just
    // two keys, and the next ones do the same. That is what makes the plain recursion so deep.
    for (int k = 0; k < n; ++k) {
        char key[16];
        std::snprintf(key, sizeof key, "%06d", k < n / 2 ? k : n - 1 - k);
        pipes.push_back(key);
    }
    std::vector<int> equalOrder, pipeOrder, pipeTreeOrder;
    onSmallStack([&] {
        equalOrder = sortOrder(equal);
        pipeOrder = sortOrder(pipes);
        pipeTreeOrder = sortOrder(pipes, tuning(0, 1, 0));
    });
    // The references are computed here, outside onSmallStack, because referenceSort really
    // recurses and needs the ordinary stack for the pipes.
    EXPECT_EQ(equalOrder, referenceOrder(equal));
    const std::vector<int> pipeReference = referenceOrder(pipes);
    EXPECT_EQ(pipeOrder, pipeReference);
    EXPECT_EQ(pipeTreeOrder, pipeReference);
}

TEST(ShuffleOrder, KnownSeedGivesKnownOrder)
{
    Random random;
    random.seed(12345);
    Lines entries = {"a", "b", "c", "d", "e", "f"};
    std::vector<int> steps;
    shuffleByExchanges(entries, random, [&](int r) { steps.push_back(r); });
    // Depends on both the generator and the sequence of exchanges; a change to either shows here.
    // RandomizeFollowsTheSeedAndKeepsThePlayingEntry expects the same arrangement from the same
    // seed.
    EXPECT_EQ(entries, (Lines {"f", "a", "d", "b", "e", "c"}));
    EXPECT_EQ(steps, (std::vector<int> {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(random.state(), 1376306845u);  // exactly two draws per entry

    Lines one = {"x"};
    shuffleByExchanges(one, random, [](int) {});
    EXPECT_EQ(one, Lines {"x"});
}

// ---- The commands --------------------------------------------------------------

class OrderCommands : public AppFixture {
protected:
    // Opens the "PlayList" menu and clicks the item, as the user does.
    void clickMenu(MenuItem& item)
    {
        // The window has to be shown first, since the clicks below are aimed at positions on the
        // laid-out menu bar and menu.
        main().show();
        QMenuBar* bar = main().menuBar();
        QMenu* playlist = bar->findChild<QMenu*>("N7");
        ASSERT_TRUE(playlist);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(playlist->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return playlist->isVisible(); }, 2000));
        QTest::mouseClick(playlist, Qt::LeftButton, {}, playlist->actionGeometry(item.action()).center());
        // Waits for the menu to close, so that the caller's checks don't run with the popup still
        // open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !playlist->isVisible(); }, 2000));
    }
    void play(int line)
    {
        main().LbxFileName->setItemIndex(line);
        main().LbxFileNameDblClick();
        ASSERT_TRUE(dialogs.errors.empty());
    }
    TFrmProgressSort& progress() { return *program->FrmProgressSort; }
};

TEST_F(OrderCommands, SortKeepsThePlayingEntrySelectedAndPlaying)
{
    startWith({"b.mp3", "A.mp3", "a.mp3", "c.mp3"});
    play(0);  // b.mp3 moves from line 0 to line 2
    main().LbxFileName->setItemIndex(3);  // the caret stays on c.mp3
    // Taken after play(), so an equal count at the end means that sorting did not open the device
    // again.
    const int opens = device().opens;
    const std::string caption = main().caption();
    clickMenu(*main().N14);
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] A.mp3", "3 ] b.mp3", "4 ] c.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[2], paths[1], paths[0], paths[3]}));
    EXPECT_EQ(selectedLines(), std::vector<int> {2});
    EXPECT_EQ(main().fields.SavedIndex, 2);
    // One more than the four entries: the number the next added line would get.
    EXPECT_EQ(main().fields.LineNumber, 5);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_EQ(device().opens, opens);
    EXPECT_EQ(main().caption(), caption);
    EXPECT_TRUE(main().Timer1->enabled());
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(OrderCommands, SortWithoutADeviceFileSelectsTheCaretEntryAndWidensTheExtent)
{
    // 64 characters, and 68 with the "3 ] " in front, the length used for the extent below.
    const std::string longName = std::string(60, 'z') + ".mp3";
    startWith({"b.mp3", longName, "a.mp3"});
    // Selection and caret are put on different entries, so the result tells which of them the
    // command follows.
    main().LbxFileName->setSelected(2, true);
    main().LbxFileName->setItemIndex(0);  // b.mp3: the caret, not selected
    main().LbxFileName->setHorizontalExtent(0);
    main().N14->action()->trigger();
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3", "3 ] " + longName}));
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(main().LbxFileName->itemIndex(), 1);
    EXPECT_EQ(main().fields.SavedIndex, 1);
    // (10 - 2) x 68 characters > 401: the extent gets its + 5.
    EXPECT_EQ(main().LbxFileName->horizontalExtent(), 8 * 68 + 5);
}

TEST_F(OrderCommands, ADeviceFileNoLongerListedFallsBackToTheCaretEntry)
{
    startWith({"b.mp3", "A.mp3", "c.mp3", "a.mp3"});
    // Lies beyond the four lines, so the command must not use it as an index unchecked.
    main().fields.SavedIndex = 9;  // left by an earlier, longer playlist
    play(1);
    main().LbxFileName->clearSelection();
    main().LbxFileName->setSelected(1, true);
    main().BtnDelFileClick();  // the playing A.mp3 leaves the list
    main().LbxFileName->setItemIndex(1);  // c.mp3
    main().N14->action()->trigger();
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3", "3 ] c.mp3"}));
    EXPECT_EQ(selectedLines(), std::vector<int> {2});

    main().LbxFileName->setItemIndex(0);  // a.mp3
    main().N16->action()->trigger();
    // No seed is set in this test, so the new line of a.mp3 is looked up by its path instead of
    // being expected at a fixed place.
    const int a = static_cast<int>(std::find(main().LbxDirName.lines().begin(), main().LbxDirName.lines().end(),
                                             paths[3]) - main().LbxDirName.lines().begin());
    EXPECT_EQ(selectedLines(), std::vector<int> {a});
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(OrderCommands, EmptyPlaylistIsLeftAlone)
{
    startWith({});
    main().N14->action()->trigger();
    int shows = 0;
    // Counts show events, because a window that opened and closed again during the command would
    // look the same afterwards as one that never opened.
    struct ShowCounter : QObject {
        int& shows;
        explicit ShowCounter(int& s) : shows(s) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            shows += e->type() == QEvent::Show;
            return false;
        }
    } counter(shows);
    progress().installEventFilter(&counter);
    main().N16->action()->trigger();
    progress().removeEventFilter(&counter);
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(displayLines().empty());
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(OrderCommands, RandomizeFollowsTheSeedAndKeepsThePlayingEntry)
{
    startWith({"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"});
    play(3);
    main().LbxFileName->setItemIndex(0);
    // Seeded right before the command, as any earlier draw would shift the sequence and change the
    // order.
    program->random.seed(12345);
    clickMenu(*main().N16);
    EXPECT_EQ(names(main().LbxDirName.lines()), (Lines {"f.mp3", "a.mp3", "d.mp3", "b.mp3", "e.mp3", "c.mp3"}));
    EXPECT_EQ(displayLines(),
              (Lines {"1 ] f.mp3", "2 ] a.mp3", "3 ] d.mp3", "4 ] b.mp3", "5 ] e.mp3", "6 ] c.mp3"}));
    EXPECT_EQ(selectedLines(), std::vector<int> {2});  // d.mp3, still playing
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_EQ(main().fields.LineNumber, 7);
    EXPECT_FALSE(progress().isVisible());

    // Without a device file the caret entry is found again.
    main().BtnClearListClick();
    dialogs.expectFiles({paths[0], paths[1], paths[2]});
    main().BtnAddFileClick();
    main().LbxFileName->clearSelection();
    main().LbxFileName->setItemIndex(1);  // b.mp3
    program->random.seed(6);
    main().N16->action()->trigger();
    EXPECT_EQ(names(main().LbxDirName.lines()), (Lines {"a.mp3", "c.mp3", "b.mp3"}));
    EXPECT_EQ(selectedLines(), std::vector<int> {2});  // b.mp3, moved from line 1
}

TEST_F(OrderCommands, ProgressWindowDrawsEachPercentOnceWhileItWorks)
{
    std::vector<std::string> many;
    for (int i = 0; i < 201; ++i)
        many.push_back("t" + std::to_string(i) + ".mp3");
    startWith(many);
    TFrmProgressSort& w = progress();
    EXPECT_EQ(w.windowTitle(), "Sorting list");
    EXPECT_EQ(w.Label1->text(), "Sorting...");

    // Notes the texts at the moment of each paint event, which the final state of the widgets
    // cannot show. The filter returns false, so the widgets still paint themselves.
    struct PaintLog : QObject {
        Gauge* gauge;
        std::vector<std::string> shown;
        QString label;
        QLabel* labelWidget;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && o == gauge)
                shown.push_back(gauge->text().toStdString());
            if (e->type() == QEvent::Paint && o == labelWidget)
                label = labelWidget->text();
            return false;
        }
    } log;
    // The pointers have no initial value and eventFilter compares against them, so they are set
    // before the filters go in.
    log.gauge = w.Gauge1;
    log.labelWidget = w.Label1;
    w.Gauge1->installEventFilter(&log);
    w.Label1->installEventFilter(&log);
    main().N16->action()->trigger();
    w.Gauge1->removeEventFilter(&log);
    w.Label1->removeEventFilter(&log);

    // Max 200, steps 0 .. 200: the shown percentage changes every second step.
    std::vector<std::string> expected;
    // 101 texts for 201 steps: steps 0 and 1 both show 0%, 2 and 3 show 1%, and step 200 shows
    // 100%. A repaint on every step would put duplicates into the log.
    for (int p = 0; p <= 100; ++p)
        expected.push_back(std::to_string(p) + "%");
    EXPECT_EQ(log.shown, expected);
    EXPECT_EQ(log.label, "Перемешивание . . .");
    EXPECT_EQ(w.Label1->text(), "Перемешивание . . .");
    // The label's text was replaced at run time, so its width must have followed or the new text
    // would be cut off.
    EXPECT_GE(w.Label1->width(), w.Label1->sizeHint().width());
    EXPECT_EQ(w.Gauge1->maximum(), 200);
    EXPECT_EQ(w.Gauge1->progress(), 200);
    EXPECT_EQ(w.Gauge1->text(), "100%");
    EXPECT_FALSE(w.isVisible());
    QAccessibleInterface* gauge = QAccessible::queryAccessibleInterface(w.Gauge1);
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->role(), QAccessible::ProgressBar);
    EXPECT_EQ(gauge->text(QAccessible::Value), "100%");
}

TEST_F(OrderCommands, RandomizeOneEntryShowsZeroPercent)
{
    startWith({"only.mp3"});
    main().LbxFileName->clearSelection();
    main().N16->action()->trigger();
    EXPECT_EQ(displayLines(), Lines {"1 ] only.mp3"});
    EXPECT_EQ(selectedLines(), std::vector<int> {0});
    // The maximum is the number of entries less one, here 0, so the percentage has to be given
    // without dividing by it.
    EXPECT_EQ(progress().Gauge1->maximum(), 0);
    EXPECT_EQ(progress().Gauge1->text(), "0%");
}
