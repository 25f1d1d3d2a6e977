/*
 * Runs the search window over a copy of the main playlist's display lines. showSearch() takes that
 * copy in upper case, resets the window and blocks until it closes; meanwhile each change of the
 * text rebuilds the hits from the copy. The hits live in two lists kept in step, display lines in
 * LbxFileName and paths in LbxDirName, so a row number means the same entry in both. A
 * double-click leads back to the main list by display text, while the play button replaces the
 * main playlist with the hits' paths.
 */
#include "windows/frm_find_form.h"

#include "platform/system/dispatch.h"
#include "platform/toolkit/qt_controls.h"
#include "platform/system/text.h"
#include "playback/playback.h"
#include "playlist/display.h"
#include "playlist/search.h"
#include "windows/frm_main.h"
#include "windows/window_style.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace kelvro {

TFrmFindForm::TFrmFindForm(Program& p) : QDialog(nullptr), program(p)
{
    setUpFixedWindow(*this, "FrmFindForm", "Search", Qt::Dialog | Qt::WindowStaysOnTopHint | kMenuAndMinimize,
                     {415, 320});

    BtnPlay = makeButton(this, "Play this list", {68, 8, 297, 25}, [this] { BtnPlayClick(); });
    BtnPlay->setObjectName("BtnPlay");
    BtnPlay->setEnabled(false);

    EdtFileName = new QLineEdit(this);
    EdtFileName->setObjectName("EdtFileName");
    EdtFileName->setAccessibleName("Search text");
    EdtFileName->setGeometry(68, 34, 297, 21);
    // textChanged fires for changes made by code as well as by typing, so the setText() in
    // FormCreate() can reach this handler too.
    connect(EdtFileName, &QLineEdit::textChanged, this, [this] { guarded([this] { EdtFileNameChange(); }); });

    LbxFileName = new QtListBox(this, false);
    LbxFileName->setObjectName("LbxFileName");
    LbxFileName->setAccessibleName("Hits");
    LbxFileName->setGeometry(3, 56, 411, 261);
    LbxFileName->onDoubleClick = [this] { guarded([this] { LbxFileNameDblClick(); }); };

    QWidget::setTabOrder(EdtFileName, LbxFileName);
    QWidget::setTabOrder(LbxFileName, BtnPlay);
    guarded([this] { FormCreate(); });
}

void TFrmFindForm::keyPressEvent(QKeyEvent* event)
{
    if (!takeCancelKey(*event))
        QDialog::keyPressEvent(event);
}

void TFrmFindForm::showSearch()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    const std::vector<std::string>& lines = program.FrmMain->LbxFileName->lines();
    upperLines_.clear();
    upperLines_.reserve(lines.size());
    for (const std::string& line : lines)
        upperLines_.push_back(upperKey(line));
    linesTaken_ = true;
    // Whatever happens while it is open, the copy goes with the window.
    struct Forget {
        TFrmFindForm& w;
        ~Forget()
        {
            w.linesTaken_ = false;
            // clear() would keep the capacity; swapping with an empty vector gives the memory
            // back.
            std::vector<std::string>().swap(w.upperLines_);
        }
    } forget {*this};
    FormCreate();
    EdtFileName->setFocus();
    program.services.dialogs.showModal(*this);
}

const std::vector<std::string>& TFrmFindForm::upperMainLines()
{
    // Outside a showing (text set from code), take the lines as they are now.
    if (!linesTaken_) {
        // The order must stay that of the main list, because a hit's position in this copy is used
        // as an index into the main lines and paths.
        upperLines_.clear();
        for (const std::string& line : program.FrmMain->LbxFileName->lines())
            upperLines_.push_back(upperKey(line));
    }
    return upperLines_;
}

void TFrmFindForm::FormCreate()
{
    // Setting an empty text that is already empty emits no signal, so the old hits are cleared
    // here and not left to the change handler.
    LbxFileName->clear();
    RaisedFromCode raising;
    EdtFileName->setText(QString());
    raising.rethrow();
}

void TFrmFindForm::EdtFileNameChange()
{
    const QtListBox& mainList = *program.FrmMain->LbxFileName;
    const StringList& mainPaths = program.FrmMain->LbxDirName;
    const std::string text = fromQString(EdtFileName->text());
    if (text.empty())
        BtnPlay->setEnabled(false);
    if (mainList.count() >= 1)
        BtnPlay->setEnabled(true);

    const std::vector<int> hits = text.empty() ? std::vector<int>() : hitIndexes(upperMainLines(), upperKey(text));
    std::vector<std::string> lines, paths;
    lines.reserve(hits.size());
    paths.reserve(hits.size());
    int longest = 0;
    // Row k of both hit lists comes from main entry hits[k]: with hits 2 and 5, row 0 gets line
    // and path 2, row 1 gets line and path 5. This relies on the main lines and paths being
    // parallel.
    for (int i : hits) {
        lines.push_back(mainList.line(i));
        paths.push_back(mainPaths.at(i));
        longest = std::max(longest, charLength(lines.back()));
    }
    LbxDirName.assign(std::move(paths));
    LbxFileName->setLines(std::move(lines));

    program.MaxLineLength = longest;
    // At size 10 with a longest hit of 60 characters the text counts as 480, which exceeds a width
    // of 411, so the extent becomes 485; with no hits it is 0.
    LbxFileName->setHorizontalExtent(hitListExtent(LbxFileName->fontSize(), longest, LbxFileName->width()));
}

int TFrmFindForm::selectedHit() const
{
    if (LbxFileName->selCount() == 0)
        return -1;
    // The caret row wins if it is selected, otherwise the topmost selected row does. With rows 1
    // and 4 selected, a caret on 4 gives 4 and a caret on 2 gives 1.
    const int caret = LbxFileName->itemIndex();
    if (caret >= 0 && LbxFileName->selected(caret))
        return caret;
    for (int i = 0; i < LbxFileName->count(); ++i)
        if (LbxFileName->selected(i))
            return i;
    return -1;
}

void TFrmFindForm::LbxFileNameDblClick()
{
    // Nothing chosen: leave playback and everything else as it was.
    const int h = selectedHit();
    if (h < 0)
        return;
    TFrmMain& m = *program.FrmMain;
    program.MaxLineLength = 0;
    // The timers stop before the player is closed and the file changes; Timer1 and Timer2 start
    // again once a matching entry is playing, Timer3 is not restarted here.
    m.Timer1->setEnabled(false);
    m.Timer2->setEnabled(false);
    m.Timer3->setEnabled(false);
    m.MediaPlayer1->close();

    const std::string hit = LbxFileName->line(h);
    const int count = m.LbxFileName->count();
    for (int k = 0; k < count; ++k) {
        // Hits carry no main index, so the entry is found again by its whole display line. The
        // loop does not stop at a match: among identical lines, the last one is left selected and
        // open.
        if (m.LbxFileName->line(k) != hit)
            continue;
        m.LbxFileName->clearSelection();
        m.LbxFileName->setSelected(k, true);
        m.MediaPlayer1->setFileName(m.LbxDirName.at(k));
        m.MediaPlayer1->open();
        m.MediaPlayer1->play();
        // The length is that of the file just opened, so the bar's range can only be set after
        // open().
        m.ProgressBar1->setMax(m.MediaPlayer1->length());
        done(Accepted);
        m.Timer1->setEnabled(true);
        m.Timer2->setEnabled(true);
        const std::string caption = playingCaption(m.MediaPlayer1->fileName());
        m.setCaption(caption);
        // Measured in this window's font, the same face and size as the main window's.
        m.fields.TitleWidth = fontMetrics().horizontalAdvance(toQString(caption));
    }
}

void TFrmFindForm::BtnPlayClick()
{
    TFrmMain& m = *program.FrmMain;
    int longest = 0;
    for (const std::string& line : LbxFileName->lines())
        longest = std::max(longest, charLength(line));
    // Measured while the hit lines still exist, as they are cleared further down; when no extent
    // comes back, the main list keeps the one it has.
    if (auto e = extentIfWider(LbxFileName->fontSize(), longest, m.LbxFileName->width()))
        m.LbxFileName->setHorizontalExtent(*e);
    m.LbxDirName.clear();
    m.LbxFileName->clear();
    m.LbxDirName.assign(LbxDirName.lines());
    done(Accepted);
    LbxFileName->clear();
    // The lines are rebuilt from the paths just copied rather than taken from the hits, so
    // numbering starts again at 1 and the main list's lines and paths correspond row by row.
    m.LbxFileName->setLines(playThisListLines(m.LbxDirName.lines()));
}

}  // namespace kelvro
