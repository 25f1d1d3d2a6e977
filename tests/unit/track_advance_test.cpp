// Moving on at the end of a track, on virtual time.
#include "support/app_fixture.h"
#include "windows/frm_control_playing.h"

#include <QAccessible>
#include <map>

using namespace kelvro;
using namespace kelvro::test;

class TrackAdvance : public AppFixture {
protected:
    // `count` tracks of 1 s named t0.mp3, t1.mp3, ...
    void startWith(int count, int lengthMs = 1000)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back("t" + std::to_string(i) + ".mp3");
        AppFixture::startWith(names, lengthMs);
    }
    void setOptions(bool repeat, bool shuffle)
    {
        main().ChkShuffle->setChecked(shuffle);
        if (!shuffle)
            main().ChkRepeat->setChecked(repeat);
    }
    void play(int line)
    {
        main().LbxFileName->clearSelection();
        main().LbxFileName->setSelected(line, true);
        main().LbxFileName->onDoubleClick();
    }
    int playing() { return device().isOpen() ? index(device().fileName()) : -1; }
    int index(const std::string& path)
    {
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (paths[i] == path)
                return static_cast<int>(i);
        return -2;
    }
};

TEST_F(TrackAdvance, TheFourRowsOfTheTable)
{
    struct Row {
        const char* name;
        bool repeat, shuffle;
        int caret;      // line the track starts from
        int expected;   // entry that plays next, -1 none
        int selected;   // selected (and caret) line afterwards
    };
    const Row rows[] = {
        {"in order", false, false, 1, 2, 2},
        {"repeat wraps at the last line", true, false, 3, 0, 0},
        {"end of list without repeat", false, false, 3, -1, 3},
    };
    startWith(4);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setOptions(r.repeat, r.shuffle);
        play(r.caret);
        clock.advance(1000);  // Timer1 finds the end at this tick
        EXPECT_TRUE(main().Timer3->enabled());
        EXPECT_FALSE(main().Timer1->enabled());
        clock.advance(50);
        EXPECT_FALSE(main().Timer3->enabled());
        EXPECT_EQ(playing(), r.expected);
        EXPECT_EQ(selectedLines(), std::vector<int> {r.selected});
        EXPECT_EQ(main().LbxFileName->itemIndex(), r.selected);
        EXPECT_EQ(program->FrmControlPlaying->Label1->text(), "0 % ");
        EXPECT_TRUE(main().Timer2->enabled());
        if (r.expected >= 0) {
            EXPECT_TRUE(main().Timer1->enabled());
            EXPECT_EQ(main().caption(), " >>> t" + std::to_string(r.expected) + ".mp3 <<< ");
            EXPECT_EQ(device().mode(), DeviceMode::Playing);
        } else {
            EXPECT_FALSE(main().Timer1->enabled());
            EXPECT_EQ(main().ProgressBar1->position(), 0);
            EXPECT_EQ(device().fileName(), paths[3]);  // still names the last file
            EXPECT_EQ(main().caption(), " >>> t3.mp3 <<< ");
        }
    }
}

TEST_F(TrackAdvance, ShuffleDrawsFromTheProgramGenerator)
{
    startWith(5);
    setOptions(true, true);
    play(0);
    program->random.seed(12345);
    Random expected;
    expected.seed(12345);
    for (int round = 0; round < 6; ++round) {
        clock.advance(1050);
        const int r = static_cast<int>(expected.draw(5));
        EXPECT_EQ(playing(), r) << "round " << round;
        EXPECT_EQ(selectedLines(), std::vector<int> {r});
        EXPECT_TRUE(main().Timer1->enabled());
    }
}

TEST_F(TrackAdvance, TheCaretTheUserMovedDecidesWhatComesNext)
{
    startWith(8);
    setOptions(false, false);
    play(1);
    clock.advance(400);
    main().LbxFileName->setItemIndex(5);  // a click on line 5 during playback
    clock.advance(650);
    EXPECT_EQ(playing(), 6);
    // The caret on the last line, no Repeat: playback ends there.
    main().LbxFileName->setItemIndex(7);
    clock.advance(1050);
    EXPECT_EQ(playing(), -1);
    EXPECT_EQ(selectedLines(), std::vector<int> {7});
}

TEST_F(TrackAdvance, RepeatWrapsOnceAndPlaysTheWholeListAgain)
{
    startWith(3);
    setOptions(true, false);
    play(2);
    clock.advance(1050);
    EXPECT_EQ(playing(), 0);  // not on to the second entry in the same advance
    EXPECT_TRUE(main().fields.WrappedToFirst);
    clock.advance(1050);
    EXPECT_EQ(playing(), 1);
    EXPECT_FALSE(main().fields.WrappedToFirst);
    clock.advance(1050);
    EXPECT_EQ(playing(), 2);
}

TEST_F(TrackAdvance, OneEntryRepeatsWithEitherOptionAndEndsWithNeither)
{
    struct Case {
        bool repeat, shuffle, again;
    };
    const Case cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    startWith(1);
    for (const Case& c : cases) {
        setOptions(c.repeat, c.shuffle);
        play(0);
        const int opens = device().opens;
        clock.advance(1050);
        EXPECT_EQ(device().opens, opens + (c.again ? 1 : 0));
        EXPECT_EQ(playing(), c.again ? 0 : -1);
        EXPECT_EQ(selectedLines(), std::vector<int> {0});
    }
}

TEST_F(TrackAdvance, AZeroLengthTrackIsReplacedAtTheNextTick)
{
    startWith(2, 0);
    setOptions(false, false);
    play(0);
    EXPECT_EQ(main().ProgressBar1->max(), 0);
    clock.advance(150);
    EXPECT_EQ(playing(), 1);
}

TEST_F(TrackAdvance, AFailedOpenIsReportedOnceAndStops)
{
    startWith(3);
    setOptions(true, false);
    play(0);
    device().addBroken(paths[1], "Stream contains no data.");
    clock.advance(1050);
    EXPECT_EQ(dialogs.errors, std::vector<std::string> {"Stream contains no data."});
    EXPECT_FALSE(main().Timer3->enabled());
    EXPECT_FALSE(main().Timer1->enabled());
    EXPECT_FALSE(device().isOpen());
    EXPECT_EQ(device().fileName(), paths[1]);
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(main().ProgressBar1->max(), 1000);
    clock.advance(5000);
    EXPECT_EQ(dialogs.errors.size(), 1u);
}

TEST_F(TrackAdvance, AClosedDeviceStartsNoAdvance)
{
    startWith(2);
    setOptions(false, false);
    play(1);
    clock.advance(1050);  // end of the list: closed, FileName still set
    ASSERT_FALSE(device().isOpen());
    ASSERT_FALSE(device().fileName().empty());
    // Something switches Timer1 on again (the return to standard mode does).
    main().ProgressBar1->setMax(0);
    main().Timer1->setEnabled(true);
    clock.advance(1000);
    EXPECT_FALSE(main().Timer3->enabled());
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(device().opens, 1);
}

TEST_F(TrackAdvance, AStartAfterTheEndStartsTheAdvanceAgain)
{
    startWith(2);
    setOptions(false, false);
    play(1);
    clock.advance(1050);
    play(0);
    clock.advance(1050);
    EXPECT_EQ(playing(), 1);
}

TEST_F(TrackAdvance, TheBarFollowsThePosition)
{
    startWith(2, 3000);
    play(0);
    clock.advance(1200);
    EXPECT_EQ(main().ProgressBar1->max(), 3000);
    EXPECT_EQ(main().ProgressBar1->position(), 1200);
}

struct RestCase {
    int length;
    double restedShare;  // at least this share of the ticks rest
};

class Timer1Rests : public TrackAdvance, public ::testing::WithParamInterface<RestCase> {};

// While a track plays, Timer1 skips ticks that would show the same fill: the
// fill it shows and the tick that finds the end stay where ticking on would
// have put them. First every tick runs, to see what each rest skipped; then
// the rests are honoured over one long wait.
TEST_P(Timer1Rests, OnlyThroughTicksThatShowNothingNewAndNeverPastTheEnd)
{
    const int kLength = GetParam().length;
    startWith(2, kLength);
    setOptions(false, false);
    const auto shownFill = [this] { return main().ProgressBar1->QProgressBar::value(); };

    clock.honourRest = false;
    play(0);
    int quiet = 0, quietTicks = 0, ticks = 0, endFoundAt = -1;
    std::map<int, int> fillAt;  // virtual time -> the fill shown
    while (endFoundAt < 0 && ticks < kLength / 100 + 20) {
        if (clock.rested(*main().Timer1))
            quiet = clock.restedTicks(*main().Timer1);
        ASSERT_GT(quiet, -1);
        const int before = shownFill();
        clock.advance(100);
        ++ticks;
        fillAt[ticks * 100] = shownFill();
        if (main().Timer3->enabled())
            endFoundAt = ticks * 100;
        if (quiet > 0) {
            ASSERT_EQ(shownFill(), before) << "a skipped tick would have moved the bar, at " << ticks * 100;
            ASSERT_LT(endFoundAt, 0) << "a skipped tick would have found the end";
            --quiet;
            ++quietTicks;
        }
    }
    ASSERT_EQ(endFoundAt, kLength);
    EXPECT_GT(quietTicks, ticks * GetParam().restedShare) << "Timer1 hardly rested";

    clock.honourRest = true;
    play(0);
    clock.advance(kLength / 2);
    EXPECT_EQ(shownFill(), fillAt[kLength / 2]);
    clock.advance(kLength / 2 - 100);
    EXPECT_EQ(shownFill(), fillAt[kLength - 100]);
    EXPECT_FALSE(main().Timer3->enabled());
    clock.advance(100);
    EXPECT_TRUE(main().Timer3->enabled()) << "the end was found late";
}

// A 4-minute track moves the bar a pixel about every 600 ms; a minute's track
// every 150 ms, where still about one tick in three shows nothing new.
INSTANTIATE_TEST_SUITE_P(TrackAdvance, Timer1Rests,
                         ::testing::Values(RestCase{245000, 2.0 / 3}, RestCase{60000, 0.25}),
                         [](const ::testing::TestParamInfo<RestCase>& info) {
                             return "Length" + std::to_string(info.param.length / 1000) + "s";
                         });

// Between the ticks Timer1 skips, a screen reader still reads where the track
// is, not where the bar last moved.
TEST_F(TrackAdvance, TheBarsAccessibleValueIsThePositionNowWhileTicksRest)
{
    startWith(1, 245000);
    play(0);
    clock.advance(12345);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(main().ProgressBar1);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->valueInterface(), nullptr);
    ASSERT_NE(main().ProgressBar1->position(), 12345) << "no tick was skipped";
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 12345);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 245000);
    EXPECT_EQ(bar->text(QAccessible::Value), "5%");
    EXPECT_EQ(bar->text(QAccessible::Name), "Progress");

    main().LbxFileNameMouseDown(Qt::RightButton);  // pause: the bar stands where the tick left it
    ASSERT_EQ(device().mode(), DeviceMode::Paused);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), main().ProgressBar1->position());
}
