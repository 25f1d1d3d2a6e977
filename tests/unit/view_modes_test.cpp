// The main window's standard and enhanced layouts and its reaction to a new
// size, driven as the user drives them.
#include "support/app_fixture.h"
#include "windows/frm_font_control.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// Display lines of exactly these lengths in characters.
std::vector<std::string> linesOfLength(std::initializer_list<int> lengths)
{
    std::vector<std::string> out;
    for (int n : lengths)
        out.push_back(std::string(static_cast<std::size_t>(n), 'x'));
    return out;
}

}  // namespace

class ViewModes : public AppFixture {
protected:
    void SetUp() override { start(); }

    QtListBox& list() { return *main().LbxFileName; }
    QWidget& client() { return *main().centralWidget(); }

    void fill(std::initializer_list<int> lengths)
    {
        list().setLines(linesOfLength(lengths));
        list().setHorizontalExtent(0);
    }
    // The user's button: a real click while the standard layout shows it.
    void enterByClick() { QTest::mouseClick(main().BtnExtended, Qt::LeftButton); }
    void returnByShortcut()
    {
        QApplication::setActiveWindow(&main());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main(), 2000));
        QTest::keyClick(&main(), Qt::Key_T, Qt::ControlModifier);
    }
    void setFontSize(int points) { program->FrmFontControl->FontSize->setValue(points); }

    void expectEnhanced()
    {
        EXPECT_TRUE(main().N11->enabled());
        EXPECT_TRUE(main().windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(main().minimumOuterSize(), QSize(420, 500));
        EXPECT_EQ(main().maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        EXPECT_GE(main().outerSize().width(), 420);
        EXPECT_GE(main().outerSize().height(), 500);
        EXPECT_EQ(list().geometry(), client().rect());
        // In front of every other control: what shows at a button's place is the list.
        QWidget* atFind = client().childAt(main().BtnFind->geometry().center());
        EXPECT_TRUE(atFind == &list() || list().isAncestorOf(atFind));
        EXPECT_TRUE(main().BtnFind->isVisible());
        EXPECT_TRUE(main().BtnFind->isEnabled());
    }
    void expectStandard()
    {
        EXPECT_FALSE(main().N11->enabled());
        EXPECT_FALSE(main().windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(main().isMaximized());
        EXPECT_EQ(main().outerSize(), QSize(410, 460));
        EXPECT_EQ(client().size(), QSize(402, 407));
        EXPECT_EQ(main().minimumSize(), main().maximumSize());  // fixed frame
        EXPECT_EQ(list().geometry(), QRect(0, 0, 401, 209));
    }
};

TEST_F(ViewModes, BothSwitchesFromAnEmptyListNeitherReadNorUseSavedIndex)
{
    main().fields.SavedIndex = 7;
    list().setHorizontalExtent(300);
    enterByClick();
    expectEnhanced();
    EXPECT_EQ(main().outerSize(), QSize(420, 500));  // grown to the minimum at once
    EXPECT_EQ(main().fields.SavedIndex, 7);
    EXPECT_EQ(list().horizontalExtent(), 0);  // lost with the old frame, nothing set since
    EXPECT_TRUE(dialogs.errors.empty());

    list().setHorizontalExtent(300);
    returnByShortcut();
    expectStandard();
    EXPECT_EQ(main().fields.SavedIndex, 7);
    EXPECT_EQ(list().horizontalExtent(), 0);
    EXPECT_EQ(list().selCount(), 0);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ViewModes, StandartModeShortcutDoesNothingInStandardMode)
{
    fill({10, 10});
    list().setSelected(0, true);
    list().setSelected(1, true);
    returnByShortcut();
    EXPECT_EQ(selectedLines(), (std::vector<int> {0, 1}));
    EXPECT_FALSE(main().Timer1->enabled());
    EXPECT_EQ(list().geometry(), QRect(4, 1, 401, 209));
}

TEST_F(ViewModes, SwitchesKeepOnlyTheCaretLineSelected)
{
    fill({10, 10, 10, 10, 10});
    list().setSelected(1, true);
    list().setSelected(3, true);  // the caret line
    enterByClick();
    EXPECT_EQ(selectedLines(), std::vector<int> {3});
    EXPECT_EQ(main().fields.SavedIndex, 3);
    EXPECT_EQ(list().itemIndex(), 3);

    list().setSelected(4, true);
    list().setSelected(0, true);
    returnByShortcut();
    EXPECT_EQ(selectedLines(), std::vector<int> {0});
    EXPECT_EQ(main().fields.SavedIndex, 0);
}

TEST_F(ViewModes, SwitchesKeepLinesFirstVisibleLineAndCaret)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i)
        lines.push_back(std::to_string(i + 1) + " ] track.mp3");
    list().setLines(lines);
    list().setSelected(150, true);
    list().scrollTo(list().model()->index(120, 0), QAbstractItemView::PositionAtTop);
    const int firstVisible = list().indexAt(QPoint(2, 2)).row();
    ASSERT_GT(firstVisible, 100);

    enterByClick();
    EXPECT_EQ(list().lines(), lines);
    EXPECT_EQ(list().indexAt(QPoint(2, 2)).row(), firstVisible);
    EXPECT_EQ(list().itemIndex(), 150);
    returnByShortcut();
    EXPECT_EQ(list().lines(), lines);
    EXPECT_EQ(list().indexAt(QPoint(2, 2)).row(), firstVisible);
    EXPECT_EQ(list().itemIndex(), 150);
}

TEST_F(ViewModes, ExtentPassTakesTheLongestLineAfterEitherSwitch)
{
    struct Case {
        const char* name;
        std::initializer_list<int> lengths;
        int before;    // the extent before the switch
        int expected;  // after it
    };
    // At size 10 a line of 55 characters needs 8 x 55 + 5 = 445 pixels: more
    // than the list's 401 (standard) or 412 (enhanced at its minimum).
    const Case cases[] = {
        {"30, 55, 50 characters", {30, 55, 50}, 0, 445},
        {"the longest first", {55, 30, 50}, 0, 445},
        {"lines that fit keep the rebuilt 0", {30, 49}, 999, 0},
        {"50 characters: 405 fits the enhanced list, not the standard one", {50}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.lengths);
        list().setHorizontalExtent(c.before);
        main().BtnExtendedClick();
        EXPECT_EQ(list().horizontalExtent(), c.expected < 0 ? 0 : c.expected);
        list().setHorizontalExtent(c.before);
        main().N11Click();
        EXPECT_EQ(list().horizontalExtent(), c.expected < 0 ? 405 : c.expected);
    }
    EXPECT_EQ(program->MaxLineLength, 0);  // the pass measures for itself
}

TEST_F(ViewModes, EnhancedModeTwiceRebuildsNothing)
{
    fill({10, 10, 10, 10});
    list().setSelected(1, true);
    enterByClick();
    list().setSelected(2, true);  // caret on 2, line 1 still selected
    list().setHorizontalExtent(777);
    const QSize size = main().size();
    main().BtnExtended->click();  // covered by the list now; the handler runs all the same
    EXPECT_EQ(selectedLines(), (std::vector<int> {1, 2}));
    EXPECT_EQ(list().horizontalExtent(), 777);
    EXPECT_EQ(main().size(), size);
    expectEnhanced();
}

TEST_F(ViewModes, EnhancedWindowResizesButNeverBelowItsMinimum)
{
    enterByClick();
    main().setOuterSize({700, 600});
    EXPECT_EQ(main().outerSize(), QSize(700, 600));
    EXPECT_EQ(list().geometry(), client().rect());
    EXPECT_EQ(list().width(), 692);

    main().resize(100, 100);
    EXPECT_EQ(main().outerSize(), QSize(420, 500));
    EXPECT_EQ(list().geometry(), client().rect());
    main().setOuterSize({300, 800});
    EXPECT_EQ(main().outerSize(), QSize(420, 800));
}

TEST_F(ViewModes, ReturnFromAMaximizedWindowGivesTheStandardWindow)
{
    fill({10, 10, 10});
    list().setSelected(0, true);
    list().setSelected(2, true);
    enterByClick();
    main().setWindowState(Qt::WindowMaximized);
    QTest::qWait(20);  // the platform reports the new geometry
    ASSERT_TRUE(main().isMaximized());
    ASSERT_GT(main().outerSize().width(), 600);
    EXPECT_EQ(list().geometry(), client().rect());
    list().setSelected(1, true);

    main().N11->action()->trigger();
    expectStandard();
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    // Whatever the platform still reports afterwards leaves the window as it is.
    QTest::qWait(20);
    expectStandard();
}

TEST_F(ViewModes, ResizeReactionCorrectsTheExtentForLargeFonts)
{
    struct Case {
        int size;
        int outerWidth;  // the list is 8 less
        int longest;     // MaxLineLength: the text is (size - 2) x longest pixels wide
        int expected;    // -1: the extent set before stays
    };
    const Case cases[] = {
        {13, 420, 40, 382},  // 440 > 412: 440 - 58
        {18, 420, 40, 582},  // 640 - 58
        {19, 420, 40, 560},  // 680 - 120
        {20, 420, 40, 600},  // 720 - 120
        {20, 800, 40, -1},   // 720 < 792
        {13, 460, 40, -1},   // 440 < 452: the new width counts, not the old 412
        {12, 420, 40, -1},   // 400 < 412 all the same
        {12, 420, 60, -1},   // 600 > 412, yet 12 or less only repaints
        {10, 420, 60, -1},
    };
    enterByClick();
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", outer width " + std::to_string(c.outerWidth) +
                     ", longest " + std::to_string(c.longest));
        program->MaxLineLength = c.longest;
        setFontSize(c.size);
        main().setOuterSize({420, 500});
        list().setHorizontalExtent(123);
        main().setOuterSize({c.outerWidth, 520});
        EXPECT_EQ(list().width(), c.outerWidth - 8);
        EXPECT_EQ(list().horizontalExtent(), c.expected < 0 ? 123 : c.expected);
    }
}

TEST_F(ViewModes, TheSwitchsOwnPassHasTheLastWord)
{
    // At 13 points the resize reaction sets 11 x 40 - 58 = 382 while the
    // window grows; the pass then sets 11 x 40 + 5 = 445 for the list's own
    // 40-character line.
    fill({40});
    program->MaxLineLength = 40;
    setFontSize(13);
    main().BtnExtendedClick();
    EXPECT_EQ(list().horizontalExtent(), 445);
    main().setWindowState(Qt::WindowMaximized);
    QTest::qWait(20);
    main().N11Click();
    EXPECT_EQ(list().horizontalExtent(), 445);
    QTest::qWait(20);
    EXPECT_EQ(list().horizontalExtent(), 445);
}

TEST_F(ViewModes, EnhancedModeStopsTheAdvanceUntilTheReturn)
{
    program.reset();
    startWith({"a.mp3", "b.mp3"}, 1000);
    main().ChkRepeat->setChecked(false);
    list().setSelected(0, true);
    main().LbxFileNameDblClick();
    ASSERT_TRUE(main().Timer1->enabled());

    enterByClick();
    EXPECT_FALSE(main().Timer1->enabled());
    clock.advance(3000);  // the track ended long ago; nobody noticed
    EXPECT_EQ(device().fileName(), paths[0]);
    EXPECT_FALSE(main().Timer3->enabled());

    main().N11Click();
    EXPECT_TRUE(main().Timer1->enabled());
    clock.advance(100 + 50);  // Timer1 finds the end, Timer3 advances
    EXPECT_EQ(device().fileName(), paths[1]);
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
}

TEST_F(ViewModes, ReturnStartsTimer1AlsoWithNothingPlaying)
{
    enterByClick();
    main().N11Click();
    EXPECT_TRUE(main().Timer1->enabled());
    clock.advance(500);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ViewModes, ScreenReadersSeeTheModeInTheMenu)
{
    enterByClick();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(main().LbxFileName);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), "Playlist");
    EXPECT_EQ(list->rect().size(), client().size());
    EXPECT_TRUE(main().N11->action()->isEnabled());
    EXPECT_EQ(main().N11->action()->text(), "Standart mode");
}
