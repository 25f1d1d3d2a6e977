/*
 * Sorts the program's arguments into files, options and errors, and judges from them and the
 * environment which display the windows can use. parseCommandLine makes the first pass;
 * toolkitArguments goes over the same argv again and rewrites it in the form Qt accepts. Both
 * share the option tables and the rule for "--", so a change to one pass must be matched in the
 * other, or an option's value is taken for a file. displayAvailable and sessionPlatform work on
 * the parsed CommandLine and read variables through the Getenv they are given.
 */
#include "app/command_line.h"

#include "build_info.h"
#include "platform/system/files.h"

#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace kelvro {

namespace {

// Qt's own options as Qt 6.4 takes them out of the arguments (measured: the
// X11 ones only under xcb, but harmless elsewhere). "-session" is how a
// session manager restarts the program.
constexpr std::string_view kQtWithValue[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowtitle",
    "-qwindowicon", "-session", "-style", "-stylesheet", "-qmljsdebugger", "-display", "-geometry", "-title",
    "-icon", "-name", "-visual"};
constexpr std::string_view kQtFlags[] = {"-reverse", "-testability", "-widgetcount", "-nograb", "-dograb"};
// The '=' belongs to each prefix, so "-stylesheet=x" cannot match "-style=".
constexpr std::string_view kQtJoinedValue[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// Compares whole names, and the array size is deduced so that tables of different lengths can be
// passed.
template <std::size_t N>
bool oneOf(std::string_view name, const std::string_view (&names)[N])
{
    for (std::string_view n : names) {
        if (name == n)
            return true;
    }
    return false;
}

bool joinedQtOption(std::string_view name)
{
    for (std::string_view prefix : kQtJoinedValue) {
        // The name must be longer than the prefix: a bare "-style=" has no value and ends up as an
        // unknown option.
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
            return true;
    }
    return false;
}

// Starts from a fresh CommandLine, so files and options gathered before the error are dropped.
CommandLine failure(std::string text)
{
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.error = std::move(text);
    return line;
}

bool needsDisplayServer(std::string_view platform)
{
    // "xcb:arguments"; the names compare without letter case in Qt.
    std::string name(platform.substr(0, platform.find(':')));
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // "xcb" must match in full, while the prefix test also takes variants such as "wayland-egl".
    // "XCB:args" arrives here as "xcb".
    return name == "xcb" || name.rfind("wayland", 0) == 0;
}

// "-platform=NAME" (or "--platform=NAME"): NAME; null otherwise.
std::optional<std::string_view> joinedPlatform(std::string_view arg)
{
    constexpr std::string_view prefix = "-platform=";
    const std::string_view qt = arg.substr(0, 2) == "--" ? arg.substr(1) : arg;
    if (qt.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    // "-platform=" gives an empty view, not null, which lets parseCommandLine report a missing
    // value instead of an unknown option. The view points into the argument's own text.
    return qt.substr(prefix.size());
}

// A variable that is set but empty counts as not set.
bool isSet(const Getenv& getenv, const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && *value != '\0';
}

// Where WAYLAND_DISPLAY is not set a Wayland client connects to wayland-0 in
// the runtime folder.
bool defaultWaylandSocket(const Getenv& getenv)
{
    // With WAYLAND_DISPLAY set the default name does not apply, and callers test that variable
    // themselves.
    if (isSet(getenv, "WAYLAND_DISPLAY") || !isSet(getenv, "XDG_RUNTIME_DIR"))
        return false;
    const std::string socket = std::string(getenv("XDG_RUNTIME_DIR")) + "/wayland-0";
    struct stat st {};
    // Only the presence of a socket is tested, without connecting to it; a plain file of that name
    // does not count.
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// Goes left to right and stops at the first help, version or error, so "-h --bogus" asks for help
// while "--bogus -h" is an error. A platform given twice keeps the last one.
CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The empty test must come before front(). A lone "-" is not a file here: it goes on to
        // the option tests and is refused as unknown.
        if (optionsEnded || arg.empty() || arg.front() != '-') {
            if (!arg.empty())
                line.files.push_back(expandedPath(std::string(arg)));
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (const std::optional<std::string_view> platform = joinedPlatform(arg)) {
            if (platform->empty())
                return failure("option '" + std::string(arg) + "' needs a value");
            line.platform = std::string(*platform);
        } else {
            // Qt reads "--style" as "-style".
            const std::string_view qt = arg.substr(0, 2) == "--" ? arg.substr(1) : arg;
            if (oneOf(qt, kQtWithValue)) {
                if (i + 1 >= argc)
                    return failure("option '" + std::string(arg) + "' needs a value");
                // Steps over the value so that it is never read as an option or a file: in "-title
                // --help" the title is "--help".
                ++i;
                if (qt == "-platform")
                    line.platform = argv[i];
                if (qt == "-display")
                    line.displayOption = true;
            } else if (!oneOf(qt, kQtFlags) && !joinedQtOption(qt)) {
                return failure("unknown option '" + std::string(arg) + "'");
            }
        }
    }
    return line;
}

std::string usageText()
{
    return R"(Usage: kelvroplay [OPTION]... [--] [FILE | FOLDER]...
A small audio player built around one playlist.

Each FILE is added to the playlist, whatever its ending; each FOLDER adds the
audio files in it and in its subfolders, sorted by name. Names that are not
files are skipped. When a copy of the player already runs for the same
playlist, it takes the files and comes to the front, and this start ends.

Options:
  -h, --help     print this help and exit
      --version  print the version number and exit
      --         end of options: every later argument is a FILE or FOLDER,
                 also one whose name begins with '-'
Qt's own options are taken too (-platform NAME, -style NAME, -display DISPLAY,
-session ID, -reverse, ...); -platform=NAME is -platform NAME.

On a Wayland session that has an X display as well (XWayland), the windows go
to the X display, where the control panel can stand beside the main window and
stay above it; -platform wayland (or QT_QPA_PLATFORM) chooses native Wayland.

The playlist:
  The playlist is kept when the main window closes and read again at the next
  start, in the file Npl beside the executable: the executable's full path
  less its last ten characters, plus Npl. Where that folder cannot be written
  (an installed copy), the file lives in the state folder, under the
  executable's folder path: $XDG_STATE_HOME/kelvroplay/usr/bin/Npl for
  /usr/bin/kelvroplay (~/.local/state when XDG_STATE_HOME is not set).
  Npl~ beside it keeps the old list when a close would have lost entries, and
  Npl~2 and Npl~3 the two set aside before it; rename one to Npl, with the
  player closed, to get that list back.
  Npl.lock beside the playlist's real path holds one copy per playlist (in the
  runtime folder where none can be made there); a later start hands its files
  to that copy through a socket, kelvroplay-HASH.sock, in $XDG_RUNTIME_DIR
  (/tmp/kelvroplay-UID when it is not set).

Environment:
  DISPLAY, WAYLAND_DISPLAY  the display to show the windows on (wayland-0 in
                            XDG_RUNTIME_DIR when WAYLAND_DISPLAY is not set)
  WAYLAND_SOCKET            a Wayland connection handed down by the compositor
  QT_QPA_PLATFORM           the window system Qt uses (xcb, wayland, ...)
  XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID
                            handed to the running copy with the files, so
                            that its window may come to the front
  XDG_STATE_HOME            the state folder (~/.local/state when not set)
  XDG_RUNTIME_DIR           the folder for the hand-over socket
  DBUS_SESSION_BUS_ADDRESS  the session bus that media keys come through

Signals:
  SIGTERM and SIGHUP close the player as its window's close box does, saving
  the playlist first.

Exit status:
  0  the player was closed, or the running copy took the files
  1  there is no display (none of DISPLAY, WAYLAND_DISPLAY and WAYLAND_SOCKET
     is set, and there is no wayland-0), the running copy did not answer, or
     the playlist could not be saved on SIGTERM or SIGHUP
  2  the command line is wrong

See also: playerctl(1), the media keys' command line.
)";
}

std::string versionText()
{
    return std::string("kelvroplay ") + kVersion + "\n";
}

// True when some display is named or found, or when the chosen platforms include one that needs no
// display server. Nothing is connected to, so a display that is named but does not answer still
// counts.
bool displayAvailable(const CommandLine& line, const Getenv& getenv)
{
    const auto set = [&getenv](const char* name) { return isSet(getenv, name); };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET") || line.displayOption ||
        defaultWaylandSocket(getenv))
        return true;
    // The command line wins over QT_QPA_PLATFORM, which is read only when no platform was given
    // there.
    std::string platforms = line.platform;
    if (platforms.empty() && set("QT_QPA_PLATFORM"))
        platforms = getenv("QT_QPA_PLATFORM");
    if (platforms.empty())
        return false;  // X11 or Wayland, as the session says
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = platforms.find(';', at);
        // At the last name end is npos, and the oversized count makes substr take the rest.
        // "xcb;offscreen" is accepted at its second name, "xcb;wayland" at neither, and empty
        // names between semicolons are skipped.
        const std::string_view one = std::string_view(platforms).substr(at, end - at);
        if (!one.empty() && !needsDisplayServer(one))
            return true;
        if (end == std::string::npos)
            return false;
        at = end + 1;
    }
}

// Gives the platform list to use when the user chose none, or an empty string to leave the choice
// alone. With DISPLAY and WAYLAND_DISPLAY both set it is "xcb;wayland", with only the latter
// "wayland", and with only DISPLAY and no other sign of Wayland it is empty.
std::string sessionPlatform(const CommandLine& line, const Getenv& getenv)
{
    if (!line.platform.empty() || isSet(getenv, "QT_QPA_PLATFORM"))
        return {};
    const char* session = getenv("XDG_SESSION_TYPE");
    // The session type may be null, so it is tested before a string_view is built from it.
    const bool wayland = isSet(getenv, "WAYLAND_DISPLAY") || isSet(getenv, "WAYLAND_SOCKET") ||
                         (session && std::string_view(session) == "wayland") || defaultWaylandSocket(getenv);
    if (!wayland)
        return {};
    // Wayland after X11 in case the X display named does not answer.
    return isSet(getenv, "DISPLAY") || line.displayOption ? "xcb;wayland" : "wayland";
}

// Copies argv for Qt, splitting the joined platform form in two: "-platform=xcb a.mp3" becomes
// "-platform", "xcb", "a.mp3". Nothing is checked or reported here; that is parseCommandLine's
// part.
std::vector<std::string> toolkitArguments(int argc, char** argv)
{
    std::vector<std::string> args;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The program's own name is never split, nor is an argument after "--", where
        // "-platform=x" is a file name.
        const std::optional<std::string_view> platform = i > 0 && !optionsEnded ? joinedPlatform(arg) : std::nullopt;
        if (platform) {
            args.emplace_back("-platform");
            args.emplace_back(*platform);
            continue;
        }
        args.emplace_back(arg);
        if (i == 0 || optionsEnded)
            continue;
        if (arg == "--") {
            optionsEnded = true;
        } else {
            // Without taking the value along here, "-title -platform=xcb" would have its title
            // split as if it were an option.
            const std::string_view qt = arg.substr(0, 2) == "--" ? arg.substr(1) : arg;
            // An option's value is taken whole, whatever it looks like.
            if (oneOf(qt, kQtWithValue) && i + 1 < argc)
                args.emplace_back(argv[++i]);
        }
    }
    return args;
}

}  // namespace kelvro
