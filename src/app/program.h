#pragma once
// The program-wide state: the six windows, each one instance reachable by
// name, the generator, MaxLineLength, and the services the windows use.
#include "platform/toolkit/dialogs.h"
#include "platform/media/media_device.h"
#include "platform/system/random.h"
#include "platform/toolkit/timer.h"

#include <functional>
#include <memory>
#include <string>

namespace kelvro {

class TFrmMain;
class TFrmFindForm;
class TFrmAbout;
class TFrmControlPlaying;
class TFrmProgressSort;
class TFrmFontControl;

struct Services {
    Clock& clock;
    Dialogs& dialogs;
    std::function<std::unique_ptr<MediaDevice>()> makeDevice;
    std::function<std::string()> executablePath;
};

class Program {
public:
    explicit Program(Services services);
    ~Program();

    // Creates the six windows in their fixed order; the main window loads the
    // autosave playlist while it is created.
    void createWindows();
    // Ends the message loop without the main window's close handler.
    void quit();
    // The main window's close steps for a signal, when nobody may be there to
    // answer an error box: 0 when the playlist was saved; otherwise the reason
    // goes to standard error, the old autosave stays whole, and 1.
    int closeOnSignal();
    // Whether later starts' hand-overs are taken: off first thing in a close
    // (and around a session's save), so that no files join a list already
    // written; on again when the window stays. Does nothing until the desktop
    // links set handOvers.
    void takeHandOvers(bool on) const;
    std::function<void(bool)> handOvers;

    Services services;
    Random random;
    int MaxLineLength = 0;

    std::unique_ptr<TFrmMain> FrmMain;
    std::unique_ptr<TFrmFindForm> FrmFindForm;
    std::unique_ptr<TFrmAbout> FrmAbout;
    std::unique_ptr<TFrmControlPlaying> FrmControlPlaying;
    std::unique_ptr<TFrmProgressSort> FrmProgressSort;
    std::unique_ptr<TFrmFontControl> FrmFontControl;
};

}  // namespace kelvro
