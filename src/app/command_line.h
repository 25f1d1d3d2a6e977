#pragma once
// What a start was asked on its command line, read before the toolkit
// starts: --help and --version answer without a display, and a start that
// cannot open a window says so before it touches the playlist or the lock.
#include <functional>
#include <string>
#include <vector>

namespace kelvro {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // Run: the files and folders named, made absolute against the current
    // folder, in the given order.
    std::vector<std::string> files;
    // Error: what is wrong, one line without the program's name.
    std::string error;
    // Qt's own options that decide which display is used (the last one given;
    // empty when absent). "-platform=NAME" counts as "-platform NAME".
    std::string platform;
    bool displayOption = false;
};

// Options are the program's own (-h, --help, --version) and Qt's (-platform
// NAME, -style NAME, -reverse, ...: Qt takes them out when it starts). Any
// other argument that begins with "-" is an error, "-" alone included; after
// "--" every argument is a file. The first of --help, --version and an error
// decides the action. Empty arguments name nothing.
CommandLine parseCommandLine(int argc, char** argv);

// The text --help prints, and an error after its line.
std::string usageText();
// The line --version prints.
std::string versionText();

using Getenv = std::function<const char*(const char*)>;

// Whether the toolkit can find a display to open: DISPLAY, WAYLAND_DISPLAY or
// WAYLAND_SOCKET set, Wayland's default socket (wayland-0 in XDG_RUNTIME_DIR)
// there while WAYLAND_DISPLAY is not set, a -display option, or a platform
// (the -platform option, else QT_QPA_PLATFORM; a ';' list is tried in turn)
// other than X11 and Wayland, such as offscreen, which needs none. Only a
// start that would surely fail is refused: whether the display named answers
// is left to the toolkit.
bool displayAvailable(const CommandLine& line, const Getenv& getenv);

// The platform the toolkit is given when the user chose none (no -platform,
// no QT_QPA_PLATFORM): on a Wayland session that has an X display too
// (XWayland), X11, where the control panel can be placed beside the main
// window and kept above it; on one without, Wayland (Qt would try X11 where
// only Wayland's default socket tells of the session). Empty: Qt's own choice.
std::string sessionPlatform(const CommandLine& line, const Getenv& getenv);

// The arguments as Qt is to see them: "-platform=NAME" split in two, the only
// form Qt 6.4 takes.
std::vector<std::string> toolkitArguments(int argc, char** argv);

}  // namespace kelvro
