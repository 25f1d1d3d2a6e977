// The colour dialog's custom colours in a user configuration folder of the
// test's own: what other Qt programs saved there is neither shown nor
// changed, and the colours the user adds live as long as the program.
#include "platform/toolkit/dialogs.h"
#include "support/modal_dialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kelvro;
using kelvro::test::whenModalShows;

namespace {

QTemporaryDir* configHome = nullptr;

QString qtProjectFile()
{
    return QDir(configHome->path()).filePath("QtProject.conf");
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

std::vector<QColor> customColors()
{
    std::vector<QColor> out;
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        out.push_back(QColorDialog::customColor(i));
    return out;
}

QPushButton* buttonNamed(QColorDialog& dlg, const QString& text)
{
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

}  // namespace

TEST(ColorDialogSettings, CustomColoursLiveInMemoryAndNothingIsReadOrWritten)
{
    // Custom colours another Qt program left in the folder.
    const QColor foreign(0x12, 0x34, 0x56);
    QByteArray saved = "[Qt]\n";
    for (int i = 0; i < 16; ++i)
        saved += "customColors\\" + QByteArray::number(i) + "=" + QByteArray::number(foreign.rgb()) + "\n";
    {
        QFile f(qtProjectFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(saved);
    }
    // Where Qt's dialog itself would read and write them.
    ASSERT_EQ(QSettings(QSettings::UserScope, "QtProject").fileName(), qtProjectFile());

    QtDialogs dialogs;
    const QColor added(10, 200, 30);
    std::vector<QColor> shown;
    whenModalShows<QColorDialog>([&](QColorDialog& dlg) {
        shown = customColors();
        dlg.setCurrentColor(added);
        QPushButton* add = buttonNamed(dlg, QColorDialog::tr("&Add to Custom Colors"));
        ASSERT_NE(add, nullptr);
        QTest::mouseClick(add, Qt::LeftButton);
        auto* buttons = dlg.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QColor color = Qt::black;
    EXPECT_TRUE(dialogs.chooseColor(color));
    EXPECT_EQ(color, added);
    ASSERT_EQ(shown.size(), 16u);
    for (const QColor& c : shown)
        EXPECT_NE(c, foreign);

    // The next use shows the colour added, until the program ends; Escape cancels.
    std::vector<QColor> shownAgain;
    whenModalShows<QColorDialog>([&](QColorDialog& dlg) {
        shownAgain = customColors();
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_FALSE(dialogs.chooseColor(color));
    EXPECT_NE(std::find(shownAgain.begin(), shownAgain.end(), added), shownAgain.end());

    EXPECT_EQ(readAll(qtProjectFile()), saved);
    EXPECT_EQ(QDir(configHome->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList {"QtProject.conf"});
    // Settings reach the user's folder again once the dialog is gone.
    EXPECT_EQ(QSettings(QSettings::UserScope, "QtProject").fileName(), qtProjectFile());
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Before anything in Qt looks up the user's configuration folder.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    configHome = &home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
