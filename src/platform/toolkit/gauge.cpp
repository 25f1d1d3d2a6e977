/*
 * Keeps a gauge's percentage, its painted bar and its screen-reader value in step. Both setters
 * store their value and call redrawIfChanged(), which compares percent() with the percentage last
 * recorded and, on a change, repaints a visible gauge before it notifies assistive technology.
 * Painting and the accessible object read the gauge's current fields.
 */
#include "platform/toolkit/gauge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>

namespace kelvro {

namespace {

// Screen readers read the percentage as the gauge's value.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return gauge()->text();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return gauge()->progress(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return gauge()->maximum(); }
    QVariant minimumValue() const override { return gauge()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    const Gauge* gauge() const { return static_cast<const Gauge*>(widget()); }
};

QAccessibleInterface* gaugeAccessible(const QString& className, QObject* object)
{
    // The name check makes the static_cast in gauge() valid; null for other objects lets Qt try
    // its other factories.
    if (className == QLatin1String("kelvro::Gauge") && object && object->isWidgetType())
        return new GaugeAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(gaugeAccessible);
        return true;
    }();
    (void)installed;
    setAccessibleName("Progress");
}

int Gauge::percent() const
{
    // An empty range would divide by zero. Below, 64-bit arithmetic keeps 100 x progress from
    // overflowing: 2 of 3 gives 200 / 3 = 66.
    if (max_ == min_)
        return 0;
    return static_cast<int>(100LL * (static_cast<long long>(progress_) - min_) / (static_cast<long long>(max_) - min_));
}

void Gauge::setMaximum(int max)
{
    max_ = max;
    redrawIfChanged();
}

void Gauge::setProgress(int progress)
{
    progress_ = progress;
    redrawIfChanged();
}

void Gauge::redrawIfChanged()
{
    const int p = percent();
    if (p == shownPercent_)
        return;
    // Recorded even while hidden, since a later paint works out the percentage afresh.
    shownPercent_ = p;
    if (isVisible())
        repaint();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent e(this, progress_);
        QAccessible::updateAccessibility(&e);
    }
}

void Gauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::gray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Progress beyond the range still reads as, say, 120% in the text, but the bar stops at the
    // frame.
    const int p100 = std::clamp(percent(), 0, 100);
    const QRect bar(inner.left(), inner.top(), inner.width() * p100 / 100, inner.height());
    p.fillRect(bar, Qt::black);
    // The text reads in white over the bar and in black beside it.
    const QString t = text();
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, t);
    // This replaces the first clip, so the two passes never overlap: at 37% of 200 pixels, white
    // text covers 74 and black the other 126.
    p.setClipRect(inner.adjusted(bar.width(), 0, 0, 0));
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, t);
}

void exposeNow(QWidget& window)
{
    if (window.isVisible())
        window.setAttribute(Qt::WA_Mapped);
}

}  // namespace kelvro
