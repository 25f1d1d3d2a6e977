// The program's real file dialog, driven by keys as a user would.
#include "platform/toolkit/dialogs.h"
#include "support/modal_dialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

using namespace kelvro;
using kelvro::test::whenModalShows;

namespace {

// Opens the real Qt dialogs through QtDialogs and operates them while they are up. The calls
// execute and chooseColor return only when the dialog has closed, so each test first hands its
// steps to whenModalShows, and those steps must end by accepting or cancelling. What the steps see
// goes into local variables that are checked after the call. The settings object and the colour
// are passed in and changed by the call, which is how a choice is remembered.
QStringList comboItems(QComboBox& combo)
{
    QStringList out;
    for (int i = 0; i < combo.count(); ++i)
        out << combo.itemText(i);
    return out;
}

}  // namespace

TEST(QtFileDialog, ShowsTheDescriptionsRemembersTheFilterAndKeepsTheNameAfterCancel)
{
    QTemporaryDir dir;
    const QString list = dir.filePath("list.m3u");
    // The file has to exist, since fileMustExist is set below.
    std::ofstream(list.toStdString()) << "#EXTM3U\r\n";
    FileDialog d;
    d.kind = FileDialog::Kind::Open;
    d.fileMustExist = true;
    // Descriptions and patterns alternate between the bars, so a description may itself hold
    // commas, brackets and a trailing blank.
    d.filter = "Все поддерживаемые типы (*.kv , *.QnP, *.m3u)|*.kv; *.QnP; *.m3u|Файлы Kelvro player (*.kv)|*.kv|"
               "Файлы Quelnar (*.QnP)|*.QnP|Файлы WinAmp(*.m3u)|*.m3u|Все файлы |*.*";
    QtDialogs dialogs;

    QStringList shown;
    QString firstSelected;
    whenModalShows<QFileDialog>([&](QFileDialog& dlg) {
        auto* combo = dlg.findChild<QComboBox*>("fileTypeCombo");
        auto* name = dlg.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(combo && name);
        shown = comboItems(*combo);
        firstSelected = combo->currentText();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(combo, Qt::Key_Down);  // to the WinAmp filter
        name->setText(list);  // typed, the completer's popup would take the Return
        QTest::keyClick(name, Qt::Key_Return);
    });
    ASSERT_TRUE(dialogs.execute(d));
    // Each description as it stands, without the patterns repeated after it
    // (the dialog trims a trailing blank).
    EXPECT_EQ(shown, QStringList({"Все поддерживаемые типы (*.kv , *.QnP, *.m3u)", "Файлы Kelvro player (*.kv)",
                                  "Файлы Quelnar (*.QnP)", "Файлы WinAmp(*.m3u)", "Все файлы"}));
    EXPECT_EQ(firstSelected, shown.value(0));
    // The index counts from 1: three steps down from the first entry reach the fourth.
    EXPECT_EQ(d.filterIndex, 4);
    EXPECT_EQ(d.fileName, list.toStdString());
    EXPECT_EQ(d.files, std::vector<std::string> {list.toStdString()});

    // The next use opens on the remembered filter and name; Escape cancels.
    QString selected, offered;
    // The same d goes in again, carrying the filter and name of the first use.
    whenModalShows<QFileDialog>([&](QFileDialog& dlg) {
        selected = dlg.findChild<QComboBox*>("fileTypeCombo")->currentText();
        offered = dlg.findChild<QLineEdit*>("fileNameEdit")->text();
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_FALSE(dialogs.execute(d));
    EXPECT_EQ(selected, "Файлы WinAmp(*.m3u)");
    // Only the name is offered, although d.fileName holds the whole path.
    EXPECT_EQ(offered, "list.m3u");
    EXPECT_EQ(d.fileName, list.toStdString());
    // A cancel empties the list of chosen files but keeps the name and the filter.
    EXPECT_TRUE(d.files.empty());
    EXPECT_EQ(d.filterIndex, 4);
}

TEST(QtColorDialog, OpensOnTheGivenColourAndACancelKeepsIt)
{
    QtDialogs dialogs;
    struct Case {
        const char* name;
        bool confirm;
        QColor expected;
    };
    const QColor start(200, 10, 30), picked(0, 90, 200);
    for (const Case& c : {Case {"cancel", false, start}, Case {"confirm", true, picked}}) {
        SCOPED_TRACE(c.name);
        QColor color = start;
        QColor shown;
        whenModalShows<QColorDialog>([&](QColorDialog& dlg) {
            shown = dlg.currentColor();
            // Done in both cases, so the cancelled dialog really has another colour to throw away.
            dlg.setCurrentColor(picked);
            if (c.confirm)
                dlg.accept();
            else
                QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        EXPECT_EQ(dialogs.chooseColor(color), c.confirm);
        EXPECT_EQ(shown, start);
        EXPECT_EQ(color, c.expected);
    }
}
