#include "platform/toolkit/bar_look.h"

#include <QBackingStore>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>

namespace kelvro {

namespace {

// Columns before and after the end of the filled part that differ from both
// the full and the empty bar (the style's rounded end, its shading lines and
// their antialiasing need five), with room to spare.
constexpr int kBefore = 8;
constexpr int kAfter = 8;
// Fills this close to either end of the bar meet its rounded ends.
constexpr int kEndRoom = kBefore + kAfter;

// The filled width the style works out for a value (qfusionstyle's formula).
int fillOf(const QStyleOptionProgressBar& opt, int contentsWidth)
{
    const qint64 steps = std::max<qint64>(1, qint64(opt.maximum) - opt.minimum);
    const qint64 progress = std::max(opt.progress, opt.minimum) - qint64(opt.minimum);
    return static_cast<int>(progress * contentsWidth / steps);
}

// The colour the window paints beneath the bar, if it is a plain one.
bool backgroundBeneath(const QWidget& w, QRgb& colour)
{
    if (w.autoFillBackground())
        return false;
    const QWidget* p = w.parentWidget();
    while (p && !p->autoFillBackground() && !p->isWindow())
        p = p->parentWidget();
    if (!p)
        return false;
    const QBrush brush = p->palette().brush(p->backgroundRole());
    if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)
        return false;
    colour = brush.color().rgba();
    return true;
}

QImage::Format backingFormat(const QWidget& w)
{
    QBackingStore* store = w.window()->backingStore();
    const auto* image = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
    return image ? image->format() : QImage::Format_Invalid;
}

}  // namespace

bool BarLook::keyFor(const QProgressBar& bar, const QStyleOptionProgressBar& opt, Key& key) const
{
    QStyle* style = bar.style();
    const bool plain = style->name() == QLatin1String("fusion") && !opt.textVisible && !opt.invertedAppearance
        && (opt.state & QStyle::State_Horizontal) && opt.direction == Qt::LeftToRight && opt.maximum > opt.minimum
        && bar.devicePixelRatioF() == 1.0;
    if (!plain || !backgroundBeneath(bar, key.background))
        return false;
    key.format = backingFormat(bar);
    if (key.format == QImage::Format_Invalid)
        return false;
    key.size = bar.size();
    key.at = bar.mapTo(bar.window(), QPoint(0, 0));
    key.state = opt.state;
    key.palette = opt.palette.cacheKey();
    key.group = opt.palette.currentColorGroup();
    key.style = style;
    key.contents = style->subElementRect(QStyle::SE_ProgressBarContents, &opt, &bar);
    return key.contents.width() > 2 * kEndRoom;
}

QImage BarLook::painted(const QProgressBar& bar, QStyleOptionProgressBar opt, int fill) const
{
    opt.minimum = 0;
    opt.maximum = key_.contents.width();
    opt.progress = fill;
    // Painted where the window's backing store holds the bar: the raster
    // engine rounds gradients differently at other offsets.
    QImage window(key_.at.x() + key_.size.width(), key_.at.y() + key_.size.height(), key_.format);
    window.fill(key_.background);
    QPainter p(&window);
    p.translate(key_.at);
    p.setFont(bar.font());
    key_.style->drawControl(QStyle::CE_ProgressBar, &opt, &p, &bar);
    p.end();
    return window.copy(QRect(key_.at, key_.size));
}

bool BarLook::fitsEdge(int fill) const
{
    return fill >= kEndRoom && fill <= key_.contents.width() - kEndRoom;
}

void BarLook::drawPart(QPainter& p, const QRect& area, const QRect& target, const QImage& from, int shift) const
{
    const QRect r = target & area;
    if (!r.isEmpty())
        p.drawImage(r, from, r.translated(-shift, 0));
}

void BarLook::drawFill(QPainter& p, const QRect& area, int fill) const
{
    const int from = key_.contents.left() + fill - kBefore;
    const int to = key_.contents.left() + fill + kAfter;
    const int h = key_.size.height();
    drawPart(p, area, QRect(0, 0, from, h), full_, 0);
    drawPart(p, area, QRect(from, 0, to - from + 1, h), edge_, fill - edgeFill_);
    drawPart(p, area, QRect(to + 1, 0, key_.size.width() - to - 1, h), empty_, 0);
}

QImage BarLook::composed(int fill) const
{
    QImage image(key_.size, key_.format);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    drawFill(p, QRect(QPoint(0, 0), key_.size), fill);
    return image;
}

void BarLook::build(const QProgressBar& bar, const QStyleOptionProgressBar& opt)
{
    built_ = true;
    const int width = key_.contents.width();
    empty_ = painted(bar, opt, 0);
    full_ = painted(bar, opt, width);
    edgeFill_ = width / 2;
    edge_ = painted(bar, opt, edgeFill_);
    // The pictures stand for the style only if moving the end is all it does:
    // check fills at both limits and beside the picture's own.
    usable_ = true;
    for (int fill : {kEndRoom, kEndRoom + 1, edgeFill_ + 1, width - kEndRoom - 1, width - kEndRoom})
        usable_ = usable_ && composed(fill) == painted(bar, opt, fill);
}

bool BarLook::paint(QPainter& p, const QRect& area, const QProgressBar& bar, const QStyleOptionProgressBar& opt)
{
    Key key;
    if (!keyFor(bar, opt, key))
        return false;
    if (!built_ || !(key == key_)) {
        key_ = key;
        build(bar, opt);
    }
    if (!usable_)
        return false;
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect all(QPoint(0, 0), key_.size);
    if (opt.progress <= opt.minimum) {
        drawPart(p, area, all, empty_, 0);
        return true;
    }
    if (opt.progress == opt.maximum) {
        drawPart(p, area, all, full_, 0);
        return true;
    }
    const int fill = fillOf(opt, key_.contents.width());
    if (!fitsEdge(fill))
        return false;
    drawFill(p, area, fill);
    return true;
}

}  // namespace kelvro
