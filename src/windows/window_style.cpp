/*
 * Draws the program's icon and gives windows their common look. setUpFixedWindow builds on
 * applyWindowLook, which takes the font from windowFont and an icon painted once by
 * programIconImage. The remaining functions convert between the main window's size rules and its
 * real size, and intercept the cancel key.
 */
#include "windows/window_style.h"

#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace kelvro {

// data/kelvroplay.svg draws the same note on the same 32-unit grid.
QImage programIconImage(int size)
{
    QImage pm(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so the background must be cleared.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 30, 30));
    p.setPen(Qt::NoPen);
    // Size 16 gives s = 0.5, so the first ellipse sits at (2, 10), 5.5 wide.
    const double s = size / 32.0;
    p.drawEllipse(QRectF(4 * s, 20 * s, 11 * s, 9 * s));
    p.drawEllipse(QRectF(17 * s, 17 * s, 11 * s, 9 * s));
    p.drawRect(QRectF(13 * s, 4 * s, 2.5 * s, 21 * s));
    p.drawRect(QRectF(26 * s, 2 * s, 2.5 * s, 20 * s));
    p.drawPolygon(QPolygonF({QPointF(13 * s, 4 * s), QPointF(28.5 * s, 1 * s), QPointF(28.5 * s, 6 * s),
                             QPointF(13 * s, 9 * s)}));
    return pm;
}

namespace {

const QIcon& programIcon()
{
    // Built on the first call, since a QPixmap needs the application object to exist.
    static const QIcon icon = [] {
        QIcon i;
        i.addPixmap(QPixmap::fromImage(programIconImage(32)));
        i.addPixmap(QPixmap::fromImage(programIconImage(16)));
        return i;
    }();
    return icon;
}

}  // namespace

QFont windowFont()
{
    QFont f("DejaVu Sans");
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    return f;
}

void applyWindowLook(QWidget& window)
{
    window.setFont(windowFont());
    window.setBackgroundRole(QPalette::Button);
    window.setAutoFillBackground(true);
    window.setWindowIcon(programIcon());
}

}  // namespace kelvro

namespace kelvro {

QSize outerSizeOf(QSize belowMenu)
{
    // 402 x 407 below the menu gives 410 x 460.
    return belowMenu + QSize(kOuterFrameWidth, kOuterFrameHeight);
}

QSize belowMenuSizeFor(QSize outer)
{
    return outer - QSize(kOuterFrameWidth, kOuterFrameHeight);
}

void setUpFixedWindow(QWidget& window, const char* name, const char* caption, Qt::WindowFlags flags, QSize client)
{
    window.setObjectName(name);
    applyWindowLook(window);
    window.setWindowTitle(QString::fromUtf8(caption));
    // setWindowFlags hides a visible window, so this belongs before show().
    window.setWindowFlags(flags);
    window.setFixedSize(client);
}

}  // namespace kelvro

namespace kelvro {

bool takeCancelKey(QKeyEvent& event)
{
    // The very test QDialog makes before it rejects.
    if (!event.matches(QKeySequence::Cancel))
        return false;
    // Accepting keeps the key from the parent widget; the caller must still skip QDialog's own
    // handler.
    event.accept();
    return true;
}

}  // namespace kelvro
