#include "platform/toolkit/dialogs.h"

#include "platform/system/dispatch.h"
#include "platform/toolkit/qt_controls.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

namespace kelvro {

std::vector<std::string> qtNameFilters(const std::string& filter)
{
    const QStringList parts = toQString(filter).split('|');
    std::vector<std::string> out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        // The description is shown as it stands; Qt reads the patterns from
        // the last parenthesis, so they go there.
        out.push_back(fromQString(parts[i] + " (" + patterns.join(' ') + ")"));
    }
    return out;
}

namespace {

// With the details hidden the dialog names the chosen filter by its
// description alone, white space simplified.
int filterIndexOf(const std::string& filter, const QString& chosen)
{
    const QStringList parts = toQString(filter).split('|');
    const std::vector<std::string> full = qtNameFilters(filter);
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (toQString(full[i]) == chosen || parts[static_cast<qsizetype>(2 * i)].simplified() == chosen.simplified())
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool QtDialogs::execute(FileDialog& d)
{
    QFileDialog dlg(QApplication::activeWindow());
    dlg.setAcceptMode(d.kind == FileDialog::Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (d.kind == FileDialog::Kind::Open)
        dlg.setFileMode(d.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !d.overwritePrompt);
    // The descriptions already name their patterns.
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    dlg.setWindowTitle(QString());
    QStringList filters;
    for (const auto& f : qtNameFilters(d.filter))
        filters << toQString(f);
    dlg.setNameFilters(filters);
    if (d.filterIndex >= 1 && d.filterIndex <= filters.size())
        dlg.selectNameFilter(filters[d.filterIndex - 1]);
    if (!d.fileName.empty())
        dlg.selectFile(toQString(d.fileName));
    d.files.clear();
    NestedLoop loop;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    for (const QString& f : dlg.selectedFiles())
        d.files.push_back(fromQString(f));
    if (!d.files.empty())
        d.fileName = d.files.front();
    if (const int chosen = filterIndexOf(d.filter, dlg.selectedNameFilter()); chosen >= 0)
        d.filterIndex = chosen + 1;
    return true;
}

MessageResult QtDialogs::messageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                                    MessageIcon icon)
{
    QMessageBox box;
    box.setWindowTitle(toQString(caption));
    box.setText(toQString(text));
    box.setIcon(icon == MessageIcon::Error      ? QMessageBox::Critical
                : icon == MessageIcon::Question ? QMessageBox::Question
                                                : QMessageBox::NoIcon);
    if (buttons == MessageButtons::YesNo)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box.setStandardButtons(QMessageBox::Ok);
    NestedLoop loop;
    const int r = box.exec();
    if (buttons == MessageButtons::Ok)
        return MessageResult::Ok;
    return r == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
}

void QtDialogs::showMessage(const std::string& text)
{
    messageBox(text, kAppTitle, MessageButtons::Ok, MessageIcon::None);
}

void QtDialogs::errorBox(const std::string& text)
{
    messageBox(text, kAppTitle, MessageButtons::Ok, MessageIcon::Error);
}

namespace {

// Qt's colour dialog reads its custom colours from the user's "QtProject"
// settings at its first use (colours other Qt programs saved) and writes
// them back when a dialog whose custom colours changed goes away. Meanwhile
// the user-scope settings point where nothing can be read or created, so
// the colours live in Qt's program-wide store only.
class SettingsOutOfReach {
public:
    SettingsOutOfReach()
        : place_(QFileInfo(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).path())
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
    ~SettingsOutOfReach() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, place_); }
    SettingsOutOfReach(const SettingsOutOfReach&) = delete;
    SettingsOutOfReach& operator=(const SettingsOutOfReach&) = delete;

private:
    QString place_;
};

}  // namespace

bool QtDialogs::chooseColor(QColor& color)
{
    SettingsOutOfReach settings;
    // Qt's own dialog always shows the custom colours and the free picker.
    QColorDialog dlg(color, QApplication::activeWindow());
    dlg.setOption(QColorDialog::DontUseNativeDialog);
    NestedLoop loop;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    color = dlg.selectedColor();
    return true;
}

void QtDialogs::showModal(QDialog& window)
{
    NestedLoop loop;
    window.exec();
}

}  // namespace kelvro
