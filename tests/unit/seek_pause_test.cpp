// A release on the progress bar seeks; a right press on the playlist pauses
// and resumes. Both driven through Qt's own mouse events.
#include "support/app_fixture.h"
#include "windows/frm_control_playing.h"

#include <QTest>
#include <QWindow>

using namespace kelvro;
using namespace kelvro::test;

namespace {
const std::string kNoDevice = "No MCI device open.";
}

class SeekAndPause : public AppFixture {
protected:
    void SetUp() override
    {
        startWith({"t0.mp3", "t1.mp3", "t2.mp3", "t3.mp3"}, 245000);
        makeTrack("odd.mp3", 1005);
    }
    void play(int line, int ms)
    {
        main().LbxFileName->setItemIndex(line);
        main().LbxFileName->onDoubleClick();
        clock.advance(ms);
    }
    // Press on the bar, release at x (relative to the bar), through the main
    // window as the window system delivers them, so Qt's mouse grab applies.
    void releaseOnBar(int x, Qt::MouseButton button = Qt::LeftButton, int pressX = 100)
    {
        QWindow* window = main().windowHandle();
        ASSERT_NE(window, nullptr);
        QtProgressBar* bar = main().ProgressBar1;
        const QPoint press = bar->mapTo(&main(), QPoint(pressX, 17));
        const QPoint release = bar->mapTo(&main(), QPoint(x, 17));
        QTest::mousePress(window, button, {}, press);
        QTest::mouseRelease(window, button, {}, release);
    }
    QPoint lineCenter(int line)
    {
        QtListBox* list = main().LbxFileName;
        return list->visualRect(list->model()->index(line, 0)).center();
    }
    void rightPress(int line)
    {
        QTest::mousePress(main().LbxFileName->viewport(), Qt::RightButton, {}, lineCenter(line));
        QTest::mouseRelease(main().LbxFileName->viewport(), Qt::RightButton, {}, lineCenter(line));
    }
};

TEST_F(SeekAndPause, ReleasesOnAndBesideTheBar)
{
    ASSERT_EQ(main().ProgressBar1->width(), 399);
    struct Case {
        int x;
        int seekPercent;
        DeviceMode mode;
        int position;  // right after the release
    };
    const Case cases[] = {
        {0, 0, DeviceMode::Playing, 0},
        {200, 50, DeviceMode::Playing, 122500},      // 50.13 -> 50
        {398, 100, DeviceMode::Stopped, 245000},     // 99.75 -> 100: starts at the end
        {-10, 253, DeviceMode::Stopped, 1000},       // -2.51 -> -3, stored as 253: beyond the end, refused
        {500, 125, DeviceMode::Stopped, 1000},       // beyond the end, refused
        {1020, 0, DeviceMode::Playing, 0},           // 255.64 -> 256, stored as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        play(0, 1000);
        releaseOnBar(c.x);
        EXPECT_EQ(main().fields.SeekPercent, c.seekPercent);
        EXPECT_EQ(device().mode(), c.mode);
        EXPECT_EQ(device().position(), c.position);
        EXPECT_EQ(device().fileName(), paths[0]);
        EXPECT_TRUE(dialogs.errors.empty());
        // Only the end of the track moves on to the next entry.
        clock.advance(200);
        EXPECT_EQ(device().fileName(), paths[c.x == 398 ? 1 : 0]);
    }
}

TEST_F(SeekAndPause, StartRoundsHalvesToEvenAndEndsAPause)
{
    main().LbxDirName.add(path("odd.mp3"));
    main().LbxFileName->add("5 ] odd.mp3");
    play(4, 300);
    device().pause();
    releaseOnBar(40);  // 10.03 -> 10 %; 1005 x 10 / 100 = 100.5 -> 100
    EXPECT_EQ(main().fields.SeekPercent, 10);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_EQ(device().position(), 100);
}

TEST_F(SeekAndPause, OnlyTheLeftButtonHoldsTheMouse)
{
    play(0, 1000);
    releaseOnBar(200, Qt::RightButton);  // any button over the bar
    EXPECT_EQ(device().position(), 122500);
    releaseOnBar(1020, Qt::RightButton);  // released beside it: not the bar's
    EXPECT_EQ(main().fields.SeekPercent, 50);
    EXPECT_EQ(device().position(), 122500);
}

TEST_F(SeekAndPause, ReleaseWithNoFileOrAClosedDevice)
{
    releaseOnBar(200);  // nothing played yet
    EXPECT_EQ(device().mode(), DeviceMode::NotOpen);
    EXPECT_TRUE(dialogs.errors.empty());

    play(0, 1000);
    device().close();
    releaseOnBar(200);
    EXPECT_EQ(dialogs.errors, std::vector<std::string> {kNoDevice});
    EXPECT_FALSE(device().isOpen());
}

TEST_F(SeekAndPause, RightPressTogglesPauseAndLeavesSelectionAndCaret)
{
    play(0, 500);  // Timer1 has moved the bar off 0
    main().LbxFileName->clearSelection();
    main().LbxFileName->setSelected(1, true);
    ASSERT_EQ(main().LbxFileName->itemIndex(), 1);

    rightPress(3);
    EXPECT_EQ(device().mode(), DeviceMode::Paused);
    clock.advance(300);
    EXPECT_EQ(device().position(), 500);
    rightPress(2);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_FALSE(program->FrmControlPlaying->Paused);  // the panel's flag is its own

    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(main().LbxFileName->itemIndex(), 1);

    // Both presses of a right double-click count, as the window system
    // delivers them.
    int presses = 0;
    main().LbxFileName->onMouseDown = [this, &presses, down = main().LbxFileName->onMouseDown](Qt::MouseButton b) {
        ++presses;
        down(b);
    };
    const QPoint at = main().LbxFileName->viewport()->mapTo(&main(), lineCenter(0));
    QTest::mouseDClick(main().windowHandle(), Qt::RightButton, {}, at);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(main().LbxFileName->itemIndex(), 1);
    EXPECT_EQ(device().opens, 1);  // a right double-click starts nothing

    // The left button still selects and moves the caret.
    QTest::mouseClick(main().LbxFileName->viewport(), Qt::LeftButton, {}, lineCenter(3));
    EXPECT_EQ(selectedLines(), std::vector<int> {3});
    EXPECT_EQ(main().LbxFileName->itemIndex(), 3);
}

TEST_F(SeekAndPause, RightPressDoesNothingWithTheBarAtZeroOrAfterStop)
{
    rightPress(0);  // nothing played
    EXPECT_EQ(device().mode(), DeviceMode::NotOpen);

    play(0, 500);
    QTest::mouseClick(program->FrmControlPlaying->Button3, Qt::LeftButton);  // the panel's Stop
    rightPress(0);
    EXPECT_EQ(device().mode(), DeviceMode::Stopped);
    EXPECT_TRUE(dialogs.errors.empty());

    main().BtnClearList->click();  // the bar back at 0
    rightPress(0);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(SeekAndPause, RightPressOnAClosedDeviceReportsIt)
{
    play(0, 500);
    device().close();  // as after a failed open: the bar keeps its position
    rightPress(0);
    EXPECT_EQ(dialogs.errors, std::vector<std::string> {kNoDevice});
}
