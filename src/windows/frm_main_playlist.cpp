// The main window's commands that edit, save and load the playlist.
#include "platform/system/dispatch.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/lookup.h"
#include "platform/system/text.h"
#include "playlist/display.h"
#include "playlist/outside_files.h"
#include "playlist/playlist_file.h"
#include "windows/frm_main.h"

#include <utility>

namespace kelvro {

namespace {

const char* const kStopPlaybackFirst = "Остановите воспроизведение!";
const char* const kErrorCaption = "Ошибка";
const char* const kConfirmDelete = "Вы уверенны что хотите удалить ";
const char* const kDeleteCaption = "Удалить???";
const char* const kFileLocation = "Расположение файла:  ";

}  // namespace

// Rebuilds the display lines from the paths, numbered from 1; returns the
// length of the longest line.
static int rebuildDisplay(TFrmMain& w)
{
    NumberedLines numbered = numberedNames(w.LbxDirName.lines());
    w.LbxFileName->setLines(std::move(numbered.lines));
    return numbered.longest;
}

// Add file(s) before its dialog.
static void beginAdding(TFrmMain& w)
{
    if (w.LbxFileName->count() > 0)
        w.fields.SavedIndex = w.LbxFileName->itemIndex();
    w.ns->setEnabled(false);
}

// Add file(s) after its dialog, with the chosen files.
static void finishAdding(TFrmMain& w, const std::vector<std::string>& files)
{
    w.BtnSaveList->setEnabled(false);
    for (const std::string& path : files)
        w.LbxDirName.add(path);
    const int longest = rebuildDisplay(w);
    if (auto e = extentIfTextWider(w.LbxFileName->fontSize(), longest, w.LbxFileName->width()))
        w.LbxFileName->setHorizontalExtent(*e);
    if (w.LbxFileName->count() == 0)
        return;
    w.BtnFizDelete->setEnabled(true);
    w.BtnDelFile->setEnabled(true);
    w.N13->setEnabled(true);
    w.BtnProperties->setEnabled(true);
    w.ns->setEnabled(true);
    w.BtnSaveList->setEnabled(true);
    // A line remembered from a longer, since emptied playlist: start at the top.
    const int line = w.fields.SavedIndex < w.LbxFileName->count() ? w.fields.SavedIndex : 0;
    w.LbxFileName->setSelected(line, true);
}

void TFrmMain::BtnAddFileClick()
{
    beginAdding(*this);
    program.services.dialogs.execute(OpenDialog1);
    finishAdding(*this, listablePaths(OpenDialog1.files));
}

void TFrmMain::AddFiles(std::vector<std::string> given, AddedLines added)
{
    // A second start may hand over many names: moved along, never copied.
    pendingAdds_.push_back({std::move(given), std::move(added)});
    if (!walking_)
        walkNextAdd();
}

// A folder of a library, or one on a slow share, takes long to walk: the
// window keeps answering meanwhile; a close waits for the walk only briefly.
void TFrmMain::walkNextAdd()
{
    if (pendingAdds_.empty())
        return;
    std::vector<std::string> given = std::move(pendingAdds_.front().given);
    walkedAdded_ = std::move(pendingAdds_.front().added);
    pendingAdds_.pop_front();
    walks_.run([this, given = std::move(given), cancel = walkCancel_]() mutable -> std::function<void()> {
        auto files = std::make_shared<std::vector<std::string>>(listablePaths(filesToAdd(std::move(given), cancel)));
        return [this, files] { guarded([&] { finishWalk(*files); }); };
    });
    // Only once it runs: a walk that failed to begin must not hold up the next.
    walking_ = true;
}

void TFrmMain::finishWalk(const std::vector<std::string>& files)
{
    walking_ = false;
    const AddedLines added = std::exchange(walkedAdded_, nullptr);
    const int first = LbxDirName.count();
    // Nothing usable leaves the playlist as it is, selection included.
    if (!files.empty()) {
        beginAdding(*this);
        finishAdding(*this, files);
    }
    walkNextAdd();
    if (added)
        added(first, LbxDirName.count() - first);
}

void TFrmMain::BtnDelFileClick()
{
    // Stopping needs an open file: after the end of the list the device is
    // closed although it still names the last one.
    if (LbxFileName->selCount() == LbxFileName->count() && !MediaPlayer1->fileName().empty() &&
        MediaPlayer1->isOpen())
        MediaPlayer1->stop();
    LbxDirName.keepIf([this](int i) { return !LbxFileName->selected(i); });
    const int longest = rebuildDisplay(*this);
    if (auto e = extentOrZero(LbxFileName->fontSize(), longest, LbxFileName->width(), LbxFileName->count() == 0))
        LbxFileName->setHorizontalExtent(*e);
    if (LbxFileName->count() == 0) {
        BtnProperties->setEnabled(false);
        N13->setEnabled(false);
        ns->setEnabled(false);
        BtnFizDelete->setEnabled(false);
        BtnDelFile->setEnabled(false);
        BtnSaveList->setEnabled(false);
    }
}

// Empty once the file is gone, else why it stays. Deleting and looking again
// may wait on a stalled mount: past the deadline nobody knows, so it stays.
static std::string deleteInTime(const std::string& path)
{
    return deleteFileInTime(path, lookupDeadline()).value_or(kNoAnswerReason);
}

void TFrmMain::BtnFizDeleteClick()
{
    Dialogs& dialogs = program.services.dialogs;
    for (int i = 0; i < LbxFileName->count();) {
        if (!LbxFileName->selected(i)) {
            ++i;
            continue;
        }
        const std::string path = LbxDirName.at(i);
        if (path == MediaPlayer1->fileName()) {
            dialogs.messageBox(kStopPlaybackFirst, kErrorCaption, MessageButtons::Ok, MessageIcon::None);
            ++i;
            continue;
        }
        const std::string question = std::string(kConfirmDelete) + "\r" + LbxFileName->line(i);
        if (dialogs.messageBox(question, kDeleteCaption, MessageButtons::YesNo, MessageIcon::None) !=
            MessageResult::Yes) {
            ++i;
            continue;
        }
        // The timers ran while the box was open: the advance may have
        // started this very file meanwhile.
        if (path == MediaPlayer1->fileName()) {
            dialogs.messageBox(kStopPlaybackFirst, kErrorCaption, MessageButtons::Ok, MessageIcon::None);
            ++i;
            continue;
        }
        // The box named this path; delete exactly that file.
        const std::string failure = deleteInTime(path);
        if (!failure.empty()) {
            dialogs.errorBox(errorBoxText("Cannot delete file \"" + expandedPath(path) + "\". " + failure));
            ++i;
            continue;
        }
        LbxFileName->remove(i);
        LbxDirName.remove(i);
    }
    rebuildDisplay(*this);
}

void TFrmMain::BtnClearListClick()
{
    OpenDialog2.fileName.clear();
    setCaption(kAppTitle);
    BtnFizDelete->setEnabled(false);
    BtnDelFile->setEnabled(false);
    N13->setEnabled(false);
    BtnProperties->setEnabled(false);
    Timer3->setEnabled(false);
    Timer1->setEnabled(false);
    MediaPlayer1->close();
    MediaPlayer1->setFileName({});
    LbxFileName->setHorizontalExtent(0);
    ProgressBar1->setPosition(0);
    ns->setEnabled(false);
    BtnSaveList->setEnabled(false);
    LbxFileName->clear();
    LbxDirName.clear();
}

void TFrmMain::BtnPropertiesClick()
{
    const int i = LbxFileName->itemIndex();
    program.services.dialogs.showMessage(kFileLocation + LbxDirName.at(i));
}

void TFrmMain::BtnSaveListClick()
{
    Dialogs& dialogs = program.services.dialogs;
    if (!dialogs.execute(SaveDialog1))
        return;
    const std::string name = SaveDialog1.fileName;
    if (name.empty())
        return;
    const bool named = fileNamePart(name).find(".kv") != std::string::npos;
    const std::string target = named ? name : name + ".kv";
    // The dialog asked only about the name as typed.
    if (!named && isRegularFile(target)) {
        const std::string question = fileNamePart(target) + " already exists.\nDo you want to replace it?";
        if (dialogs.messageBox(question, kAppTitle, MessageButtons::YesNo, MessageIcon::Question) !=
            MessageResult::Yes)
            return;
    }
    writePlaylistFile(target, LbxDirName.lines());
}

void TFrmMain::BtnLoadListClick()
{
    int remembered = 0;
    const bool confirmed = program.services.dialogs.execute(OpenDialog2);
    if (LbxFileName->count() >= 1)
        remembered = LbxFileName->itemIndex();
    if (confirmed && !OpenDialog2.fileName.empty()) {
        BtnFizDelete->setEnabled(true);
        BtnDelFile->setEnabled(true);
        ns->setEnabled(true);
        BtnSaveList->setEnabled(true);
        LbxFileName->clear();
        LbxDirName.clear();
        LbxDirName.assign(readPlaylistFile(OpenDialog2.fileName));
    }
    const std::vector<char> keep = regularFileFlags(LbxDirName.lines(), true);
    LbxDirName.keepIf([&keep](int i) { return keep[static_cast<std::size_t>(i)] != 0; });
    const int longest = rebuildDisplay(*this);
    if (auto e = extentIfWider(LbxFileName->fontSize(), longest, LbxFileName->width()))
        LbxFileName->setHorizontalExtent(*e);
    if (LbxFileName->count() >= 1) {
        // A shorter list than the caret line: start at the top.
        LbxFileName->setSelected(remembered < LbxFileName->count() ? remembered : 0, true);
        N13->setEnabled(true);
        BtnProperties->setEnabled(true);
    } else {
        BtnSaveList->setEnabled(false);
        BtnDelFile->setEnabled(false);
        BtnProperties->setEnabled(false);
        BtnFizDelete->setEnabled(false);
    }
}

}  // namespace kelvro
