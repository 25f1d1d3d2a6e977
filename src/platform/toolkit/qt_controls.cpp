#include "platform/toolkit/qt_controls.h"

#include "platform/system/dispatch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>

namespace kelvro {

QString toQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string fromQString(const QString& s)
{
    return s.toStdString();
}

namespace {

// The bar's value for screen readers, read when they ask.
class BarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit BarAccessible(QtProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar), bar_(bar) {}
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Value)
            return QAccessibleWidget::text(t);
        const long long max = std::max(1, bar_->max());
        return QString::number(100LL * bar_->accessiblePosition() / max) + QLatin1Char('%');
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return bar_->accessiblePosition(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return bar_->max(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }

private:
    QtProgressBar* bar_;
};

QAccessibleInterface* barAccessible(const QString&, QObject* object)
{
    if (auto* bar = dynamic_cast<QtProgressBar*>(object))
        return new BarAccessible(bar);
    return nullptr;
}

}  // namespace

QtProgressBar::QtProgressBar(QWidget* parent) : QProgressBar(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(barAccessible);
        return true;
    }();
    (void)installed;
    setTextVisible(false);
    show();
}

int QtProgressBar::accessiblePosition() const
{
    const std::optional<int> live = livePosition ? livePosition() : std::nullopt;
    return live ? std::clamp(*live, 0, max_) : position_;
}

void QtProgressBar::setMax(int max)
{
    max_ = std::max(0, max);
    position_ = std::min(position_, max_);
    show();
}

void QtProgressBar::setPosition(int position)
{
    position_ = std::clamp(position, 0, max_);
    show();
}

bool QtProgressBar::showsAlike(int a, int b) const
{
    // The ends are drawn apart from the rest, and 0 and max always repaint.
    const auto inside = [this](int v) { return v > 0 && v < max_; };
    return inside(a) && inside(b) && max_ == QProgressBar::maximum() && filledPixels(a) == filledPixels(b);
}

int QtProgressBar::filledPixels(int value) const
{
    return static_cast<int>(static_cast<long long>(value) * width() / std::max(1, QProgressBar::maximum()));
}

void QtProgressBar::show()
{
    // An empty range would turn the bar into a busy indicator.
    const int range = max_ > 0 ? max_ : 1;
    if (range != QProgressBar::maximum()) {
        QProgressBar::setRange(0, range);
        QProgressBar::setValue(position_);
        return;
    }
    // Timer1 moves the position ten times a second; Qt repaints and notifies
    // for every new value. Pass it on only when the filled part changes.
    const int shown = QProgressBar::value();
    if (position_ != shown
        && (position_ == 0 || position_ == max_ || filledPixels(position_) != filledPixels(shown)))
        moveTo(position_);
}

void QtProgressBar::moveTo(int value)
{
    // QProgressBar repaints all of itself through the style, at once, for
    // each new value. Only the columns about the end of the filled part
    // change; they are painted with the next paint of the window.
    if (!updatesEnabled() || !isVisible()) {
        QProgressBar::setValue(value);
        return;
    }
    const int from = filledPixels(QProgressBar::value());
    const int to = filledPixels(value);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QProgressBar::setValue(value);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    // The style rounds and shades the end of the filled part a few pixels wide.
    constexpr int kEnd = 4;
    update(QRect(std::min(from, to) - kEnd, 0, std::abs(to - from) + 2 * kEnd + 1, height()));
}

void QtProgressBar::resizeEvent(QResizeEvent* event)
{
    QProgressBar::resizeEvent(event);
    QProgressBar::setValue(position_);
}

void QtProgressBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        holding_ = true;
    event->accept();
}

void QtProgressBar::mouseReleaseEvent(QMouseEvent* event)
{
    const bool held = holding_;
    if (event->button() == Qt::LeftButton)
        holding_ = false;
    const QPoint p = event->position().toPoint();
    if (onMouseUp && (held || rect().contains(p)))
        onMouseUp(event->button(), p.x(), p.y());
}

void QtLabel::setText(std::string_view text)
{
    // The time label is set ten times a second; most ticks change nothing.
    const QUtf8StringView view(text.data(), static_cast<qsizetype>(text.size()));
    if (QAnyStringView::equal(QLabel::text(), view))
        return;
    QLabel::setText(view.toString());
}

QtCheckBox::QtCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(this, &QCheckBox::toggled, this, [this] { guarded([this] { if (onClick) onClick(); }); });
}

void QtCheckBox::setChecked(bool on)
{
    RaisedFromCode raising;
    QCheckBox::setChecked(on);
    raising.rethrow();
}

MenuItem::MenuItem(QAction* action, std::function<void()> handler) : action_(action)
{
    QObject::connect(action, &QAction::triggered, action, [action, handler = std::move(handler)] {
        // Qt flips a checkable action before telling us; undo that first.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        guarded(handler);
    });
}

QPushButton* makeButton(QWidget* parent, const QString& text, QRect geometry, std::function<void()> onClick)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);  // Enter belongs to the focused control
    QObject::connect(b, &QPushButton::clicked, b, [onClick = std::move(onClick)] { guarded(onClick); });
    return b;
}

}  // namespace kelvro
