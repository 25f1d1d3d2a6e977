// The main window as the user drives it: option mirrors, menus, shortcuts,
// the small windows it opens.
#include "support/app_fixture.h"
#include "windows/frm_about.h"
#include "windows/frm_control_playing.h"

#include <QAccessible>
#include <QMenuBar>
#include <QTest>

using namespace kelvro;
using namespace kelvro::test;

// Each test gets its own started program from SetUp. The option tests drive Repeat and Shuffle
// through the helpers here, which change the boxes in a fixed order, read them back as one value
// and check them against the menu marks.
class MainWindow : public AppFixture {
protected:
    void SetUp() override { start(); }

    // Repeat and Shuffle as one value. The defaulted comparison lets a test check both flags in a
    // single EXPECT_EQ, so a handler that disturbs the other option is noticed too.
    struct Options {
        bool repeat, shuffle;
        bool operator==(const Options&) const = default;
    };
    void setOptions(Options o)
    {
        // Shuffle goes off first so that Repeat is changed only while it is unlocked. The wanted
        // Shuffle state comes last because switching it on locks Repeat again: {true, true} passes
        // through Repeat on with Shuffle off.
        main().ChkShuffle->setChecked(false);
        main().ChkRepeat->setChecked(o.repeat);
        main().ChkShuffle->setChecked(o.shuffle);
    }
    // Both places agree, and Shuffle locks Repeat in both.
    void expectInvariants()
    {
        // Shuffle decides only whether Repeat is enabled, not whether it is checked, so {true,
        // true} and {false, true} are both valid states.
        TFrmMain& m = main();
        EXPECT_EQ(m.N8->checked(), m.ChkRepeat->isChecked());
        EXPECT_EQ(m.N9->checked(), m.ChkShuffle->isChecked());
        EXPECT_EQ(m.ChkRepeat->isEnabled(), !m.ChkShuffle->isChecked());
        EXPECT_EQ(m.N8->enabled(), !m.ChkShuffle->isChecked());
    }
    // Reads the boxes alone. A menu mark that has drifted away from its box does not show here, so
    // callers pair this with expectInvariants().
    Options options() { return {main().ChkRepeat->isChecked(), main().ChkShuffle->isChecked()}; }
};

TEST_F(MainWindow, StartsWithRepeatOnAndShuffleOff)
{
    // Other tests build on this state: a single click on Repeat counts as switching it off.
    EXPECT_TRUE(main().ChkRepeat->isChecked());
    EXPECT_TRUE(main().N8->checked());
    EXPECT_FALSE(main().ChkShuffle->isChecked());
    EXPECT_FALSE(main().N9->checked());
    expectInvariants();
}

TEST_F(MainWindow, OptionHandlersKeepTheMirrorsInEveryState)
{
    // Each of the four handlers from each of the four states. The menu items
    // go through QAction::trigger (a user's click), the boxes through click().
    const Options states[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    // One way to change an option: run performs it on the window, and effect predicts the
    // resulting pair from the starting pair without looking at the window.
    struct Action {
        const char* name;
        std::function<void(TFrmMain&)> run;
        std::function<Options(Options)> effect;
    };
    // Qt ignores click() on a disabled button and trigger() on a disabled action, so both Repeat
    // entries return the state unchanged under Shuffle. From {true, true} the Repeat box leaves
    // {true, true}, while the Shuffle box gives {true, false}.
    const Action actions[] = {
        {"Repeat box", [](TFrmMain& m) { m.ChkRepeat->click(); },
         [](Options o) { return o.shuffle ? o : Options {!o.repeat, o.shuffle}; }},
        {"Shuffle box", [](TFrmMain& m) { m.ChkShuffle->click(); },
         [](Options o) { return Options {o.repeat, !o.shuffle}; }},
        {"Repeat item", [](TFrmMain& m) { m.N8->action()->trigger(); },
         [](Options o) { return o.shuffle ? o : Options {!o.repeat, o.shuffle}; }},
        {"Shuffle item", [](TFrmMain& m) { m.N9->action()->trigger(); },
         [](Options o) { return Options {o.repeat, !o.shuffle}; }},
    };
    for (const Options& from : states) {
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(a.name) + " from repeat=" + std::to_string(from.repeat) +
                         " shuffle=" + std::to_string(from.shuffle));
            // The state is set anew for every action, since the one before may have changed it.
            // Checking the invariants before the action as well tells a failed setup from a failed
            // handler.
            setOptions(from);
            expectInvariants();
            a.run(main());
            EXPECT_EQ(options(), a.effect(from));
            expectInvariants();
        }
    }
}

TEST_F(MainWindow, ShuffleKeepsRepeatsStateWhileLockingIt)
{
    // Repeat starts on, so it is switched off first. Otherwise a handler that put Repeat back to
    // its starting state on unlocking would pass the checks at the end.
    main().ChkRepeat->click();  // Repeat off
    main().N9->action()->trigger();
    EXPECT_FALSE(main().ChkRepeat->isEnabled());
    EXPECT_FALSE(main().N8->enabled());
    main().N9->action()->trigger();
    EXPECT_FALSE(main().ChkRepeat->isChecked());
    EXPECT_FALSE(main().N8->checked());
    expectInvariants();
}

TEST_F(MainWindow, NoMenuItemChecksItselfOnAClick)
{
    // Repeat's handler sets the mark from the box, so a trigger ends with the
    // mark equal to the box whatever Qt's own toggling did.
    for (int i = 0; i < 3; ++i) {
        // Three triggers take Repeat from on to off, on and off again, so the mark is checked in
        // both directions.
        main().N8->action()->trigger();
        expectInvariants();
    }
    // An action that is not checkable cannot gain a mark by being triggered.
    for (MenuItem* item : {main().N4.get(), main().N17.get(), main().N3.get()})
        EXPECT_FALSE(item->action()->isCheckable());
}

TEST_F(MainWindow, MenuShowsCaptionsAndShortcuts)
{
    // The enabled column holds the state right after the start, with no lines loaded. It does not
    // simply mirror the buttons: "Delete file(s)" starts enabled here, while the button "Delete
    // file(s) from list" starts disabled.
    struct Item {
        MenuItem* item;
        const char* caption;
        const char* shortcut;
        bool enabled;
    };
    TFrmMain& m = main();
    const Item items[] = {
        {m.N4.get(), "Add file(s)", "Ctrl+A", true},      {m.N5.get(), "Delete file(s)", "Ctrl+Del", true},
        {m.N17.get(), "Quit", "", true},                  {m.N8.get(), "Repeat", "Ctrl+Alt+R", true},
        {m.N9.get(), "Shuffle", "Ctrl+Alt+S", true},      {m.N15.get(), "Control of playing", "", true},
        {m.N13.get(), "Path to file", "Ctrl+P", false},   {m.N11.get(), "Standart mode", "Ctrl+T", false},
        {m.N19.get(), "Font control", "", true},          {m.ns.get(), "Save", "Ctrl+S", false},
        {m.N10.get(), "Load", "Ctrl+L", true},            {m.N6.get(), "Clear", "Ctrl+C", true},
        {m.N14.get(), "Sort list", "", true},             {m.N16.get(), "Randomize list", "", true},
        {m.N12.get(), "Search in list", "Ctrl+J", true},  {m.N3.get(), "About", "Ctrl+H", true},
    };
    for (const Item& i : items) {
        SCOPED_TRACE(i.caption);
        EXPECT_EQ(i.item->action()->text().toStdString(), i.caption);
        // PortableText spells keys the same way on every platform and in every language, so
        // "Ctrl+Del" can be compared literally. An item without a shortcut gives an empty string.
        EXPECT_EQ(i.item->action()->shortcut().toString(QKeySequence::PortableText).toStdString(), i.shortcut);
        EXPECT_EQ(i.item->enabled(), i.enabled);
    }
    QStringList top;
    for (QAction* a : m.menuBar()->actions())
        top << a->text();
    // Comparing the whole list checks the order and the number of the top entries as well as their
    // texts.
    EXPECT_EQ(top, (QStringList {"File", "Options", "PlayList", "Search in list", "About"}));
}

TEST_F(MainWindow, ShortcutsReachTheMenuWhileTheListHasFocus)
{
    const std::string a = makeTrack("a.mp3");
    // The path and its numbered display line go into two separate lists, so the test fills both by
    // hand each time.
    main().LbxDirName.add(a);
    main().LbxFileName->add("1 ] a.mp3");
    // Qt matches a window's shortcuts only while that window is active. Without the activation and
    // the wait below, the key presses could miss the menu.
    main().activateWindow();
    QApplication::setActiveWindow(&main());
    main().LbxFileName->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main(), 2000));

    // Ctrl+A opens the add dialog instead of selecting every line.
    dialogs.expectCancel();
    QTest::keyClick(main().LbxFileName, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(dialogs.fileDialogs.size(), 1u);
    // The Ctrl+Del step below works on this selection, so it has to follow the cancelled add.
    EXPECT_TRUE(selectedLines() == std::vector<int> {0});  // line SavedIndex selected again

    // Ctrl+Del deletes the selected line from the list.
    QTest::keyClick(main().LbxFileName, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(main().LbxFileName->count(), 0);

    // Ctrl+C clears instead of copying.
    main().LbxDirName.add(a);
    main().LbxFileName->add("1 ] a.mp3");
    QTest::keyClick(main().LbxFileName, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(main().LbxFileName->count(), 0);
    EXPECT_EQ(main().LbxDirName.count(), 0);

    // Ctrl+Alt+R toggles Repeat; with Shuffle on it is swallowed.
    QTest::keyClick(main().LbxFileName, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    // Repeat started on, so one toggle leaves it off. After the second Ctrl+Alt+R it must still be
    // off; a shortcut that got past Shuffle's lock would have checked it again.
    EXPECT_FALSE(main().ChkRepeat->isChecked());
    QTest::keyClick(main().LbxFileName, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(main().ChkShuffle->isChecked());
    QTest::keyClick(main().LbxFileName, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(main().ChkRepeat->isChecked());

    // A disabled item's shortcut does nothing: Ctrl+P with "Path to file" off
    // shows no message (an unexpected one would fail the script).
    ASSERT_FALSE(main().N13->enabled());
    QTest::keyClick(main().LbxFileName, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.messages.empty());
    // ... and a disabled Ctrl+A would not select all lines in the list either.
    main().LbxDirName.add(a);
    main().LbxFileName->add("1 ] a.mp3");
    main().N4->setEnabled(false);
    QTest::keyClick(main().LbxFileName, Qt::Key_A, Qt::ControlModifier);
    // One line is in the list, so the list's own select-all would give {0} here.
    EXPECT_TRUE(selectedLines().empty());
}

TEST_F(MainWindow, ControlsHaveTheirPlacesCaptionsAndStates)
{
    struct Control {
        QWidget* w;
        QRect geometry;
        const char* caption;
        bool enabled;
    };
    TFrmMain& m = main();
    const Control controls[] = {
        {m.BtnAddFile, {2, 214, 193, 25}, "Add file(s)", true},
        {m.BtnDelFile, {2, 240, 181, 25}, "Delete file(s) from list", false},
        {m.BtnFizDelete, {226, 240, 175, 25}, "Delete file(s) from computer", false},
        {m.BtnSaveList, {2, 268, 151, 25}, "Save list", false},
        {m.BtnLoadList, {256, 268, 145, 25}, "Load list", true},
        {m.BtnClearList, {214, 214, 187, 25}, "Clear list", true},
        {m.BtnFind, {4, 296, 397, 25}, "Search in list", true},
        {m.ChkRepeat, {4, 350, 97, 17}, "Repeat", true},
        {m.ChkShuffle, {302, 350, 97, 17}, "Shuffle", true},
        {m.BtnExtended, {112, 349, 165, 19}, "Enhanced mode", true},
        {m.BtnProperties, {158, 268, 91, 25}, "Path to file..", false},
        {m.BtnPanelControl, {4, 322, 397, 25}, "Show control playing panel", true},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.w->geometry(), c.geometry);
        // QWidget has no text() of its own, so the caption is read through the property that the
        // buttons and check boxes share. A widget without it would yield an empty string and fail
        // the comparison.
        EXPECT_EQ(c.w->property("text").toString().toStdString(), c.caption);
        EXPECT_EQ(c.w->isEnabled(), c.enabled);
        EXPECT_EQ(c.w->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(m.LbxFileName->geometry(), QRect(4, 1, 401, 209));
    EXPECT_EQ(m.ProgressBar1->geometry(), QRect(2, 370, 399, 35));
    EXPECT_EQ(m.ProgressBar1->max(), 100);
    // Tab walks the enabled controls in their order and comes back round.
    QApplication::setActiveWindow(&m);
    // focusWidget() can be null while no window is active, and the loop below passes it straight
    // to keyClick, so the test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m, 2000));
    m.LbxFileName->setFocus();
    // The walk starts on the list, which therefore comes last. The four controls disabled at the
    // start are skipped, leaving nine stops.
    const QWidget* expected[] = {m.BtnAddFile, m.BtnLoadList, m.BtnClearList,   m.BtnFind,    m.ChkRepeat,
                                 m.ChkShuffle, m.BtnExtended, m.BtnPanelControl, m.LbxFileName};
    for (const QWidget* next : expected) {
        // The key goes to whichever widget has the focus, so each step continues from the previous
        // one, and one wrong stop can make the later ones fail too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(MainWindow, AboutStaysOnTopAndReappearsWhereLeft)
{
    TFrmAbout& about = *program->FrmAbout;
    EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
    main().N3->action()->trigger();
    EXPECT_TRUE(about.isVisible());
    // The position is changed by hand so that a menu handler placing the window anew on each
    // opening would be caught by the pos() check.
    about.move(31, 47);
    about.Button1->click();
    EXPECT_FALSE(about.isVisible());
    main().N3->action()->trigger();
    EXPECT_EQ(about.pos(), QPoint(31, 47));
    EXPECT_EQ(about.Label3->text(), "Kelvro Player v.3.3.0");
    EXPECT_EQ(about.size(), QSize(547, 180));
}

TEST_F(MainWindow, FontControlOpensModallyAndPanelShows)
{
    // The modal run has to be announced before the trigger that opens it.
    dialogs.expectModal("FrmFontControl");
    main().N19->action()->trigger();
    // The panel is hidden before each of the two ways to open it, so that isVisible() proves this
    // handler showed it and not an earlier step.
    program->FrmControlPlaying->hide();
    main().N15->action()->trigger();
    EXPECT_TRUE(program->FrmControlPlaying->isVisible());
    program->FrmControlPlaying->hide();
    main().BtnPanelControl->click();
    EXPECT_TRUE(program->FrmControlPlaying->isVisible());
}

TEST_F(MainWindow, ScreenReadersSeeCaptionLinesAndStates)
{
    main().LbxDirName.add(makeTrack("a.mp3"));
    main().LbxFileName->setLines({"1 ] a.mp3"});
    main().setCaption(" >>> a.mp3 <<< ");
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&main());
    ASSERT_NE(window, nullptr);
    // The name must match the caption exactly, including the blanks at both ends.
    EXPECT_EQ(window->text(QAccessible::Name), " >>> a.mp3 <<< ");

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(main().LbxFileName);
    ASSERT_NE(list, nullptr);
    QStringList texts;
    // All child names are collected, so the test does not depend on where the line sits among the
    // children, and a failure prints everything that was found.
    for (int i = 0; i < list->childCount(); ++i)
        texts << list->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(texts.contains("1 ] a.mp3")) << texts.join('|').toStdString();

    QAccessibleInterface* del = QAccessible::queryAccessibleInterface(main().BtnDelFile);
    EXPECT_EQ(del->text(QAccessible::Name), "Delete file(s) from list");
    // The line was put into the list directly, which does not enable the delete button, so it
    // still reports its starting state.
    EXPECT_TRUE(del->state().disabled);
    QAccessibleInterface* repeat = QAccessible::queryAccessibleInterface(main().ChkRepeat);
    EXPECT_TRUE(repeat->state().checked);
}
