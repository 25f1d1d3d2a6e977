#include "windows/frm_main.h"

#include "platform/system/autosave_place.h"
#include "platform/system/dispatch.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/lookup.h"
#include "platform/system/set_aside.h"
#include "playback/marquee.h"
#include "playback/seek.h"
#include "playlist/display.h"
#include "playlist/playlist_file.h"
#include "windows/frm_about.h"
#include "windows/frm_control_playing.h"
#include "windows/frm_font_control.h"
#include "windows/window_style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kelvro {

namespace {

const char* const kFilterA =
    "All supported music files|*.mp3;*.wma;*.wav|MP3 files|*.mp3|Windows media audio|*.wma|WAV files |*.wav|All "
    "files|*.*";
const char* const kFilterB = "Файлы Kelvro Player ( *.kv )|*.kv";
const char* const kFilterC =
    "Все поддерживаемые типы (*.kv , *.QnP, *.m3u)|*.kv; *.QnP; *.m3u|Файлы Kelvro player (*.kv)|*.kv|Файлы "
    "Quelnar (*.QnP)|*.QnP|Файлы WinAmp(*.m3u)|*.m3u|Все файлы |*.*";

}  // namespace

TFrmMain::TFrmMain(Program& p) : program(p)
{
    setObjectName("FrmMain");
    applyWindowLook(*this);
    setCaption(kAppTitle);
    createControls();
    createMenu();
    createDialogs();
    MediaPlayer1 = program.services.makeDevice();
    // The track's own end is an event like any other: it wakes resting timers.
    MediaPlayer1->notifyOwnChanges([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    Timer1 = std::make_unique<Timer>(program.services.clock, 100, [this] { Timer1Timer(); });
    Timer2 = std::make_unique<Timer>(program.services.clock, 100, [this] { Timer2Timer(); });
    Timer3 = std::make_unique<Timer>(program.services.clock, 50, [this] { Timer3Timer(); });

    setWindowFlags(Qt::Window | kMenuAndMinimize);
    setFixedSize(windowSizeFor(kMainStandardOuterSize));
    move(194, 116);
    guarded([this] { FormCreate(); });
}

TFrmMain::~TFrmMain()
{
    // A walk still running is left to end on its own, soon.
    walkCancel_->store(true);
    // The device closes when it is destroyed; the timers go first so that no
    // tick can reach a half-destroyed window.
    Timer1.reset();
    Timer2.reset();
    Timer3.reset();
    if (MediaPlayer1)
        MediaPlayer1->close();
}

struct TFrmMain::ButtonRow {
    QPushButton* TFrmMain::*control;
    const char* name;
    const char* text;
    QRect geometry;
    void (TFrmMain::*click)();
};

struct TFrmMain::MenuRow {
    std::unique_ptr<MenuItem> TFrmMain::*item;  // null: a separator
    const char* name;
    const char* text;
    QKeySequence key;
    void (TFrmMain::*click)();
};

void TFrmMain::createControls()
{
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    setCentralWidget(client);
    createPlaylistBox(client);

    // Creation order is the order in which screen readers list the controls.
    const ButtonRow editing[] = {
        {&TFrmMain::BtnAddFile, "BtnAddFile", "Add file(s)", {2, 214, 193, 25}, &TFrmMain::BtnAddFileClick},
        {&TFrmMain::BtnDelFile, "BtnDelFile", "Delete file(s) from list", {2, 240, 181, 25},
         &TFrmMain::BtnDelFileClick},
        {&TFrmMain::BtnFizDelete, "BtnFizDelete", "Delete file(s) from computer", {226, 240, 175, 25},
         &TFrmMain::BtnFizDeleteClick},
        {&TFrmMain::BtnSaveList, "BtnSaveList", "Save list", {2, 268, 151, 25}, &TFrmMain::BtnSaveListClick},
        {&TFrmMain::BtnLoadList, "BtnLoadList", "Load list", {256, 268, 145, 25}, &TFrmMain::BtnLoadListClick},
        {&TFrmMain::BtnClearList, "BtnClearList", "Clear list", {214, 214, 187, 25}, &TFrmMain::BtnClearListClick},
        {&TFrmMain::BtnFind, "BtnFind", "Search in list", {4, 296, 397, 25}, &TFrmMain::BtnFindClick},
    };
    createButtons(client, editing);
    createPlayingControls(client);
    const ButtonRow views[] = {
        {&TFrmMain::BtnExtended, "BtnExtended", "Enhanced mode", {112, 349, 165, 19}, &TFrmMain::BtnExtendedClick},
        {&TFrmMain::BtnProperties, "BtnProperties", "Path to file..", {158, 268, 91, 25},
         &TFrmMain::BtnPropertiesClick},
        {&TFrmMain::BtnPanelControl, "BtnPanelControl", "Show control playing panel", {4, 322, 397, 25},
         &TFrmMain::BtnPanelControlClick},
    };
    createButtons(client, views);

    for (QPushButton* b : {BtnDelFile, BtnFizDelete, BtnSaveList, BtnProperties})
        b->setEnabled(false);
    setTabOrder();
}

void TFrmMain::createPlaylistBox(QWidget* client)
{
    LbxFileName = new QtListBox(client);
    LbxFileName->setObjectName("LbxFileName");
    LbxFileName->setAccessibleName("Playlist");
    LbxFileName->setGeometry(4, 1, 401, 209);
    LbxFileName->onDoubleClick = [this] { guarded([this] { LbxFileNameDblClick(); }); };
    LbxFileName->onMouseDown = [this](Qt::MouseButton b) { guarded([this, b] { LbxFileNameMouseDown(b); }); };
    LbxFileName->acceptFileDrops([this](std::vector<std::string> paths) { guarded([&] { AddFiles(std::move(paths)); }); });
}

void TFrmMain::createButtons(QWidget* client, std::span<const ButtonRow> rows)
{
    for (const ButtonRow& row : rows) {
        QPushButton* b = makeButton(client, QString::fromUtf8(row.text), row.geometry,
                                    [this, click = row.click] { (this->*click)(); });
        b->setObjectName(row.name);
        this->*row.control = b;
    }
}

void TFrmMain::createPlayingControls(QWidget* client)
{
    ChkRepeat = new QtCheckBox("Repeat", client);
    ChkRepeat->setObjectName("ChkRepeat");
    ChkRepeat->setGeometry(4, 350, 97, 17);
    ChkRepeat->QCheckBox::setChecked(true);
    ChkRepeat->onClick = [this] { ChkRepeatClick(); };
    ChkShuffle = new QtCheckBox("Shuffle", client);
    ChkShuffle->setObjectName("ChkShuffle");
    ChkShuffle->setGeometry(302, 350, 97, 17);
    ChkShuffle->onClick = [this] { ChkShuffleClick(); };

    ProgressBar1 = new QtProgressBar(client);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setAccessibleName("Progress");
    ProgressBar1->setGeometry(2, 370, 399, 35);
    ProgressBar1->onMouseUp = [this](Qt::MouseButton b, int x, int y) {
        guarded([this, b, x, y] { ProgressBar1MouseUp(b, x, y); });
    };
    // Timer1 copies the position only when the bar would show it: a screen
    // reader asking in between hears where the track is now.
    ProgressBar1->livePosition = [this]() -> std::optional<int> {
        if (!MediaPlayer1 || !Timer1 || !Timer1->enabled() || MediaPlayer1->fileName().empty()
            || !MediaPlayer1->isOpen() || MediaPlayer1->mode() != DeviceMode::Playing)
            return std::nullopt;
        return MediaPlayer1->position();
    };
}

void TFrmMain::setTabOrder()
{
    const QList<QWidget*> order = {LbxFileName, BtnAddFile, BtnDelFile,    BtnFizDelete, BtnSaveList,
                                   BtnLoadList, BtnClearList, BtnFind,     ChkRepeat,    ChkShuffle,
                                   ProgressBar1, BtnExtended, BtnProperties, BtnPanelControl};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void TFrmMain::createMenu()
{
    QMenuBar* bar = menuBar();
    const QKeySequence none;
    const MenuRow fileRows[] = {
        {&TFrmMain::N4, "N4", "Add file(s)", Qt::CTRL | Qt::Key_A, &TFrmMain::BtnAddFileClick},
        {&TFrmMain::N5, "N5", "Delete file(s)", Qt::CTRL | Qt::Key_Delete, &TFrmMain::BtnDelFileClick},
        {nullptr, "N23", "", none, nullptr},
        {&TFrmMain::N17, "N17", "Quit", none, &TFrmMain::N17Click},
    };
    addMenu(bar, "N1", "File", fileRows);
    const MenuRow optionRows[] = {
        {&TFrmMain::N8, "N8", "Repeat", Qt::CTRL | Qt::ALT | Qt::Key_R, &TFrmMain::N8Click},
        {&TFrmMain::N9, "N9", "Shuffle", Qt::CTRL | Qt::ALT | Qt::Key_S, &TFrmMain::N9Click},
        {nullptr, "N22", "", none, nullptr},
        {&TFrmMain::N15, "N15", "Control of playing", none, &TFrmMain::BtnPanelControlClick},
        {&TFrmMain::N13, "N13", "Path to file", Qt::CTRL | Qt::Key_P, &TFrmMain::BtnPropertiesClick},
        {&TFrmMain::N11, "N11", "Standart mode", Qt::CTRL | Qt::Key_T, &TFrmMain::N11Click},
        {nullptr, "N20", "", none, nullptr},
        {&TFrmMain::N19, "N19", "Font control", none, &TFrmMain::N19Click},
    };
    addMenu(bar, "N2", "Options", optionRows);
    const MenuRow playlistRows[] = {
        {&TFrmMain::ns, "ns", "Save", Qt::CTRL | Qt::Key_S, &TFrmMain::BtnSaveListClick},
        {&TFrmMain::N10, "N10", "Load", Qt::CTRL | Qt::Key_L, &TFrmMain::BtnLoadListClick},
        {nullptr, "N21", "", none, nullptr},
        {&TFrmMain::N6, "N6", "Clear", Qt::CTRL | Qt::Key_C, &TFrmMain::BtnClearListClick},
        {nullptr, "N18", "", none, nullptr},
        {&TFrmMain::N14, "N14", "Sort list", none, &TFrmMain::N14Click},
        {&TFrmMain::N16, "N16", "Randomize list", none, &TFrmMain::N16Click},
    };
    addMenu(bar, "N7", "PlayList", playlistRows);
    N8->action()->setCheckable(true);
    N8->setChecked(true);
    N9->action()->setCheckable(true);
    for (MenuItem* item : {N13.get(), N11.get(), ns.get()})
        item->setEnabled(false);

    const MenuRow topRows[] = {
        {&TFrmMain::N12, "N12", "Search in list", Qt::CTRL | Qt::Key_J, &TFrmMain::BtnFindClick},
        {&TFrmMain::N3, "N3", "About", Qt::CTRL | Qt::Key_H, &TFrmMain::N3Click},
    };
    for (const MenuRow& row : topRows) {
        QAction* a = bar->addAction(QString::fromUtf8(row.text));
        addAction(a);  // keeps the shortcut alive however the menu bar is shown
        this->*row.item = makeMenuItem(a, row);
    }
}

void TFrmMain::addMenu(QMenuBar* bar, const char* name, const char* title, std::span<const MenuRow> rows)
{
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(name);
    for (const MenuRow& row : rows) {
        if (!row.item)
            menu->addSeparator()->setObjectName(row.name);
        else
            this->*row.item = makeMenuItem(menu->addAction(QString::fromUtf8(row.text)), row);
    }
}

std::unique_ptr<MenuItem> TFrmMain::makeMenuItem(QAction* a, const MenuRow& row)
{
    a->setObjectName(row.name);
    if (!row.key.isEmpty())
        a->setShortcut(row.key);
    a->setShortcutContext(Qt::WindowShortcut);
    return std::make_unique<MenuItem>(a, [this, click = row.click] { (this->*click)(); });
}

void TFrmMain::createDialogs()
{
    OpenDialog1.kind = FileDialog::Kind::Open;
    OpenDialog1.filter = kFilterA;
    OpenDialog1.multiSelect = true;
    OpenDialog1.fileMustExist = true;

    SaveDialog1.kind = FileDialog::Kind::Save;
    SaveDialog1.filter = kFilterB;
    SaveDialog1.overwritePrompt = true;

    OpenDialog2.kind = FileDialog::Kind::Open;
    OpenDialog2.filter = kFilterC;
    OpenDialog2.fileMustExist = true;
}

PlaybackHost TFrmMain::playbackHost()
{
    TextLabel* label = program.FrmControlPlaying ? program.FrmControlPlaying->Label1 : nullptr;
    return PlaybackHost{*LbxFileName,
                        LbxDirName,
                        *MediaPlayer1,
                        *Timer1,
                        *Timer2,
                        *Timer3,
                        *ProgressBar1,
                        *this,
                        *ChkRepeat,
                        *ChkShuffle,
                        program.random,
                        fields,
                        label,
                        [this] { return program.FrmControlPlaying && program.FrmControlPlaying->isVisible(); },
                        [this] { return N11->enabled(); },
                        onJump};
}

// ---- Caption ---------------------------------------------------------------

void TFrmMain::setCaption(const std::string& text)
{
    caption_ = text;
    // Qt treats "[*]" as the modified marker; doubled, it shows as itself.
    setWindowTitle(toQString(text).replace("[*]", "[*][*]"));
}

int TFrmMain::captionTextWidth(const std::string& text) const
{
    return fontMetrics().horizontalAdvance(toQString(text));
}

int TFrmMain::outerWidth() const
{
    // The marquee asks every tick; the width does not need the menu bar's
    // height, which Qt works out through the style each time.
    return outerSizeOf(QSize(width(), 0)).width();
}

// ---- Outer size ------------------------------------------------------------
// Qt sizes the window itself; the area below the menu is what the rule in
// window_style.h maps to and from outer sizes.

int TFrmMain::menuBarHeight() const
{
    return menuBar()->sizeHint().height();
}

QSize TFrmMain::windowSizeFor(QSize outer) const
{
    return belowMenuSizeFor(outer) + QSize(0, menuBarHeight());
}

QSize TFrmMain::outerSize() const
{
    return outerSizeOf(size() - QSize(0, menuBarHeight()));
}

QSize TFrmMain::minimumOuterSize() const
{
    return outerSizeOf(minimumSize() - QSize(0, menuBarHeight()));
}

void TFrmMain::setOuterSize(QSize outer)
{
    resize(windowSizeFor(outer));
}

void TFrmMain::setMinimumOuterHeight(int outer)
{
    setMinimumHeight(windowSizeFor({kOuterFrameWidth, outer}).height());
}

void TFrmMain::setMinimumOuterWidth(int outer)
{
    setMinimumWidth(windowSizeFor({outer, kOuterFrameHeight}).width());
}

// ---- Start-up and shutdown -------------------------------------------------

void TFrmMain::FormCreate()
{
    program.random.seed(highResolutionSeed());
    show();
    raise();
    const std::string path = autosaveLocation(autosavePath(program.services.executablePath()));
    switch (regularFileState(path)) {
    case FileState::Regular:
        break;
    case FileState::NotRegular:
        return;
    case FileState::NoAnswer:
        // Not "no file": a close must not write over it unseen.
        autosaveEntries_ = kAutosaveUnread;
        std::fprintf(stderr, "kelvroplay: \"%s\" could not be read in time\n", path.c_str());
        return;
    }
    for (QPushButton* b : {BtnProperties, BtnSaveList, BtnDelFile, BtnFizDelete})
        b->setEnabled(true);
    autosaveEntries_ = kAutosaveUnread;
    LbxDirName.assign(readPlaylistFile(path));
    autosaveEntries_ = LbxDirName.count();
    NumberedLines numbered = numberedExisting();
    fields.LineNumber = static_cast<int>(numbered.lines.size()) + 1;
    program.MaxLineLength = numbered.longest;
    LbxFileName->setLines(std::move(numbered.lines));
    if (auto e = extentIfWider(LbxFileName->fontSize(), program.MaxLineLength, LbxFileName->width()))
        LbxFileName->setHorizontalExtent(*e);
}

NumberedLines TFrmMain::numberedExisting()
{
    ExistenceCheck check(LbxDirName.lines());
    // Numbered while the checks run: nearly always every entry is there, and
    // the numbers stand.
    NumberedLines numbered = numberedNames(LbxDirName.lines());
    const std::vector<char> exists = check.flags();
    if (std::find(exists.begin(), exists.end(), 0) == exists.end())
        return numbered;
    numbered = {};
    startDropped_ = true;
    LbxDirName.keepIf([&exists](int i) { return exists[static_cast<std::size_t>(i)] != 0; });
    return numberedNames(LbxDirName.lines());
}

namespace {

// Sets the autosave aside when the save is about to lose it: moved away
// when it goes, kept beside when it is replaced. False when that was needed
// and failed, said on standard error: the autosave then stays as it is, since
// the copy about to be written or deleted is the only one.
bool setAsideFirst(SetAside& aside, const std::string& path, bool exists, bool needed, bool replaced,
                   bool& movedAside)
{
    movedAside = false;
    if (!needed || !exists)
        return true;
    if (const std::string why = replaced ? aside.keep() : aside.move(); !why.empty()) {
        std::fprintf(stderr, "kelvroplay: \"%s\" cannot be set aside (%s), so it is left as it is\n", path.c_str(),
                     why.c_str());
        return false;
    }
    movedAside = true;
    return true;
}

}  // namespace

void TFrmMain::SaveAutosave()
{
    const std::string path = autosaveLocation(autosavePath(program.services.executablePath()));
    const int entries = LbxFileName->count() >= 1 ? LbxDirName.count() : 0;
    // A close that deletes the autosave, writes fewer entries than the start
    // read, writes after the start dropped entries (the music drive was not
    // mounted: added files must not push them out for good) or over one it
    // could not read, would lose a playlist: the old bytes stay as "Npl~",
    // the ones set aside before as "Npl~2" and "Npl~3".
    const bool loses = entries == 0 || autosaveEntries_ == kAutosaveUnread || startDropped_ ||
                       entries < autosaveEntries_;
    // A place that stopped answering would hold the close for good.
    const FileState state = regularFileState(path);
    if (state == FileState::NoAnswer)
        throw Error("Cannot create file \"" + expandedPath(path) + "\". " + kNoAnswerReason);
    SetAside aside(path);
    bool movedAside = false;
    if (!setAsideFirst(aside, path, state == FileState::Regular, loses, entries > 0, movedAside))
        return;
    if (entries > 0) {
        try {
            writePlaylistFile(path, LbxDirName.lines(), aside.linksAdded());
        } catch (const Error&) {
            if (movedAside)
                aside.undo();  // the old autosave, whole, back in its place
            throw;
        }
    }
    if (movedAside)
        aside.finish();
    autosaveEntries_ = entries;
    startDropped_ = false;
}

void TFrmMain::FormClose()
{
    program.takeHandOvers(false);
    finishAddsBeforeClose();
    MediaPlayer1->close();
    SaveAutosave();
}

// Files handed over just before the close (a second start, a drop) are in
// the list it saves, unless their walk hangs on a share that stopped
// answering or takes longer than anyone waits for a window to close.
void TFrmMain::finishAddsBeforeClose()
{
    constexpr auto kLimit = std::chrono::seconds(2);
    // Nothing starts to play in a window that is closing.
    walkedAdded_ = nullptr;
    for (PendingAdd& add : pendingAdds_)
        add.added = nullptr;
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (walking_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !walks_.settle(left)) {
            std::fprintf(stderr, "kelvroplay: files still being looked through were not added before the close\n");
            return;
        }
    }
}

void TFrmMain::closeEvent(QCloseEvent* event)
{
    if (!guarded([this] { FormClose(); })) {
        program.takeHandOvers(true);
        event->ignore();
        return;
    }
    event->accept();
    program.quit();
}

void TFrmMain::N17Click()
{
    program.quit();
}

void TFrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    guarded([this] { FormResize(); });
}

// ---- Options and small windows ----------------------------------------------

void TFrmMain::ChkRepeatClick()
{
    N8->setChecked(ChkRepeat->checked());
}

void TFrmMain::ChkShuffleClick()
{
    if (ChkShuffle->checked()) {
        N9->setChecked(true);
        ChkRepeat->setEnabled(false);
        N8->setEnabled(false);
    } else {
        N9->setChecked(false);
        N8->setEnabled(true);
        ChkRepeat->setEnabled(true);
    }
}

void TFrmMain::N8Click()
{
    const bool on = !N8->checked();
    N8->setChecked(on);
    ChkRepeat->setChecked(on);
}

void TFrmMain::N9Click()
{
    const bool on = !N9->checked();
    N9->setChecked(on);
    ChkShuffle->setChecked(on);
}

void TFrmMain::N3Click()
{
    program.FrmAbout->showAndRaise();
}

void TFrmMain::N19Click()
{
    program.services.dialogs.showModal(*program.FrmFontControl);
}

void TFrmMain::BtnPanelControlClick()
{
    QWidget& panel = *program.FrmControlPlaying;
    // A minimized panel comes back as well as a closed one.
    panel.setWindowState(panel.windowState() & ~Qt::WindowMinimized);
    panel.show();
    panel.raise();
    panel.activateWindow();
}

// ---- Playback --------------------------------------------------------------

void TFrmMain::LbxFileNameDblClick()
{
    PlaybackHost h = playbackHost();
    startFromList(h);
}

void TFrmMain::Timer1Timer()
{
    PlaybackHost h = playbackHost();
    followPosition(h);
}

void TFrmMain::Timer3Timer()
{
    PlaybackHost h = playbackHost();
    advance(h);
}

void TFrmMain::Timer2Timer()
{
    PlaybackHost h = playbackHost();
    marqueeTick(h);
}

void TFrmMain::LbxFileNameMouseDown(Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    PlaybackHost h = playbackHost();
    pauseFromList(h);
}

// Any button; Y is not used.
void TFrmMain::ProgressBar1MouseUp(Qt::MouseButton, int x, int)
{
    PlaybackHost h = playbackHost();
    seekFromBar(h, x, ProgressBar1->width());
}

}  // namespace kelvro
