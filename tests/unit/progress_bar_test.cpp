// The progress bar passes a move on only when its filled width changes and
// then repaints only the columns about the end of the fill: what the window
// shows must be what a stock QProgressBar of the same size and value shows,
// at every filled width.
#include "support/app_fixture.h"

#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QScreen>

using namespace kelvro;
using namespace kelvro::test;

class ProgressBarLook : public AppFixture {
protected:
    void SetUp() override { startWith({"a.mp3"}, 3000); }
    static void settle()
    {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    QImage shown(const QWidget& w)
    {
        const QPoint at = w.mapTo(&main(), QPoint(0, 0));
        return main().screen()->grabWindow(main().winId(), at.x(), at.y(), w.width(), w.height()).toImage();
    }
};

TEST_F(ProgressBarLook, EveryFilledWidthShowsWhatTheStylePaints)
{
    QtProgressBar& bar = *main().ProgressBar1;
    QProgressBar stock(bar.parentWidget());
    stock.setGeometry(bar.geometry());
    stock.setTextVisible(false);
    const int width = bar.width();
    const int unit = 1000;
    bar.setMax(width * unit);
    stock.setRange(0, width * unit);
    for (bool enabled : {true, false}) {
        bar.setEnabled(enabled);
        stock.setEnabled(enabled);
        std::vector<int> positions;
        for (int w = 0; w <= width; ++w)
            positions.push_back(w * unit);
        positions.push_back(width * unit - 1);  // the last column filled, not yet complete
        positions.push_back(1);                 // started, nothing filled yet
        for (int position : positions) {
            // One at a time: each paints over the window's background.
            bar.hide();
            stock.setValue(position);
            stock.show();
            settle();
            const QImage expected = shown(stock);
            stock.hide();
            bar.setPosition(position);
            bar.setVisible(true);
            settle();
            ASSERT_EQ(shown(bar), expected) << "at " << position << (enabled ? "" : ", disabled");
        }
    }
}
