/*
 * Fits Qt widgets to the program's handlers. Signals of the check box, the menu item and the
 * button run their handler through guarded(), which keeps exceptions out of Qt's frames. The
 * progress bar holds its own position and maximum and passes both on to Qt after each change.
 */
#include "platform/qt_controls.h"

#include "platform/dispatch.h"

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

QtProgressBar::QtProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    show();
}

void QtProgressBar::setMax(int max)
{
    // A negative maximum counts as 0, which also keeps the bounds of std::clamp in setPosition()
    // in order. Lowering it pulls the position along: at 80, setMax(50) leaves 50, and a later
    // setMax(100) does not bring 80 back.
    max_ = std::max(0, max);
    position_ = std::min(position_, max_);
    show();
}

void QtProgressBar::setPosition(int position)
{
    position_ = std::clamp(position, 0, max_);
    show();
}

void QtProgressBar::show()
{
    // An empty range would turn the bar into a busy indicator.
    QProgressBar::setRange(0, max_ > 0 ? max_ : 1);
    QProgressBar::setValue(position_);
}

void QtProgressBar::mouseReleaseEvent(QMouseEvent* event)
{
    QProgressBar::mouseReleaseEvent(event);
    if (onMouseUp) {
        const QPoint p = event->position().toPoint();
        onMouseUp(event->button(), p.x(), p.y());
    }
}

QtCheckBox::QtCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // onClick is read at each toggle, so it may be set after construction.
    connect(this, &QCheckBox::toggled, this, [this] { guarded([this] { if (onClick) onClick(); }); });
}

void QtCheckBox::setChecked(bool on)
{
    // A change of state emits toggled inside the Qt call. The guard makes an error of onClick wait
    // until Qt has returned, and rethrow() then raises it for the caller.
    RaisedFromCode raising;
    QCheckBox::setChecked(on);
    raising.rethrow();
}

MenuItem::MenuItem(QAction* action, std::function<void()> handler) : action_(action)
{
    // The action is sender and context at once and the handler is moved into the connection, so
    // neither depends on this MenuItem staying alive.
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
