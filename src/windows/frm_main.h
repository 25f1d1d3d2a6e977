#pragma once
// The main window: the playlist pair, every command as a button or a menu
// item, the playback options, the progress bar, the media device, the three
// dialogs and the three timers.
#include "app/program.h"
#include "platform/system/mailbox.h"
#include "platform/toolkit/dialogs.h"
#include "platform/toolkit/list_box.h"
#include "platform/toolkit/qt_controls.h"
#include "platform/toolkit/qt_list_box.h"
#include "playback/playback.h"

#include <QMainWindow>
#include <atomic>
#include <deque>
#include <memory>
#include <span>

namespace kelvro {

struct NumberedLines;

class TFrmMain : public QMainWindow, public CaptionHost {
    Q_OBJECT
public:
    explicit TFrmMain(Program& program);
    ~TFrmMain() override;

    // Start-up and shutdown.
    void FormCreate();
    void FormClose();
    void N17Click();
    // Writes the autosave playlist, or deletes it for an empty playlist.
    void SaveAutosave();

    // Options and small windows.
    void ChkRepeatClick();
    void ChkShuffleClick();
    void N8Click();
    void N9Click();
    void N3Click();
    void N19Click();
    void BtnPanelControlClick();

    // Playback.
    void LbxFileNameDblClick();
    void LbxFileNameMouseDown(Qt::MouseButton button);
    void ProgressBar1MouseUp(Qt::MouseButton button, int x, int y);
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();

    // Editing, saving and loading the playlist.
    void BtnAddFileClick();
    // Files from outside (command line, another start, a drop), added as the
    // add command adds the dialog's choice; folders give their audio files.
    // The paths are looked at on a worker while the window goes on; each set
    // is added in one step once its walk is done, sets in the order given.
    // added is told then the line of the set's first file and how many it
    // added (maybe none); a close adds what it can and tells nobody.
    using AddedLines = std::function<void(int first, int count)>;
    void AddFiles(std::vector<std::string> given, AddedLines added = {});
    // A set given to AddFiles is not added yet.
    bool addsPending() const { return walking_ || !pendingAdds_.empty(); }
    void BtnDelFileClick();
    void BtnFizDeleteClick();
    void BtnClearListClick();
    void BtnPropertiesClick();
    void BtnSaveListClick();
    void BtnLoadListClick();

    // Search, sorting, shuffling and view modes.
    void BtnFindClick();
    void N14Click();
    void N16Click();
    void BtnExtendedClick();
    void N11Click();
    void FormResize();

    // CaptionHost
    const std::string& caption() const override { return caption_; }
    void setCaption(const std::string& text) override;
    int captionTextWidth(const std::string& text) const override;
    int outerWidth() const override;

    // The window's outer size as its size rules count it (window_style.h),
    // whatever frame the window manager draws.
    QSize outerSize() const;
    QSize minimumOuterSize() const;
    void setOuterSize(QSize outer);

    PlaybackHost playbackHost();

    Program& program;

    QtListBox* LbxFileName;
    StringList LbxDirName;
    QPushButton* BtnAddFile;
    QPushButton* BtnDelFile;
    QPushButton* BtnFizDelete;
    QPushButton* BtnSaveList;
    QPushButton* BtnLoadList;
    QPushButton* BtnClearList;
    QPushButton* BtnFind;
    QtCheckBox* ChkRepeat;
    QtCheckBox* ChkShuffle;
    QtProgressBar* ProgressBar1;
    QPushButton* BtnExtended;
    QPushButton* BtnProperties;
    QPushButton* BtnPanelControl;
    std::unique_ptr<MediaDevice> MediaPlayer1;

    FileDialog OpenDialog1;
    FileDialog SaveDialog1;
    FileDialog OpenDialog2;

    std::unique_ptr<Timer> Timer1;
    std::unique_ptr<Timer> Timer2;
    std::unique_ptr<Timer> Timer3;

    std::unique_ptr<MenuItem> N4, N5, N17, N8, N9, N15, N13, N11, N19, ns, N10, N6, N14, N16, N12, N3;

    MainFields fields;
    // Told when the track jumps without ending (see PlaybackHost::jumped).
    std::function<void(int ms)> onJump;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ButtonRow;
    struct MenuRow;
    void createControls();
    void createPlaylistBox(QWidget* client);
    void createButtons(QWidget* client, std::span<const ButtonRow> rows);
    void createPlayingControls(QWidget* client);
    void createMenu();
    void addMenu(QMenuBar* bar, const char* name, const char* title, std::span<const MenuRow> rows);
    std::unique_ptr<MenuItem> makeMenuItem(QAction* action, const MenuRow& row);
    void createDialogs();
    void setTabOrder();

    int menuBarHeight() const;
    QSize windowSizeFor(QSize outer) const;
    void setMinimumOuterHeight(int outer);
    void setMinimumOuterWidth(int outer);
    void setMaximizeButton(bool on);
    void runExtentPass();
    // The restored entries that exist, numbered; the others leave LbxDirName.
    NumberedLines numberedExisting();

    std::string caption_;
    // Entries the start-up read from the autosave playlist (0: there was
    // none), or kAutosaveUnread when it was there but could not be read.
    static constexpr int kAutosaveUnread = -1;
    int autosaveEntries_ = 0;
    // The start left out entries it read: until a save, the autosave holds more.
    bool startDropped_ = false;

    void walkNextAdd();
    void finishWalk(const std::vector<std::string>& files);
    void finishAddsBeforeClose();
    struct PendingAdd {
        std::vector<std::string> given;
        AddedLines added;
    };
    std::deque<PendingAdd> pendingAdds_;
    AddedLines walkedAdded_;  // the set being walked's
    bool walking_ = false;
    std::shared_ptr<std::atomic<bool>> walkCancel_ = std::make_shared<std::atomic<bool>>(false);
    // Last, so it goes first: no walk's result arrives in a half-destroyed window.
    Mailbox walks_;
};

}  // namespace kelvro
