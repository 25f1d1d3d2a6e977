#pragma once
// A bar gauge that shows its percentage as text: black bar on white, framed.
// The text is trunc(100 x (progress - min) / (max - min)) followed by "%", or
// "0%" when max equals min. Setting a value redraws the gauge at once, and
// only when the shown percentage changes, so a handler that runs to its end
// without returning to the event loop still shows its progress.
#include <QString>
#include <QWidget>

namespace kelvro {

class Gauge : public QWidget {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent = nullptr);

    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int progress() const { return progress_; }
    void setMaximum(int max);
    void setProgress(int progress);
    int percent() const;
    QString text() const { return QString::number(percent()) + '%'; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redrawIfChanged();
    int min_ = 0;
    int max_ = 100;
    int progress_ = 0;
    int shownPercent_ = 0;
};

// Lets repaint() draw a window shown moments ago, before the window system
// has reported it exposed, for a handler that keeps the event loop waiting
// until it has finished. Qt marks the window mapped itself once the exposure
// arrives; a window manager may still show it only then.
void exposeNow(QWidget& window);

}  // namespace kelvro
