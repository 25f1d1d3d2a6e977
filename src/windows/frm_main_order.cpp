// The main window's commands that search the playlist and change its order.
#include "platform/system/text.h"
#include "playlist/display.h"
#include "playlist/shuffle.h"
#include "playlist/sort.h"
#include "windows/frm_find_form.h"
#include "windows/frm_main.h"
#include "windows/frm_progress_sort.h"

#include <algorithm>

namespace kelvro {

namespace {

const char* const kShuffling = "Перемешивание . . .";

// Index of the first path equal to `path` (exact bytes), or -1.
int indexOfPath(const StringList& paths, const std::string& path)
{
    const auto& lines = paths.lines();
    const auto it = std::find(lines.begin(), lines.end(), path);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

// The display lines after the path list took a new order: numbered with
// LineNumber as the counter, the extent widened when the text needs it.
void showNewOrder(TFrmMain& w)
{
    NumberedLines numbered = numberedNames(w.LbxDirName.lines());
    w.fields.LineNumber = w.LbxDirName.count() + 1;
    w.LbxFileName->setLines(std::move(numbered.lines));
    if (auto e = extentIfTextWider(w.LbxFileName->fontSize(), numbered.longest, w.LbxFileName->width()))
        w.LbxFileName->setHorizontalExtent(*e);
}

}  // namespace

void TFrmMain::BtnFindClick()
{
    TFrmFindForm& find = *program.FrmFindForm;
    find.showSearch();
    if (LbxFileName->count() == 0 || find.LbxFileName->count() == 0)
        find.BtnPlay->setEnabled(false);
}

// The display list is not hidden while these work: they refill it once, and
// nothing is drawn before they return.
void TFrmMain::N14Click()
{
    if (LbxFileName->count() == 0)
        return;
    const std::string devicePath = MediaPlayer1->fileName();
    const int caret = LbxFileName->itemIndex();
    if (devicePath.empty())
        fields.SavedIndex = caret;
    // Also the fallback when the device's file is no longer in the list.
    const std::string caretPath = LbxDirName.at(caret);

    LbxDirName.assign(sortedByFileName(LbxDirName.take()));

    const int found = indexOfPath(LbxDirName, devicePath.empty() ? caretPath : devicePath);
    if (found >= 0)
        fields.SavedIndex = found;
    showNewOrder(*this);
    // Never a line outside the list: a lost device file gives the caret entry.
    const int line = found >= 0 ? found : indexOfPath(LbxDirName, caretPath);
    LbxFileName->setSelected(line, true);
}

void TFrmMain::N16Click()
{
    if (LbxFileName->count() == 0)
        return;
    TFrmProgressSort& progress = *program.FrmProgressSort;
    progress.showWorking(kShuffling);
    const std::string devicePath = MediaPlayer1->fileName();
    const std::string caretPath = LbxDirName.at(LbxFileName->itemIndex());

    std::vector<std::string> paths = LbxDirName.take();
    const int last = static_cast<int>(paths.size()) - 1;
    shuffleByExchanges(paths, program.random, [&progress, last](int r) {
        progress.Gauge1->setMaximum(last);
        progress.Gauge1->setProgress(r);
    });
    LbxDirName.assign(std::move(paths));
    showNewOrder(*this);

    int line = indexOfPath(LbxDirName, devicePath.empty() ? caretPath : devicePath);
    if (line < 0)
        line = indexOfPath(LbxDirName, caretPath);
    LbxFileName->setSelected(line, true);
    progress.hide();
}

}  // namespace kelvro
