#include "app/desktop.h"

#include "platform/media/track_tags.h"
#include "platform/system/autosave_place.h"
#include "platform/system/dispatch.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "playback/panel.h"
#include "playback/seek.h"
#include "playlist/display.h"
#include "windows/frm_control_playing.h"
#include "windows/frm_main.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <cstring>

namespace kelvro {

namespace {

// Runs `then` once, after the window's first paint has been handled.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget& window, std::function<void()> then) : QObject(&window), then_(std::move(then))
    {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this] { std::exchange(then_, nullptr)(); deleteLater(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> then_;
};

// A check item turned on or off from the bus as a click on it would, and only
// where the menu would take that click.
void setThroughMenu(MenuItem& item, bool on, const std::function<void()>& click, const char* refusal)
{
    if (item.checked() == on)
        return;
    if (!item.enabled())
        throw Error(refusal);
    click();
}

// As a double-click on the line: it alone selected, the caret on it, its
// entry started.
void startLine(TFrmMain& main, int line)
{
    main.LbxFileName->clearSelection();
    main.LbxFileName->setItemIndex(line);
    main.LbxFileName->setSelected(line, true);
    main.LbxFileNameDblClick();
}

// A file from the bus takes the road of a dropped one; only its own line,
// once the walk has put it on the list, is started.
void openFromBus(Program& program, std::string file, std::function<void(const std::string&)> done)
{
    program.FrmMain->AddFiles({std::move(file)}, [&program, done = std::move(done)](int first, int count) {
        if (count == 0)
            return done("Nothing was added: no such file, or no audio files in the folder");
        try {
            startLine(*program.FrmMain, first);
            done({});
        } catch (const std::exception& e) {
            done(e.what());
        } catch (...) {
            done("Unknown error");
        }
    });
}

}  // namespace

std::string autosaveOfThisCopy()
{
    return autosaveLocation(autosavePath(executablePath()));
}

void bringToFront(QWidget& window, const std::string& activationToken)
{
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    // Qt's Wayland plugin hands this variable to the compositor with the
    // request and clears it; X11 has no use for it.
    if (!activationToken.empty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    window.activateWindow();
}

PlayerCommands panelCommands(Program& program)
{
    PlayerCommands c;
    // The panel's Play both starts and resumes, by its Paused flag: the bus
    // picks the branch by what the device does.
    c.start = [&program] {
        PlaybackHost h = program.FrmMain->playbackHost();
        bool resuming = false;
        panelPlay(h, resuming, program.FrmControlPlaying->PanelStarted);
    };
    c.resume = [&program] {
        PlaybackHost h = program.FrmMain->playbackHost();
        bool resuming = true;
        panelPlay(h, resuming, program.FrmControlPlaying->PanelStarted);
    };
    c.pause = [&program] { program.FrmControlPlaying->Button2Click(); };
    c.stop = [&program] { program.FrmControlPlaying->Button3Click(); };
    // Next keeps the state: a paused track stays paused, a stopped player
    // only moves its caret line.
    c.next = [&program] {
        PlaybackHost h = program.FrmMain->playbackHost();
        switch (h.device.mode()) {
        case DeviceMode::Playing: program.FrmControlPlaying->Button4Click(); break;
        case DeviceMode::Paused: nextStayingPaused(h); break;
        default: moveCaretOn(h);
        }
    };
    c.previous = [&program](const std::string& played) {
        PlaybackHost h = program.FrmMain->playbackHost();
        goToLine(h, played.empty() ? h.display.itemIndex() - 1 : lineOf(h, played));
    };
    c.listed = [&program](const std::string& file) {
        PlaybackHost h = program.FrmMain->playbackHost();
        return lineOf(h, file) >= 0;
    };
    c.seek = [&program](int ms) {
        PlaybackHost h = program.FrmMain->playbackHost();
        const bool paused = h.device.mode() == DeviceMode::Paused;
        seekTo(h, ms);
        if (paused)
            h.device.pause();  // as the list's right press: the panel's flag stays as it was
    };
    c.abilities = [&program] {
        PlaybackHost h = program.FrmMain->playbackHost();
        const DeviceMode mode = h.device.mode();
        const bool track = mode == DeviceMode::Playing || mode == DeviceMode::Paused;
        return PlayerAbilities {h.display.selCount() >= 1, track ? panelNextWouldAct(h) : caretCanMoveOn(h),
                                h.display.itemIndex() >= 1 && h.display.itemIndex() < h.display.count()};
    };
    c.repeat = [&program] { return program.FrmMain->N8->checked(); };
    c.shuffle = [&program] { return program.FrmMain->N9->checked(); };
    c.setRepeat = [&program](bool on) {
        TFrmMain& main = *program.FrmMain;
        setThroughMenu(*main.N8, on, [&main] { main.N8Click(); }, "LoopStatus cannot change while Shuffle is on");
    };
    c.setShuffle = [&program](bool on) {
        TFrmMain& main = *program.FrmMain;
        setThroughMenu(*main.N9, on, [&main] { main.N9Click(); }, "Shuffle cannot change now");
    };
    c.open = [&program](std::string file, std::function<void(const std::string&)> done) {
        openFromBus(program, std::move(file), std::move(done));
    };
    c.raise = [&program] { bringToFront(*program.FrmMain); };
    c.quit = [&program] { program.FrmMain->close(); };
    return c;
}

std::unique_ptr<MediaPlayerService> joinBus(Program& program, QDBusConnection bus)
{
    auto service = std::make_unique<MediaPlayerService>(bus, panelCommands(program), *program.FrmMain->MediaPlayer1,
                                                        readTrackTags);
    program.FrmMain->onJump = [keys = QPointer<MediaPlayerService>(service.get())](int ms) {
        if (keys)
            keys->seeked(ms);
    };
    return service;
}

std::unique_ptr<SleepInhibitor> holdOffSleep(Program& program, QDBusConnection bus)
{
    return std::make_unique<SleepInhibitor>(bus, [&program] {
        TFrmMain& main = *program.FrmMain;
        MediaDevice& device = *main.MediaPlayer1;
        if (device.mode() != DeviceMode::Stopped)
            return device.mode() == DeviceMode::Playing;
        // A track that played out, before Timer1 hands over or while Timer3
        // advances: the desktop must not see a gap in which to suspend.
        return main.Timer3->enabled() || (main.Timer1->enabled() && device.position() == device.length());
    });
}

void takeOverStart(Program& program, HandedOver start)
{
    bringToFront(*program.FrmMain, start.activationToken);
    program.FrmMain->AddFiles(std::move(start.paths));
}

DesktopLinks::DesktopLinks(Program& program, InstanceLock lock)
    : program_(program),
      laterStarts_(std::make_unique<InstanceServer>(
          std::move(lock), [&program](HandedOver start) { takeOverStart(program, std::move(start)); }))
{
    program.handOvers = [this](bool on) { laterStarts_->setTakingHandOvers(on); };
    // The bus costs a few milliseconds (its library, two round trips): after
    // the window.
    pending_ = new AfterFirstPaint(*program.FrmMain, [this, &program] {
        pending_ = nullptr;
        if (std::optional<QDBusConnection> bus = sessionBusIfAny()) {
            mediaKeys_ = joinBus(program, *bus);
            sleep_ = holdOffSleep(program, *bus);
        }
    });
}

DesktopLinks::~DesktopLinks()
{
    program_.handOvers = nullptr;
    delete pending_;
}

}  // namespace kelvro
