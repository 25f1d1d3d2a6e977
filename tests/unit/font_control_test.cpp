// The font window: the size of both playlists with its own extent rule, and
// their colour through the colour dialog.
#include "support/app_fixture.h"
#include "windows/frm_find_form.h"
#include "windows/frm_font_control.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <memory>

using namespace kelvro;
using namespace kelvro::test;

class FontControl : public AppFixture {
protected:
    void SetUp() override { start(); }

    TFrmFontControl& font() { return *program->FrmFontControl; }
    QtListBox& list() { return *main().LbxFileName; }
    QtListBox& hits() { return *program->FrmFindForm->LbxFileName; }
    void fillLongest(int length) { list().setLines({"short", std::string(static_cast<std::size_t>(length), 'x')}); }
    // Shows the window the way "Font control" does, without a modal loop.
    void showFontWindow()
    {
        font().show();
        QApplication::setActiveWindow(&font());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&font(), 2000));
    }
    QColor sampleColor() { return font().Edit1->palette().color(QPalette::Text); }
    // As the window system delivers it, so that a modal window blocks it.
    void clickThroughTheWindowSystem(QWidget* w)
    {
        QWidget* top = w->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
    }
    // Once the font window is up in a modal run: `act`, then its close box.
    // A run that never shows it is ended after five seconds, as a failure.
    void whenModal(std::function<void()> act)
    {
        auto* poll = new QTimer;
        poll->setInterval(10);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, waited, act = std::move(act)] {
            const bool up = font().isVisible() && QApplication::activeModalWidget() == &font();
            if (!up && waited->elapsed() < 5000)
                return;
            poll->stop();
            poll->deleteLater();
            if (up)
                act();
            else
                ADD_FAILURE() << "the font window never came up as the modal window";
            font().close();
        });
        poll->start();
    }
};

TEST_F(FontControl, WindowHasItsPlaceControlsAndStartingSize)
{
    EXPECT_EQ(font().windowTitle(), "Font");
    EXPECT_EQ(font().pos(), QPoint(195, 110));
    EXPECT_EQ(font().size(), QSize(210, 130));
    EXPECT_FALSE(font().isVisible());
    EXPECT_EQ(font().FontSize->geometry(), QRect(115, 3, 86, 22));
    EXPECT_EQ(font().FontSize->minimum(), 6);
    EXPECT_EQ(font().FontSize->maximum(), 23);
    EXPECT_EQ(font().FontSize->value(), 10);
    EXPECT_EQ(font().Button1->geometry(), QRect(8, 49, 194, 25));
    EXPECT_EQ(font().Button1->text(), "Choose");
    EXPECT_EQ(font().Button2->geometry(), QRect(9, 76, 192, 25));
    EXPECT_EQ(font().Button2->text(), "Apply");
    EXPECT_EQ(font().Edit1->geometry(), QRect(7, 103, 196, 21));
    EXPECT_EQ(font().Edit1->text(), "This is new font color");
    EXPECT_TRUE(font().Edit1->isReadOnly());
    EXPECT_EQ(font().GroupBox1->title(), "Font color");
    EXPECT_EQ(font().GroupBox1->geometry(), QRect(3, 31, 205, 96));
    EXPECT_EQ(font().Label1->text(), "Font size in playlist:");
    EXPECT_EQ(list().fontSize(), 10);
    EXPECT_EQ(hits().fontSize(), 10);

    QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(font().FontSize);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->text(QAccessible::Name), "Font size in playlist");
    EXPECT_EQ(spin->text(QAccessible::Value), "10");
    QAccessibleInterface* sample = QAccessible::queryAccessibleInterface(font().Edit1);
    EXPECT_EQ(sample->text(QAccessible::Value), "This is new font color");
    EXPECT_TRUE(sample->state().readOnly);

    // Tab order: size, Choose, sample, Apply; the group takes no focus.
    showFontWindow();
    font().FontSize->setFocus();
    const QWidget* expected[] = {font().Button1, font().Edit1, font().Button2, font().FontSize};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(FontControl, SizeChangeSetsBothListsAndTheFontWindowsExtent)
{
    struct Case {
        int size;
        int longest;   // characters; 0: empty list
        int expected;  // extent of the main list, 401 wide
    };
    const Case cases[] = {
        {13, 40, 382},  // 440 > 401: 445, then 440 - 58
        {18, 40, 520},  // 640: 645, 582, then from 18 on 640 - 120
        {17, 40, 542},  // 600 - 58: the - 120 starts at 18
        {12, 41, 415},  // 410 + 5: only the first rule up to 12
        {10, 50, 0},    // 400 is not greater than 401: 0, though 405 > 401
        {11, 45, 410},  // 405 > 401
        {10, 0, 0},
        {23, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", " + std::to_string(c.longest) + " characters");
        if (c.longest > 0)
            fillLongest(c.longest);
        else
            list().clear();
        font().FontSize->setValue(c.size == 10 ? 11 : 10);
        list().setHorizontalExtent(999);
        font().FontSize->setValue(c.size);
        EXPECT_EQ(list().fontSize(), c.size);
        EXPECT_EQ(hits().fontSize(), c.size);
        EXPECT_EQ(list().horizontalExtent(), c.expected);
        EXPECT_EQ(hits().horizontalExtent(), 0);  // the search window sets its own
    }
    EXPECT_EQ(program->MaxLineLength, 0);  // neither read nor written
}

TEST_F(FontControl, ArrowKeysStepOneAndTheRangeEndsRaiseNothing)
{
    fillLongest(40);
    showFontWindow();
    font().FontSize->setFocus();
    QTest::keyClick(font().FontSize, Qt::Key_Up);
    QTest::keyClick(font().FontSize, Qt::Key_Up);
    QTest::keyClick(font().FontSize, Qt::Key_Up);
    EXPECT_EQ(font().FontSize->value(), 13);
    EXPECT_EQ(list().fontSize(), 13);
    EXPECT_EQ(list().horizontalExtent(), 382);

    // A change would recompute the extent; the marker survives only if none runs.
    struct End {
        int value;
        Qt::Key key;
    };
    for (const End e : {End {23, Qt::Key_Up}, End {6, Qt::Key_Down}}) {
        SCOPED_TRACE(e.value);
        font().FontSize->setValue(e.value);
        list().setHorizontalExtent(777);
        QTest::keyClick(font().FontSize, e.key);
        EXPECT_EQ(font().FontSize->value(), e.value);
        EXPECT_EQ(list().horizontalExtent(), 777);
        font().FontSize->setValue(e.value);  // the value it shows: no change either
        EXPECT_EQ(list().horizontalExtent(), 777);
    }
}

TEST_F(FontControl, WheelCtrlAndArrowsMoveTheSizeOneStepAtATime)
{
    fillLongest(40);
    showFontWindow();
    SpinEdit& spin = *font().FontSize;
    const auto wheel = [&spin](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(spin.width() / 2.0, spin.height() / 2.0);
        QWheelEvent event(at, spin.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&spin, &event);
    };
    // The up arrow's middle, in the spin box's own style.
    const auto upArrow = [&spin] {
        QStyleOptionSpinBox option;
        option.initFrom(&spin);
        option.subControls = QStyle::SC_SpinBoxUp;
        option.frame = spin.hasFrame();
        return spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &spin).center();
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    struct Case {
        const char* name;
        std::function<void()> act;
        int from, expected;
    };
    // In order: Qt keeps a part notch over to the next wheel event.
    const Case cases[] = {
        {"a notch up", [&] { wheel(120, none); }, 10, 11},
        {"a notch down", [&] { wheel(-120, none); }, 10, 9},
        {"Ctrl and a notch up: one step, not ten", [&] { wheel(120, ctrl); }, 10, 11},
        {"Ctrl and a notch down", [&] { wheel(-120, ctrl); }, 17, 16},
        {"two notches in one event", [&] { wheel(240, none); }, 10, 11},
        {"half a notch", [&] { wheel(60, none); }, 10, 10},
        {"the other half", [&] { wheel(60, none); }, 10, 11},
        {"a notch up at 23", [&] { wheel(120, ctrl); }, 23, 23},
        {"Ctrl and a notch down near 6", [&] { wheel(-120, ctrl); }, 8, 7},
        {"Ctrl+Up", [&] { QTest::keyClick(&spin, Qt::Key_Up, ctrl); }, 10, 11},
        {"Ctrl+Down", [&] { QTest::keyClick(&spin, Qt::Key_Down, ctrl); }, 15, 14},
        {"Ctrl and a click on the up arrow", [&] { QTest::mouseClick(&spin, Qt::LeftButton, ctrl, upArrow()); },
         10, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spin.setValue(c.from);
        QSignalSpy changes(&spin, &QSpinBox::valueChanged);
        c.act();
        EXPECT_EQ(spin.value(), c.expected);
        EXPECT_EQ(changes.count(), c.expected == c.from ? 0 : 1);
        EXPECT_EQ(list().fontSize(), c.expected);
    }
}

TEST_F(FontControl, TypingIntoTheSizeIsRefused)
{
    showFontWindow();
    font().FontSize->setFocus();
    list().setHorizontalExtent(777);
    // An open field would read "1" after the Backspace and 15 after the "5".
    QTest::keyClick(font().FontSize, Qt::Key_End);
    QTest::keyClick(font().FontSize, Qt::Key_Backspace);
    QTest::keyClicks(font().FontSize, "5");
    QTest::keyClick(font().FontSize, Qt::Key_PageUp);  // no jump of ten either
    EXPECT_EQ(font().FontSize->value(), 10);
    EXPECT_EQ(font().FontSize->text(), "10");
    EXPECT_EQ(list().horizontalExtent(), 777);
}

TEST_F(FontControl, OnlyTheCloseBoxClosesTheWindow)
{
    showFontWindow();
    font().Button1->setFocus();
    QTest::keyClick(font().Button1, Qt::Key_Escape);
    QTest::keyClick(font().FontSize, Qt::Key_Escape);
    QTest::keyClick(font().Button2, Qt::Key_Return);
    EXPECT_TRUE(font().isVisible());
    EXPECT_TRUE(font().close());
    EXPECT_FALSE(font().isVisible());
}

TEST_F(FontControl, ChooseAfterCancelShowsTheDialogsColour)
{
    // A fresh start: the dialog's black, though the sample shows the text colour.
    dialogs.expectColorCancel();
    QTest::mouseClick(font().Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs.colorDialogs.size(), 1u);
    EXPECT_EQ(dialogs.colorDialogs[0], QColor(Qt::black));
    EXPECT_EQ(sampleColor(), QColor(Qt::black));

    dialogs.expectColor(QColor(200, 10, 30));
    QTest::mouseClick(font().Button1, Qt::LeftButton);
    EXPECT_EQ(sampleColor(), QColor(200, 10, 30));

    // The dialog opens on the last confirmed colour, and a cancel keeps it.
    dialogs.expectColorCancel();
    QTest::mouseClick(font().Button1, Qt::LeftButton);
    EXPECT_EQ(dialogs.colorDialogs[2], QColor(200, 10, 30));
    EXPECT_EQ(sampleColor(), QColor(200, 10, 30));
    EXPECT_FALSE(list().fontColor().isValid());  // nothing applied yet
}

TEST_F(FontControl, ApplyColoursBothListsAlsoTheHiddenSearchList)
{
    list().setLines({"1 ] a.mp3"});
    ASSERT_FALSE(program->FrmFindForm->isVisible());
    QTest::mouseClick(font().Button2, Qt::LeftButton);  // fresh start: black
    EXPECT_EQ(list().fontColor(), QColor(Qt::black));
    EXPECT_EQ(hits().fontColor(), QColor(Qt::black));

    dialogs.expectColor(QColor(0, 90, 200));
    QTest::mouseClick(font().Button1, Qt::LeftButton);
    EXPECT_EQ(list().fontColor(), QColor(Qt::black));  // Choose alone colours only the sample
    QTest::mouseClick(font().Button2, Qt::LeftButton);
    EXPECT_EQ(list().fontColor(), QColor(0, 90, 200));
    EXPECT_EQ(hits().fontColor(), QColor(0, 90, 200));
    EXPECT_EQ(list().model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 90, 200));
}

TEST_F(FontControl, SizeAndColourAreKeptBetweenOpenings)
{
    dialogs.expectModal("FrmFontControl", [this] {
        font().FontSize->setValue(15);
        dialogs.expectColor(QColor(10, 120, 10));
        font().Button1Click();
    });
    main().N19->action()->trigger();
    dialogs.expectModal("FrmFontControl", [this] {
        EXPECT_EQ(font().FontSize->value(), 15);
        EXPECT_EQ(sampleColor(), QColor(10, 120, 10));
        EXPECT_EQ(font().ColorDialog1.color, QColor(10, 120, 10));
    });
    main().N19->action()->trigger();
    EXPECT_EQ(list().fontSize(), 15);
}

TEST_F(FontControl, TheRealModalRunHoldsTheMainWindowAndKeepsItsStateBetweenRuns)
{
    main().LbxDirName.add("/m/a.mp3");
    list().setLines({"1 ] a.mp3"});
    main().show();
    const int before = font().FontSize->value();
    bool ranInside = false;
    dialogs.expectRealModalRun("FrmFontControl");
    whenModal([&] {
        ranInside = true;
        EXPECT_EQ(font().windowModality(), Qt::ApplicationModal);
        // The main window takes no input meanwhile: Clear list does nothing.
        clickThroughTheWindowSystem(main().BtnClearList);
        EXPECT_EQ(list().count(), 1);
        QTest::keyClick(font().FontSize, Qt::Key_Up);
        QTest::keyClick(font().FontSize, Qt::Key_Up);
    });
    main().N19->action()->trigger();  // returns once the close box ended the run
    EXPECT_TRUE(ranInside);
    EXPECT_FALSE(font().isVisible());
    EXPECT_EQ(list().fontSize(), before + 2);

    int shownSize = 0;
    dialogs.expectRealModalRun("FrmFontControl");
    whenModal([&] { shownSize = font().FontSize->value(); });
    main().N19->action()->trigger();
    EXPECT_EQ(shownSize, before + 2);
    EXPECT_TRUE(dialogs.scriptDone());
    // The same click once the run is over does clear the list.
    clickThroughTheWindowSystem(main().BtnClearList);
    EXPECT_EQ(list().count(), 0);
}
