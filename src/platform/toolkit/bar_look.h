#pragma once
// The progress bar's pixels without the style's path work on every move.
//
// Fusion paints a horizontal bar whose filled part ends at column w as three
// stretches: left of the end it is the full bar, right of it the empty bar,
// and the few columns about the end are the same for every w away from the
// rounded ends, only moved. So three pictures painted once through the style
// (empty, full, and one ending mid-way) give every fill between the ends;
// the ends themselves, other styles and anything unusual go to the style.
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QStyleOptionProgressBar>

class QPainter;
class QProgressBar;
class QStyle;

namespace kelvro {

class BarLook {
public:
    // Paints the bar as `opt` shows it, limited to `area` (widget
    // coordinates); false when only the style can, and nothing is painted.
    bool paint(QPainter& p, const QRect& area, const QProgressBar& bar, const QStyleOptionProgressBar& opt);
    // The pictures stand for the style in the bar's present look.
    bool inUse() const { return built_ && usable_; }

private:
    struct Key {
        QSize size;
        QPoint at;  // in the window
        QStyle::State state;
        qint64 palette = 0;
        QPalette::ColorGroup group = QPalette::Active;
        QRgb background = 0;
        const QStyle* style = nullptr;
        QImage::Format format = QImage::Format_Invalid;
        QRect contents;
        bool operator==(const Key&) const = default;
    };
    bool keyFor(const QProgressBar& bar, const QStyleOptionProgressBar& opt, Key& key) const;
    void build(const QProgressBar& bar, const QStyleOptionProgressBar& opt);
    QImage painted(const QProgressBar& bar, QStyleOptionProgressBar opt, int fill) const;
    QImage composed(int fill) const;
    void drawFill(QPainter& p, const QRect& area, int fill) const;
    bool fitsEdge(int fill) const;
    void drawPart(QPainter& p, const QRect& area, const QRect& target, const QImage& from, int shift) const;

    Key key_;
    bool built_ = false;
    bool usable_ = false;
    QImage empty_, full_, edge_;
    int edgeFill_ = 0;
};

}  // namespace kelvro
