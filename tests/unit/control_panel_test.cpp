// The control panel's Play, Pause, Stop and Next, clicked through Qt, on
// virtual time.
#include "platform/system/error.h"
#include "support/app_fixture.h"
#include "windows/frm_control_playing.h"

#include <QAccessible>
#include <QTest>
#include <QWindow>
#include <functional>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// The order matters: click uses the value as an index into the panel's buttons, from Play = 0 for
// Button1 to Next = 3 for Button4.
enum class Command { Play, Pause, Stop, Next };
// The states that prepare can build. They say nothing lasting about the panel's Paused and
// PanelStarted flags, which the table test sets from its row afterwards.
enum class Before {
    Fresh,        // nothing played yet
    Playing,      // t0 started from the list, 400 ms in
    DevicePaused, // the same, paused by the device's toggle
    PanelStopped, // the same, then the panel's Stop
    Closed,       // t0 named, device closed (as after the list ended)
    Broken,       // as Fresh, and t2 cannot be opened
    Timer2Off,    // as Playing, with Timer2 switched off
};

// Length of each track in milliseconds, and so also the position the device shows once a track is
// at its end.
constexpr int kLength = 3000;
const std::string kNoDevice = std::string(kNoDeviceOpen) + ".";  // the error box adds the full stop

}  // namespace

class ControlPanel : public AppFixture {
protected:
    // paths[i] is the file of track ti, which named and the tests rely on.
    void SetUp() override { startWith({"t0.mp3", "t1.mp3", "t2.mp3", "t3.mp3"}, kLength); }
    TFrmControlPlaying& panel() { return *program->FrmControlPlaying; }

    // A real mouse event goes to the button, so the path from Qt to the handler is tested as well,
    // not just the handler.
    void click(Command c)
    {
        QPushButton* buttons[] = {panel().Button1, panel().Button2, panel().Button3, panel().Button4};
        QTest::mouseClick(buttons[static_cast<int>(c)], Qt::LeftButton);
    }
    // Clearing first leaves at most one line selected, whatever was selected before; a negative
    // line leaves none.
    void select(int line)
    {
        main().LbxFileName->clearSelection();
        if (line >= 0)
            main().LbxFileName->setSelected(line, true);
    }
    // Fresh and Broken return before anything plays. All other states share one beginning, t0
    // started from the list and 400 ms in, and then differ by a single step.
    void prepare(Before b)
    {
        if (b == Before::Fresh)
            return;
        if (b == Before::Broken) {
            device().addBroken(paths[2], "Could not determine type of stream.");
            return;
        }
        // The double-click handler starts the caret line, so the caret has to be set first.
        main().LbxFileName->setItemIndex(0);
        main().LbxFileName->onDoubleClick();
        clock.advance(400);
        // This goes straight to the device and past the panel, so the panel's handler does not run
        // and the row alone decides what its flags say.
        if (b == Before::DevicePaused)
            device().pause();
        if (b == Before::PanelStopped)
            click(Command::Stop);
        // Closing keeps the file name, so the panel still finds a file but no open device behind
        // it. That is how the rows for a closed device reach their error.
        if (b == Before::Closed)
            device().close();
        if (b == Before::Timer2Off)
            main().Timer2->setEnabled(false);
    }
    // Turns the device's file into the short name used in the table. A path outside the playlist
    // gives "?", which no row expects, so it cannot be taken for "no file".
    std::string named()
    {
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (paths[i] == device().fileName())
                return "t" + std::to_string(i);
        return device().fileName().empty() ? "" : "?";
    }
    std::vector<bool> timers() { return {main().Timer1->enabled(), main().Timer2->enabled(), main().Timer3->enabled()}; }
};

// Each row is a start of its own: new program, prepared state, flags and selection forced from the
// row, one click, then a comparison of everything the click could have touched. Flag combinations
// that clicking alone would hardly reach can be tested this way.
TEST_F(ControlPanel, CommandsByFlagsModeSelectionAndDeviceState)
{
    struct Row {
        const char* name;
        Command command;
        Before before;
        bool paused, started, enhanced;
        int selected;  // -1: nothing selected (the caret stays on line 0)
        // Afterwards:
        std::string error;
        std::string file;  // "t2", or "" when FileName is empty
        DeviceMode mode;
        int position;
        std::string caption;
        std::vector<bool> timers;  // Timer1, Timer2, Timer3
        bool pausedAfter, startedAfter;
    };
    using M = DeviceMode;
    // The form with arrows is the caption Timer2 writes; Play itself writes the name with one
    // space on each side. The expected caption therefore also tells which of the two wrote last.
    const std::string t0 = " >>> t0.mp3 <<< ";
    const std::string title = "Kelvro player";
    const Row rows[] = {
        // Play
        {"play, nothing selected, standard", Command::Play, Before::Fresh, false, false, false, -1,
         "", "", M::NotOpen, 0, title, {true, false, false}, false, false},
        {"play, nothing selected, enhanced", Command::Play, Before::Fresh, false, false, true, -1,
         "", "", M::NotOpen, 0, title, {false, true, false}, false, false},
        {"play starts the caret line, standard", Command::Play, Before::Playing, false, false, false, 2,
         "", "t2", M::Playing, 0, " t2.mp3 ", {true, false, false}, false, true},
        {"play starts the caret line, enhanced", Command::Play, Before::Playing, false, true, true, 2,
         "", "t2", M::Playing, 0, " t2.mp3 ", {false, true, false}, false, true},
        {"play while paused resumes, not the selection", Command::Play, Before::DevicePaused, true, true, false, 2,
         "", "t0", M::Playing, 400, t0, {true, true, false}, true, true},
        {"play on a playing track plays on", Command::Play, Before::Playing, false, true, false, -1,
         "", "t0", M::Playing, 400, t0, {true, true, false}, false, true},
        {"play of a broken file stops with all timers off", Command::Play, Before::Broken, false, false, false, 2,
         "Could not determine type of stream.", "t2", M::NotOpen, 0, title, {false, false, false}, false, false},
        {"play while paused on a closed device", Command::Play, Before::Closed, true, true, false, 2,
         kNoDevice, "t0", M::NotOpen, 0, t0, {true, true, false}, true, true},
        {"play once started on a closed device", Command::Play, Before::Closed, false, true, false, -1,
         kNoDevice, "t0", M::NotOpen, 0, t0, {true, true, false}, false, true},
        // Pause
        {"pause with no file does nothing", Command::Pause, Before::PanelStopped, false, false, false, -1,
         "", "", M::Stopped, 400, title, {true, true, false}, false, false},
        {"pause pauses", Command::Pause, Before::Playing, false, false, false, -1,
         "", "t0", M::Paused, 400, t0, {true, true, false}, true, false},
        {"pause of a paused track resumes, flag set", Command::Pause, Before::DevicePaused, false, false, false, -1,
         "", "t0", M::Playing, 400, t0, {true, true, false}, true, false},
        {"pause on a closed device", Command::Pause, Before::Closed, false, false, false, -1,
         kNoDevice, "t0", M::NotOpen, 0, t0, {true, true, false}, false, false},
        // Stop
        {"stop forgets the file, keeps the timers", Command::Stop, Before::Playing, true, true, false, -1,
         "", "", M::Stopped, 400, title, {true, true, false}, false, true},
        {"stop with no file does nothing", Command::Stop, Before::Fresh, true, false, false, -1,
         "", "", M::NotOpen, 0, title, {false, false, false}, true, false},
        {"stop on a closed device", Command::Stop, Before::Closed, true, false, false, -1,
         kNoDevice, "t0", M::NotOpen, 0, t0, {true, true, false}, true, false},
        // Next
        {"next seeks to the end", Command::Next, Before::Playing, false, false, false, -1,
         "", "t0", M::Stopped, kLength, t0, {true, true, false}, false, false},
        {"next switches Timer2 on", Command::Next, Before::Timer2Off, false, false, false, -1,
         "", "t0", M::Stopped, kLength, t0, {true, true, false}, false, false},
        {"next with no file does nothing", Command::Next, Before::Fresh, false, false, false, -1,
         "", "", M::NotOpen, 0, title, {false, false, false}, false, false},
        {"next on a closed device", Command::Next, Before::Closed, false, false, false, -1,
         kNoDevice, "t0", M::NotOpen, 0, t0, {true, true, false}, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The old program goes before the new one is started, so no flag, timer or selection
        // carries over from the row before.
        program.reset();
        start();
        prepare(r.before);
        // The mode and flags are set after prepare because its clicks run the real handlers, which
        // may change them: PanelStopped, for one, clicks Stop, and Stop clears Paused.
        main().N11->setEnabled(r.enhanced);
        panel().Paused = r.paused;
        panel().PanelStarted = r.started;
        // Selecting comes last, since starting t0 and letting the clock run can move the
        // selection.
        select(r.selected);
        const int titleWidth = main().fields.TitleWidth;
        // Only errors raised by the click below are to be counted.
        dialogs.errors.clear();

        click(r.command);

        // Comparing whole lists also catches an error that is reported twice, or one that a row
        // does not expect.
        EXPECT_EQ(dialogs.errors, r.error.empty() ? std::vector<std::string> {} : std::vector<std::string> {r.error});
        EXPECT_EQ(named(), r.file);
        EXPECT_EQ(device().mode(), r.mode);
        EXPECT_EQ(device().position(), r.position);
        EXPECT_EQ(main().caption(), r.caption);
        EXPECT_EQ(timers(), r.timers);
        EXPECT_EQ(panel().Paused, r.pausedAfter);
        EXPECT_EQ(panel().PanelStarted, r.startedAfter);
        EXPECT_EQ(main().fields.TitleWidth, titleWidth);  // Play does not measure
        if (r.selected >= 0) {
            EXPECT_EQ(selectedLines(), std::vector<int> {r.selected});  // nor select
        }
    }
}

// The new track is three times as long as the others, so a maximum left over from one of them
// would show.
TEST_F(ControlPanel, PlaySetsTheBarsMaximumFromTheNewTrack)
{
    const std::string longer = makeTrack("long.mp3", 9000);
    main().LbxDirName.add(longer);
    main().LbxFileName->add("5 ] long.mp3");
    select(4);
    click(Command::Play);
    EXPECT_EQ(main().ProgressBar1->max(), 9000);
    // Standard mode: Timer1 follows and the advance works from here.
    clock.advance(9100);
    EXPECT_EQ(device().fileName(), paths[0]);  // Repeat wraps to the first entry
}

TEST_F(ControlPanel, OnceTwicePausedThePlayingTrackGoesOnUntilStop)
{
    select(0);
    click(Command::Play);
    clock.advance(500);
    click(Command::Pause);
    click(Command::Pause);  // the toggle resumes; Paused stays set
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    select(3);
    clock.advance(200);
    click(Command::Play);
    EXPECT_EQ(device().fileName(), paths[0]);
    EXPECT_EQ(device().position(), 700);
    // One open in all: the second Play did not open the track again at the same place.
    EXPECT_EQ(device().opens, 1);

    click(Command::Stop);
    EXPECT_FALSE(panel().Paused);
    click(Command::Play);  // now the selected line starts from its beginning
    EXPECT_EQ(device().fileName(), paths[3]);
    EXPECT_EQ(device().position(), 0);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
}

// Stop empties the file name, and Pause and Next do nothing without one. Position 300 proves that
// for Next, which would otherwise have moved to the end of the track.
TEST_F(ControlPanel, AfterStopPauseAndNextDoNothingAndTimer2ShowsAnEmptyName)
{
    main().LbxFileName->setItemIndex(1);
    main().LbxFileName->onDoubleClick();
    clock.advance(300);
    click(Command::Stop);
    EXPECT_EQ(main().caption(), "Kelvro player");
    click(Command::Pause);
    click(Command::Next);
    EXPECT_FALSE(panel().Paused);
    EXPECT_EQ(device().mode(), DeviceMode::Stopped);
    EXPECT_EQ(device().position(), 300);
    const std::string label = panel().Label1->text();
    // Long enough for a Timer2 tick, which puts the empty name between its arrows and so leaves
    // two spaces there.
    clock.advance(100);
    EXPECT_EQ(main().caption(), " >>>  <<< ");
    EXPECT_EQ(panel().Label1->text(), label);  // no file: no time display
    EXPECT_TRUE(dialogs.errors.empty());
}

// Next only seeks to the end of t1. It is the timers that then notice the end, open t2 and move
// the selection to its line.
TEST_F(ControlPanel, NextInStandardModeStartsTheNextEntryWithin150Ms)
{
    main().LbxFileName->setItemIndex(1);
    main().LbxFileName->onDoubleClick();
    clock.advance(1230);
    click(Command::Next);
    // Counted after the click, so the one further open expected below belongs to the advance and
    // not to Next itself.
    const int opens = device().opens;
    clock.advance(150);
    EXPECT_EQ(device().opens, opens + 1);
    EXPECT_EQ(device().fileName(), paths[2]);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_EQ(selectedLines(), std::vector<int> {2});
}

// With Timer1 off nothing follows the end of the track, so a full second later t1 is still the
// open file, at position 3000, and has been opened just once.
TEST_F(ControlPanel, NextInEnhancedModeLeavesTheTrackAtItsEnd)
{
    select(1);
    // Play looks at the mode when it is clicked, so N11 has to be enabled before.
    main().N11->setEnabled(true);
    click(Command::Play);  // enhanced: Timer2 on, Timer1 off
    clock.advance(500);
    click(Command::Next);
    clock.advance(1000);
    EXPECT_EQ(device().fileName(), paths[1]);
    EXPECT_EQ(device().position(), kLength);
    EXPECT_EQ(device().opens, 1);
}

// Timer2 is the one that rewrites the caption. Standard Play does not switch it on, so even after
// a second the plain name is still there.
TEST_F(ControlPanel, PlaysCaptionStaysInStandardModeAndMovesInEnhancedMode)
{
    select(1);
    click(Command::Play);
    clock.advance(1000);
    EXPECT_EQ(main().caption(), " t1.mp3 ");
    EXPECT_FALSE(main().Timer2->enabled());

    main().N11->setEnabled(true);
    click(Command::Play);  // starts it again, and in enhanced mode switches Timer2 on
    clock.advance(100);
    EXPECT_EQ(main().caption(), " >>> t1.mp3 <<< ");
}

// The focus is noted before each Tab, so the first entry is the button focused by hand. The order
// is not that of the numbers: Button4, Next, comes before Button3, Stop.
TEST_F(ControlPanel, ButtonsTakeFocusInPlayPauseNextStopOrder)
{
    panel().Button1->setFocus();
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        QWidget* focused = panel().focusWidget();
        ASSERT_NE(focused, nullptr);
        order.push_back(focused->objectName().toStdString());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<std::string> {"Button1", "Button2", "Button4", "Button3"}));
}

// The key is sent to two buttons and to the panel itself, since a focused child may handle it
// differently from the window.
TEST_F(ControlPanel, EscapeLeavesThePanelShown)
{
    ASSERT_TRUE(panel().isVisible());
    QWidget* targets[] = {panel().Button1, panel().Button4, &panel()};
    for (QWidget* target : targets) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(panel().isVisible()) << target->objectName().toStdString();
    }
    EXPECT_TRUE(panel().close());  // the close box hides it
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(ControlPanel, IsANormalWindowAboveOthersWithMenuMinimizeAndCloseBoxes)
{
    // A tool window gets no minimize box and no taskbar entry from several
    // window managers.
    const Qt::WindowFlags flags = panel().windowFlags();
    // The window type is a value within the flags and not a single bit, so it is masked out before
    // the comparison; testing for Qt::Window alone would also match tool windows and dialogs.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    ASSERT_NE(panel().windowHandle(), nullptr);
    EXPECT_EQ(panel().windowHandle()->type(), Qt::Window);
    // No transient parent: the window system does not tie the panel to the main window.
    EXPECT_EQ(panel().windowHandle()->transientParent(), nullptr);
    for (Qt::WindowType hint : {Qt::WindowStaysOnTopHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowCloseButtonHint}) {
        EXPECT_TRUE(flags.testFlag(hint)) << hint;
    }
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal limits fix the size, which goes with the missing maximize box.
    EXPECT_EQ(panel().minimumSize(), panel().maximumSize());
}

TEST_F(ControlPanel, MenuItemAndButtonBringAMinimizedOrClosedPanelBack)
{
    struct Case {
        const char* name;
        bool minimized, closed;
        std::function<void()> command;
    };
    // Both ways to the panel are kept as functions so that they run inside the loop, after the
    // row's state has been set up.
    const auto n15 = [this] { main().N15->action()->trigger(); };
    const auto button = [this] { QTest::mouseClick(main().BtnPanelControl, Qt::LeftButton); };
    const Case cases[] = {
        {"N15, minimized", true, false, n15},
        {"button, minimized", true, false, button},
        {"N15, closed", false, true, n15},
        {"button, closed", false, true, button},
        {"button, shown", false, false, button},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel().move(300, 40);
        if (c.minimized) {
            // The minimized bit is added to the present state, so other state bits are kept.
            panel().setWindowState(panel().windowState() | Qt::WindowMinimized);
            ASSERT_TRUE(panel().isMinimized());
        }
        if (c.closed) {
            ASSERT_TRUE(panel().close());
        }
        c.command();
        EXPECT_TRUE(panel().isVisible());
        EXPECT_FALSE(panel().isMinimized());
        EXPECT_EQ(panel().pos(), QPoint(300, 40));  // where it last was
    }
}
