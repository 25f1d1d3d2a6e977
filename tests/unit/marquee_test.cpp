// Timer2: the caption marquee and the control panel's time label.
#include "playback/marquee.h"
#include "support/app_fixture.h"
#include "windows/frm_control_playing.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <climits>

using namespace kelvro;
using namespace kelvro::test;

TEST(TimeLabel, WorkedExamplesRoundingAndWrap)
{
    struct Case {
        int position, length;
        const char* label;
    };
    const Case cases[] = {
        {83500, 245000, "34 %  <<>> 1:24 / 4:05"},  // 83.5 s rounds to the even 84
        {82500, 245000, "34 %  <<>> 1:22 / 4:05"},  // 82.5 s rounds to the even 82
        {0, 245000, "0 %  <<>> 0:00 / 4:05"},
        {1500, 2500, "60 %  <<>> 0:02 / 0:02"},     // 1.5 -> 2, 2.5 -> 2
        {1, 200, "0 %  <<>> 0:00 / 0:00"},          // 0.5 % -> 0
        {3, 200, "2 %  <<>> 0:00 / 0:00"},          // 1.5 % -> 2
        {3899499, 3900000, "100 %  <<>> 64:59 / 65:00"},  // minutes have no upper bound
        {59500, 600000, "10 %  <<>> 1:00 / 10:00"},  // 59.5 s -> 60 s -> 1:00
        {500, 0, "0 %  <<>> 0:00 / 0:00"},          // a zero length shows 0 %
        // position x 100 is a 32-bit product: 2,147,483,700 wraps to -2,147,483,596
        {21474837, 25000000, "-86 %  <<>> 357:55 / 416:40"},
    };
    for (const Case& c : cases) {
        char buf[kTimeLabelSize];
        EXPECT_EQ(formatTimeLabel(buf, c.position, c.length), c.label) << c.position << " / " << c.length;
    }
}

class Marquee : public AppFixture {
protected:
    void SetUp() override
    {
        startWith({"short.mp3", "A rather long file name that does not fit - très long titre.mp3"}, 245000);
        play(0);
    }
    void play(int line)
    {
        main().LbxFileName->setItemIndex(line);
        main().LbxFileName->onDoubleClick();
    }
    QtLabel& label() { return *program->FrmControlPlaying->Label1; }
    int threshold() { return main().outerWidth() - 180; }
};

TEST_F(Marquee, OuterWidthInStandardModeIs410)
{
    EXPECT_EQ(main().outerWidth(), 410);
}

TEST_F(Marquee, LabelFollowsTheDeviceWhileThePanelShows)
{
    device().setPosition(83500);
    clock.advance(100);
    EXPECT_EQ(label().text(), "34 %  <<>> 1:24 / 4:05");
    EXPECT_EQ(label().QLabel::text().toStdString(), "34 %  <<>> 1:24 / 4:05");
    // Screen readers read the label's text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&label());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->text(QAccessible::Name).contains("1:24")) << a->text(QAccessible::Name).toStdString();

    program->FrmControlPlaying->showMinimized();  // minimized still counts as shown
    device().setPosition(0);
    clock.advance(100);
    EXPECT_EQ(label().text(), "0 %  <<>> 0:00 / 4:05");

    program->FrmControlPlaying->hide();  // its close box hides it
    device().setPosition(82500);
    clock.advance(100);
    EXPECT_EQ(label().text(), "0 %  <<>> 0:00 / 4:05");

    main().BtnPanelControl->click();
    clock.advance(100);
    EXPECT_EQ(label().text(), "34 %  <<>> 1:22 / 4:05");
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(Marquee, ClosedDeviceLeavesTheLabelAsItWasWithoutErrors)
{
    clock.advance(1000);
    const std::string before = label().text();
    device().close();  // as after a failed open: FileName still set
    clock.advance(1000);
    EXPECT_EQ(label().text(), before);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(Marquee, ShortCaptionStaysWhole)
{
    ASSERT_LE(main().fields.TitleWidth, threshold());
    clock.advance(500);
    EXPECT_EQ(main().caption(), " >>> short.mp3 <<< ");
}

TEST_F(Marquee, WideCaptionRotatesOneCharacterPerTick)
{
    play(1);
    const std::string whole = " >>> A rather long file name that does not fit - très long titre.mp3 <<< ";
    ASSERT_EQ(main().caption(), whole);
    ASSERT_GT(main().fields.TitleWidth, threshold());
    clock.advance(100);
    EXPECT_EQ(main().caption(), whole.substr(1) + " ");
    clock.advance(100);
    EXPECT_EQ(main().caption(), whole.substr(2) + " >");
    EXPECT_EQ(main().fields.MarqueeText, main().caption());
    // Every step is whole characters: after one turn the caption is back.
    const int chars = QString::fromStdString(whole).size();
    for (int i = 2; i < chars; ++i) {
        clock.advance(100);
        ASSERT_EQ(QString::fromStdString(main().caption()).toStdString(), main().caption()) << "step " << i;
    }
    EXPECT_EQ(main().caption(), whole);
    EXPECT_EQ(main().windowTitle().toStdString(), whole);
}

TEST_F(Marquee, TheThresholdIsStrictAndWideningRestoresTheWholeCaption)
{
    play(1);
    const std::string whole = main().caption();
    struct Case {
        int titleWidthOverThreshold;
        bool rotates;
    };
    for (const Case c : {Case {0, false}, Case {1, true}, Case {-1, false}}) {
        main().fields.TitleWidth = threshold() + c.titleWidthOverThreshold;
        main().setCaption(whole);
        clock.advance(100);
        EXPECT_EQ(main().caption() != whole, c.rotates) << c.titleWidthOverThreshold;
    }
    // Half-way through a rotation the window grows wide enough: the next tick
    // shows the whole caption; narrowed again, rotation resumes from it.
    main().fields.TitleWidth = 400;
    clock.advance(300);
    ASSERT_NE(main().caption(), whole);
    const QSize standard = main().size();
    main().setFixedSize(standard + QSize(200, 0));
    QApplication::sendPostedEvents();
    ASSERT_EQ(main().outerWidth(), 610);
    clock.advance(100);
    EXPECT_EQ(main().caption(), whole);
    main().setFixedSize(standard);
    QApplication::sendPostedEvents();
    clock.advance(100);
    EXPECT_EQ(main().caption(), whole.substr(1) + " ");
}

TEST_F(Marquee, TitleCaptionIsNeverRotatedButReplaced)
{
    main().fields.TitleWidth = 1000;
    main().setCaption("Kelvro player");
    clock.advance(100);
    EXPECT_EQ(main().caption(), " >>> short.mp3 <<< ");
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

TEST_F(Marquee, BarAndLabelRepaintOnlyForVisibleChanges)
{
    QtProgressBar& bar = *main().ProgressBar1;
    QtLabel& time = label();
    PaintCounter barPaints(&bar);
    PaintCounter labelPaints(&time);
    auto settle = [] {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    };
    bar.setMax(399000);  // about 1000 ms to the pixel
    bar.setPosition(0);
    time.setText("1 %  <<>> 0:03 / 6:39");
    settle();
    barPaints.paints = labelPaints.paints = 0;

    bar.setPosition(300);  // the same pixel column
    bar.setPosition(600);
    time.setText("1 %  <<>> 0:03 / 6:39");
    settle();
    EXPECT_EQ(bar.position(), 600);  // the handlers still see the exact value
    EXPECT_EQ(bar.QProgressBar::value(), 0);  // Qt is not told: no signal, no notice to readers
    EXPECT_EQ(barPaints.paints, 0);
    EXPECT_EQ(labelPaints.paints, 0);

    bar.setPosition(200000);
    time.setText("1 %  <<>> 0:05 / 6:39");
    settle();
    EXPECT_GT(barPaints.paints, 0);
    EXPECT_GT(labelPaints.paints, 0);
    EXPECT_EQ(bar.QProgressBar::value(), 200000);
    EXPECT_EQ(time.text(), "1 %  <<>> 0:05 / 6:39");
}

// The bar repaints only the columns about the end of its filled part: moved
// forwards and back by any amount, what the window shows must still be what
// painting the whole bar afresh shows.
TEST_F(Marquee, BarRepaintedInPartsShowsWhatAWholePaintShows)
{
    QtProgressBar& bar = *main().ProgressBar1;
    auto settle = [] {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    };
    auto shown = [&] {
        const QPoint at = bar.mapTo(&main(), QPoint(0, 0));
        return main().screen()->grabWindow(main().winId(), at.x(), at.y(), bar.width(), bar.height()).toImage();
    };
    bar.setMax(399000);
    bar.setPosition(0);
    settle();
    for (int position : {1000, 2000, 3000, 50000, 51000, 48000, 200000, 2000, 398000, 399000, 398999, 0, 120000}) {
        bar.setPosition(position);
        settle();
        const QImage moved = shown();
        bar.repaint();
        settle();
        EXPECT_EQ(moved, shown()) << "at " << position;
    }
}

// Timer2 rests only where its coming ticks change nothing until a handler
// runs (or, while a track plays with its time shown, for as many ticks as the
// label stays): the ticks here run on, to show what a rest would have skipped.
TEST_F(Marquee, Timer2RestsExactlyWhenItsTicksChangeNothing)
{
    clock.honourRest = false;
    auto shown = [&] { return main().caption() + " | " + label().text(); };
    struct Case {
        const char* state;
        std::function<void()> reach;
        bool rests;
    };
    const Case cases[] = {
        {"playing, the panel showing", [] {}, true},
        {"playing, the panel hidden", [&] { program->FrmControlPlaying->hide(); }, true},
        {"paused, the panel hidden", [&] { program->FrmControlPlaying->Button2->click(); }, true},
        {"stopped on the panel", [&] {
             main().BtnPanelControl->click();
             program->FrmControlPlaying->Button3->click();
         }, true},
        {"device closed, as after the list ended", [&] {
             play(0);
             device().close();
         }, true},
        {"a wide caption with the device closed", [&] {
             play(1);
             device().close();
         }, false},
    };
    // 100 ticks: a wide caption comes round to its whole form now and then.
    for (const Case& c : cases) {
        c.reach();
        clock.advance(100);
        bool everRested = false;
        int quiet = 0;  // coming ticks a rest said would change nothing
        for (int tick = 1; tick <= 100; ++tick) {
            if (clock.rested(*main().Timer2)) {
                everRested = true;
                const int ticks = clock.restedTicks(*main().Timer2);
                quiet = ticks == 0 ? INT_MAX : ticks;
            }
            const std::string before = shown();
            clock.advance(100);
            if (quiet > 0) {
                ASSERT_EQ(shown(), before) << c.state << ", tick " << tick;
                --quiet;
            }
        }
        EXPECT_EQ(everRested, c.rests) << c.state;
        EXPECT_TRUE(main().Timer2->enabled()) << c.state;
    }
    EXPECT_TRUE(dialogs.errors.empty());
}
