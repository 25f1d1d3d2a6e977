#pragma once
// A whole program for logic tests: the six real windows (offscreen), the
// simulated device on virtual time, scripted dialogs, and a temporary folder
// that holds the executable's path and the test's files.
#include "app/program.h"
#include "support/scripted_dialogs.h"
#include "support/sim_media_device.h"
#include "support/virtual_clock.h"
#include "windows/frm_main.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kelvro::test {

class AppFixture : public ::testing::Test {
protected:
    AppFixture();
    ~AppFixture() override;

    // Creates the six windows, as the program does at start.
    void start();
    // Starts with an autosave playlist of these tracks (none: no autosave);
    // their paths end up in `paths`.
    void startWith(const std::vector<std::string>& names, int lengthMs = 3000);
    TFrmMain& main() { return *program->FrmMain; }
    // Closes the main window as the window system would; whether it closed.
    bool closeMain();
    SimMediaDevice& device() { return *device_; }

    // Runs the event loop until the sets given to AddFiles are added; false
    // when they are not within ten seconds.
    bool finishAdds();

    std::string path(const std::string& name) const;
    // A file in the temporary folder; also a track of `lengthMs` for the device.
    std::string makeTrack(const std::string& name, int lengthMs = 3000);
    std::string writeFile(const std::string& name, const std::string& bytes);
    std::string readFile(const std::string& path) const;
    std::string autosave() const { return path("Npl"); }

    std::vector<std::string> displayLines();
    std::vector<int> selectedLines();

    // The six command states, in the order BtnDelFile, BtnFizDelete,
    // BtnSaveList, BtnProperties, ns, N13.
    std::vector<bool> commandStates();

    QTemporaryDir dir;
    VirtualClock clock;
    ScriptedDialogs dialogs;
    std::string executable;  // ten-character name in `dir`
    std::unique_ptr<Program> program;
    std::vector<std::string> paths;

private:
    SimMediaDevice* device_ = nullptr;
    std::map<std::string, int> pendingTracks_;
};

}  // namespace kelvro::test
