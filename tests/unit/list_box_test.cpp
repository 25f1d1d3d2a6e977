// The display list's caret, selection and extent as the handlers rely on them.
#include "platform/system/error.h"
#include "platform/toolkit/qt_list_box.h"

#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace kelvro;
using Lines = std::vector<std::string>;

class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.resize(401, 209);
        list.setLines({"a", "b", "c", "d", "e"});
    }
    std::vector<int> selected()
    {
        std::vector<int> out;
        for (int i = 0; i < list.count(); ++i)
            if (list.selected(i))
                out.push_back(i);
        return out;
    }
    QtListBox list;
};

TEST_F(ListBoxTest, CaretAndSelectionAreSeparate)
{
    EXPECT_EQ(list.itemIndex(), 0);
    list.setSelected(1, true);
    list.setSelected(3, true);
    EXPECT_EQ(selected(), (std::vector<int> {1, 3}));
    EXPECT_EQ(list.itemIndex(), 3);  // selecting moves the caret
    EXPECT_EQ(list.selCount(), 2);
    list.setItemIndex(4);  // moving the caret selects nothing
    EXPECT_EQ(selected(), (std::vector<int> {1, 3}));
    list.clearSelection();
    EXPECT_EQ(list.selCount(), 0);
    EXPECT_EQ(list.itemIndex(), 4);  // the caret stays
}

TEST_F(ListBoxTest, RemoveReplaceAndExchangeKeepTheRules)
{
    list.setSelected(1, true);
    list.setSelected(3, true);
    list.setSelected(4, true);
    list.remove(0);  // later lines move up with their flags
    EXPECT_EQ(list.lines(), (Lines {"b", "c", "d", "e"}));
    EXPECT_EQ(selected(), (std::vector<int> {0, 2, 3}));
    EXPECT_EQ(list.selCount(), 3);

    list.setItemIndex(2);
    list.replace(2, "D");  // not selected afterwards, caret unchanged
    EXPECT_EQ(list.line(2), "D");
    EXPECT_EQ(selected(), (std::vector<int> {0, 3}));
    EXPECT_EQ(list.itemIndex(), 2);

    list.exchange(2, 0);  // both unselected, the caret moves with its text
    EXPECT_EQ(list.lines(), (Lines {"D", "c", "b", "e"}));
    EXPECT_EQ(selected(), (std::vector<int> {3}));
    EXPECT_EQ(list.itemIndex(), 0);
    EXPECT_EQ(list.selCount(), 1);

    list.setLines({"x", "y"});
    EXPECT_EQ(list.selCount(), 0);
    EXPECT_EQ(list.itemIndex(), 0);
    list.clear();
    EXPECT_EQ(list.itemIndex(), -1);
}

TEST_F(ListBoxTest, IndexChecksNameTheIndex)
{
    const std::function<void()> calls[] = {
        [&] { (void)list.line(5); },
        [&] { (void)list.selected(5); },
        [&] { list.setSelected(5, true); },
        [&] { list.replace(5, "x"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "List index out of bounds (5)");
        }
    }
    EXPECT_THROW(list.line(-1), Error);
}

TEST_F(ListBoxTest, UserClicksKeepTheSelectionMirrorInStep)
{
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    auto click = [&](int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, mods, list.visualRect(list.model()->index(row, 0)).center());
    };
    click(1);
    click(3, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<int> {1, 3}));
    EXPECT_EQ(list.itemIndex(), 3);
    click(1, Qt::ControlModifier);
    EXPECT_EQ(selected(), std::vector<int> {3});
    click(0);
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(list.selCount(), 3);
    // Shift-click after the caret was moved from code extends from there.
    list.clearSelection();
    list.setItemIndex(4);
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int> {3, 4}));
}

TEST_F(ListBoxTest, ExtentIsStoredAndDrivesTheSidewaysScroll)
{
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(list.horizontalExtent(), 0);
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    list.setHorizontalExtent(900);
    EXPECT_EQ(list.horizontalExtent(), 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 900 - list.viewport()->width());
    list.setHorizontalExtent(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(list.lines(), (Lines {"a", "b", "c", "d", "e"}));  // lines untouched
}

// Dropping thousands of separate selected lines is done in one quiet step:
// Qt's model, the per-line flags, the caret, the Shift-click anchor and the
// shown list must all end as after dropping them one by one.
TEST_F(ListBoxTest, DroppingAManyRangeSelectionLeavesNothingSelectedAnywhere)
{
    Lines lines;
    for (int i = 0; i < 4000; ++i)
        lines.push_back("line " + std::to_string(i));
    list.setLines(lines);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    for (int i = 0; i < 4000; i += 2)
        list.setSelected(i, true);
    list.setItemIndex(6);
    QCoreApplication::processEvents();
    ASSERT_EQ(list.selCount(), 2000);

    // What the window shows, not a fresh rendering.
    auto shown = [&] {
        const QPoint at = list.viewport()->mapTo(&list, QPoint(0, 0));
        return list.screen()->grabWindow(list.winId(), at.x(), at.y(), list.viewport()->width(),
                                         list.viewport()->height()).toImage();
    };
    list.clearSelection();
    QCoreApplication::processEvents();
    const QImage afterClear = shown();
    EXPECT_EQ(list.selCount(), 0);
    EXPECT_TRUE(selected().empty());
    EXPECT_FALSE(list.selectionModel()->hasSelection());
    EXPECT_EQ(list.itemIndex(), 6);
    list.viewport()->repaint();
    EXPECT_EQ(afterClear, shown());
    // The flags follow Qt's model again afterwards.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list.visualRect(list.model()->index(9, 0)).center());
    EXPECT_EQ(selected(), (std::vector<int> {6, 7, 8, 9}));
}
