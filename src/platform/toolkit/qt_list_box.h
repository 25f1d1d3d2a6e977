#pragma once
// The display list on Qt: a list view over a plain model of UTF-8 lines, with
// the caret (current index) kept apart from the selection and a stored
// horizontal extent that drives the sideways scroll range.
#include "platform/toolkit/list_box.h"

#include <QAbstractListModel>
#include <QListView>
#include <functional>

namespace kelvro {

class LinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    using QAbstractListModel::beginInsertRows;
    using QAbstractListModel::beginRemoveRows;
    using QAbstractListModel::beginResetModel;
    using QAbstractListModel::endInsertRows;
    using QAbstractListModel::endRemoveRows;
    using QAbstractListModel::endResetModel;

    std::vector<std::string> lines;
    QColor color;
    int extent = 0;
};

class QtListBox : public QListView, public ListBox {
    Q_OBJECT
public:
    explicit QtListBox(QWidget* parent = nullptr, bool multiSelect = true);

    int count() const override;
    std::string line(int i) const override;
    void add(const std::string& text) override;
    void remove(int i) override;
    void clear() override;
    void replace(int i, const std::string& text) override;
    void exchange(int i, int j) override;
    void setLines(std::vector<std::string> lines) override;
    const std::vector<std::string>& lines() const { return model_.lines; }

    bool selected(int i) const override;
    void setSelected(int i, bool on) override;
    void clearSelection() override;
    int selCount() const override { return selCount_; }
    int itemIndex() const override;
    void setItemIndex(int i) override;

    int fontSize() const override { return fontSize_; }
    void setFontSize(int points);
    void setFontColor(const QColor& c);
    QColor fontColor() const { return model_.color; }  // invalid: the palette's text colour
    int width() const override { return QListView::width(); }
    int horizontalExtent() const override { return model_.extent; }
    void setHorizontalExtent(int pixels) override;
    void setVisible(bool on) override { QListView::setVisible(on); }

    // While on, the list covers its parent's whole area and follows its
    // resizes before the parent's own handlers run; off, it keeps the place
    // and size it has.
    void setFillsParent(bool on);
    // Paints the visible lines now rather than at the next event loop pass.
    void repaintNow();

    // Any left double-click in the list, on a line or below the last one.
    std::function<void()> onDoubleClick;
    // Every button press, the second press of a double-click included.
    std::function<void(Qt::MouseButton)> onMouseDown;
    // Files and folders dropped on the list, as local paths in the drop's
    // order; set, it makes the list take drops of local files.
    void acceptFileDrops(std::function<void(std::vector<std::string>)> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateGeometries() override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void check(int i) const;
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void resetFlags();

    LinesModel model_;
    std::vector<unsigned char> sel_;
    int selCount_ = 0;
    int fontSize_ = 10;
    bool settingCaret_ = false;
    bool fillsParent_ = false;
    std::function<void(std::vector<std::string>)> onDropFiles_;
};

}  // namespace kelvro
