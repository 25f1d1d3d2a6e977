#pragma once
// The running program's links to the desktop: later starts handing over
// their files, the media keys (MPRIS2), idle suspend held off while a track
// plays.
#include "app/program.h"
#include "platform/bus/mpris.h"
#include "platform/bus/sleep_inhibitor.h"
#include "platform/system/single_instance.h"

#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace kelvro {

// Where this copy's autosave playlist lives: the key of the one-copy lock.
std::string autosaveOfThisCopy();

// With the activation token a later start was given (empty: none), which a
// Wayland compositor asks for before it lets a window come forward.
void bringToFront(QWidget& window, const std::string& activationToken = {});

// The control panel's Play, Pause, Stop and Next; Raise and Quit on the main
// window.
PlayerCommands panelCommands(Program& program);

// The media keys on this bus, with Seeked told from the main window and the
// tracks described by their tags.
std::unique_ptr<MediaPlayerService> joinBus(Program& program, QDBusConnection bus);

// Holds off idle suspend on this bus while a track plays, also across the
// moment between two tracks of an advance.
std::unique_ptr<SleepInhibitor> holdOffSleep(Program& program, QDBusConnection bus);

// What another start hands over: bring the main window forward, add its files.
void takeOverStart(Program& program, HandedOver start);

// Serves later starts from now on; joins the session bus (when there is one)
// once the main window has painted for the first time, with the media keys
// and the hold on idle suspend.
class DesktopLinks {
public:
    DesktopLinks(Program& program, InstanceLock lock);
    ~DesktopLinks();
    DesktopLinks(const DesktopLinks&) = delete;
    DesktopLinks& operator=(const DesktopLinks&) = delete;

    // Null until the window has painted, or without a session bus.
    MediaPlayerService* mediaKeys() const { return mediaKeys_.get(); }

private:
    Program& program_;
    std::unique_ptr<InstanceServer> laterStarts_;
    std::unique_ptr<MediaPlayerService> mediaKeys_;
    std::unique_ptr<SleepInhibitor> sleep_;
    QObject* pending_ = nullptr;
};

}  // namespace kelvro
