/*
 * Shows rows of UTF-8 text in a Qt list view and keeps its own record of which rows are selected.
 * Lines live in the model, while sel_ holds one flag per line and selCount_ their sum, so sel_
 * must grow, shrink and reset together with the lines. Selection changes reach the flags through
 * the selection model's signal, except where that signal is blocked or not sent and the flags are
 * reset by hand. The caret is the view's current index and moves without touching the selection.
 * Mouse presses, double-clicks and dropped files are handed on to callbacks.
 */
#include "platform/toolkit/qt_list_box.h"

#include "platform/system/error.h"

#include <QAccessible>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <cmath>

namespace kelvro {

namespace {

// Rows are as wide as the extent, so the view scrolls exactly that far.
class ExtentDelegate : public QStyledItemDelegate {
public:
    ExtentDelegate(const LinesModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // The height stays what the style computes from the font; the measured text width is
        // discarded.
        s.setWidth(model_.extent);
        return s;
    }

private:
    const LinesModel& model_;
};

QString toQt(const std::string& s)
{
    // The length is passed explicitly, so a line with an embedded zero byte is not cut short
    // there.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

int LinesModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows exist only under the invalid root index, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(lines.size());
}

QVariant LinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(lines.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return toQt(lines[static_cast<std::size_t>(index.row())]);
    case Qt::ForegroundRole:
        return color.isValid() ? QVariant(color) : QVariant();
    default:
        return {};
    }
}

QtListBox::QtListBox(QWidget* parent, bool multiSelect) : QListView(parent)
{
    setModel(&model_);
    setItemDelegate(new ExtentDelegate(model_, this));
    // The view may measure one row and reuse its size for the rest, so a change of extent or font
    // has to force a new layout.
    setUniformItemSizes(true);
    setSelectionMode(multiSelect ? ExtendedSelection : SingleSelection);
    setHorizontalScrollMode(ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setEditTriggers(NoEditTriggers);
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &QtListBox::onSelectionChanged);
    setFontSize(10);
}

void QtListBox::check(int i) const
{
    // Valid rows run from 0 to count() - 1. The -1 that itemIndex gives for an empty list
    // therefore throws here.
    if (i < 0 || i >= count())
        throw Error(listIndexError(i));
}

int QtListBox::count() const
{
    return static_cast<int>(model_.lines.size());
}

std::string QtListBox::line(int i) const
{
    check(i);
    return model_.lines[static_cast<std::size_t>(i)];
}

void QtListBox::add(const std::string& text)
{
    const int row = count();
    model_.beginInsertRows({}, row, row);
    model_.lines.push_back(text);
    // The flag is added before endInsertRows announces the row, so anything reacting to the signal
    // finds sel_ as long as the lines.
    sel_.push_back(0);
    model_.endInsertRows();
    if (row == 0)
        setItemIndex(0);
}

void QtListBox::remove(int i)
{
    check(i);
    model_.beginRemoveRows({}, i, i);
    // beginRemoveRows lets the selection model drop the row first, and onSelectionChanged may then
    // already have cleared this flag and lowered the count. Subtracting the flag's present value
    // takes off only what is left, so the row is never counted twice.
    selCount_ -= sel_[static_cast<std::size_t>(i)];
    model_.lines.erase(model_.lines.begin() + i);
    sel_.erase(sel_.begin() + i);
    model_.endRemoveRows();
}

void QtListBox::clear()
{
    setLines({});
}

void QtListBox::replace(int i, const std::string& text)
{
    check(i);
    // The new text starts unselected; deselecting leaves the caret where it is.
    setSelected(i, false);
    model_.lines[static_cast<std::size_t>(i)] = text;
    const QModelIndex idx = model_.index(i);
    emit model_.dataChanged(idx, idx);
}

void QtListBox::exchange(int i, int j)
{
    check(i);
    check(j);
    // The caret follows its line rather than its row: with the caret on 2, exchange(2, 5) leaves
    // it on 5. Both lines end up unselected.
    const int caret = itemIndex();
    setSelected(i, false);
    setSelected(j, false);
    std::swap(model_.lines[static_cast<std::size_t>(i)], model_.lines[static_cast<std::size_t>(j)]);
    emit model_.dataChanged(model_.index(std::min(i, j)), model_.index(std::max(i, j)));
    if (caret == i)
        setItemIndex(j);
    else if (caret == j)
        setItemIndex(i);
}

void QtListBox::setLines(std::vector<std::string> lines)
{
    model_.beginResetModel();
    model_.lines = std::move(lines);
    // A model reset clears the selection model without a selectionChanged signal, so the flags are
    // sized and zeroed here, before endResetModel lets the view read the new lines.
    resetFlags();
    model_.endResetModel();
    if (count() > 0)
        setItemIndex(0);
}

void QtListBox::resetFlags()
{
    sel_.assign(model_.lines.size(), 0);
    selCount_ = 0;
}

bool QtListBox::selected(int i) const
{
    check(i);
    return sel_[static_cast<std::size_t>(i)] != 0;
}

void QtListBox::setSelected(int i, bool on)
{
    check(i);
    const QModelIndex idx = model_.index(i);
    // Selecting also moves the caret to the row; deselecting does not, and does nothing for a row
    // that is not selected.
    if (on) {
        selectionModel()->select(idx, QItemSelectionModel::Select);
        setItemIndex(i);
    } else if (sel_[static_cast<std::size_t>(i)]) {
        selectionModel()->select(idx, QItemSelectionModel::Deselect);
    }
}

void QtListBox::clearSelection()
{
    if (selCount_ == 0)
        return;
    // Told of the drop, the view works out the screen region of every
    // dropped range one by one: most of a mode switch with thousands of
    // separate lines selected. Dropped quietly, the whole list repaints
    // instead. Screen readers still hear of it the ordinary way.
    if (QAccessible::isActive()) {
        selectionModel()->clearSelection();
        return;
    }
    {
        const QSignalBlocker quiet(selectionModel());
        selectionModel()->clearSelection();
    }
    // With the signal blocked, onSelectionChanged did not run, so the flags and the count are
    // cleared here.
    resetFlags();
    viewport()->update();
}

int QtListBox::itemIndex() const
{
    const QModelIndex cur = currentIndex();
    if (cur.isValid())
        return cur.row();
    // With no current index the first row stands in as the caret, and -1 means an empty list.
    return count() > 0 ? 0 : -1;
}

void QtListBox::setItemIndex(int i)
{
    // Through the view, so the Shift-click anchor moves with the caret.
    settingCaret_ = true;
    // Setting the current index makes the view ask selectionCommand what to select; settingCaret_
    // makes it answer NoUpdate, so the selection stays. An index out of range clears the current
    // index.
    QAbstractItemView::setCurrentIndex(i >= 0 && i < count() ? model_.index(i) : QModelIndex());
    settingCaret_ = false;
}

QItemSelectionModel::SelectionFlags QtListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    if (settingCaret_)
        return QItemSelectionModel::NoUpdate;
    return QListView::selectionCommand(index, event);
}

void QtListBox::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    auto apply = [this](const QItemSelection& sel, unsigned char value) {
        for (const QItemSelectionRange& r : sel) {
            for (int row = r.top(); row <= r.bottom() && row < count(); ++row) {
                unsigned char& flag = sel_[static_cast<std::size_t>(row)];
                // Only real changes are counted, so a repeated report does no harm: selecting rows
                // 2 to 5 with row 3 already flagged adds 3, not 4.
                if (flag != value) {
                    selCount_ += value ? 1 : -1;
                    flag = value;
                }
            }
        }
    };
    apply(deselected, 0);
    apply(selected, 1);
}

void QtListBox::setFontSize(int points)
{
    fontSize_ = points;
    QFont f("Liberation Mono");
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    // Points become pixels at 96 to the inch, whatever the screen reports: 10 points give 13.32,
    // rounded to 13, and 11 give 14.66, rounded to 15.
    f.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0 - 0.01)));
    setFont(f);
    doItemsLayout();
}

void QtListBox::setFontColor(const QColor& c)
{
    model_.color = c;
    if (count() > 0)
        emit model_.dataChanged(model_.index(0), model_.index(count() - 1));
    viewport()->update();
}

void QtListBox::setHorizontalExtent(int pixels)
{
    if (pixels == model_.extent)
        return;
    model_.extent = pixels;
    // Rows have to be laid out again to take the new width from the delegate; updateGeometries
    // then resets the scroll range.
    doItemsLayout();
    updateGeometries();
}

void QtListBox::setFillsParent(bool on)
{
    QWidget* parent = parentWidget();
    if (on == fillsParent_ || !parent)
        return;
    fillsParent_ = on;
    if (on) {
        parent->installEventFilter(this);
        // The filter sees only later resizes, so the present size is taken over at once.
        setGeometry(parent->rect());
    } else {
        parent->removeEventFilter(this);
    }
}

bool QtListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (fillsParent_ && event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    return QListView::eventFilter(watched, event);
}

void QtListBox::repaintNow()
{
    viewport()->repaint();
}

void QtListBox::updateGeometries()
{
    QListView::updateGeometries();
    // Replaces the range the base class has just set, so this must come after it. An extent of 900
    // in a viewport 640 wide scrolls from 0 to 260; an extent of 500 does not scroll.
    horizontalScrollBar()->setRange(0, std::max(0, model_.extent - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void QtListBox::keyPressEvent(QKeyEvent* event)
{
    // A plain list box has neither select-all nor copy; the window's
    // shortcuts own these keys.
    if (event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Copy)) {
        // An ignored key event goes on to the parent widget.
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

// Selection and caret follow the left button only: a right press pauses and
// must not change what plays next, what Play starts or what Delete removes.
void QtListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QListView::mousePressEvent(event);
    else
        event->accept();
    // Called after the base class has handled a left press, so the callback sees the caret and
    // selection already updated.
    if (onMouseDown)
        onMouseDown(event->button());
}

void QtListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QListView::mouseReleaseEvent(event);
    else
        event->accept();
}

void QtListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double-click is a press as well.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        if (onMouseDown)
            onMouseDown(event->button());
        return;
    }
    QListView::mouseDoubleClickEvent(event);
    if (onDoubleClick)
        onDoubleClick();
}

// ---- Files dropped from outside ------------------------------------------

namespace {

std::vector<std::string> droppedPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        // Links that are not local files are skipped, so a drop holding nothing else yields an
        // empty list and is refused.
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return paths;
}

}  // namespace

void QtListBox::acceptFileDrops(std::function<void(std::vector<std::string>)> handler)
{
    onDropFiles_ = std::move(handler);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The list takes drops but starts no drags of its own rows.
    setDragDropMode(DropOnly);
}

void QtListBox::dragEnterEvent(QDragEnterEvent* event)
{
    // Decided here without the base class, which would judge the data by the types the model
    // accepts.
    if (onDropFiles_ && !droppedPaths(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void QtListBox::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt asks again as the drag moves, so the test of dragEnterEvent is repeated.
    if (onDropFiles_ && !droppedPaths(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void QtListBox::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths = droppedPaths(event->mimeData());
    if (!onDropFiles_ || paths.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    onDropFiles_(std::move(paths));
}

}  // namespace kelvro
