// How a start reads its command line, and when it may look for a display.
// The real program without a display: tests/cli_test.sh.
#include "app/command_line.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kelvro;
using Lines = std::vector<std::string>;
using Action = CommandLine::Action;

namespace {

// The cases list only what a user types; the program name goes in front here because the first
// entry of an argument vector is not an option or a file. The vector is taken by value so that
// this insertion leaves the caller's table row unchanged.
CommandLine parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "kelvroplay");
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    // The argument count is the only end mark passed on: no null pointer follows the last entry.
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Each argument gets its own quotes so that empty ones and names with spaces stay visible in a
// failure message: {"", "a.mp3"} becomes '' 'a.mp3'.
std::string joined(const std::vector<const char*>& args)
{
    std::string text;
    for (const char* a : args)
        text += std::string(text.empty() ? "" : " ") + "'" + a + "'";
    return text;
}

using Env = std::map<std::string, std::string>;

// The lambda keeps a reference to env and hands out pointers into its strings, so the map must
// outlive every lookup; the tests pass rows of a local table. A name that is not in the map gives
// null, as getenv does, while {"DISPLAY", ""} gives an empty string, and the tables use both.
Getenv lookIn(const Env& env)
{
    return [&env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

// The map is sorted by name, so a failure message may list the variables in another order than the
// row does.
std::string shown(const Env& env)
{
    std::string text;
    for (const auto& [name, value] : env)
        text += name + "=" + value + " ";
    return text;
}

// Runtime folders: one where a compositor listens on the default socket, one
// with a plain file of that name, one empty.
class RuntimeFolders {
public:
    // Binding alone creates the socket file. Nothing here listens or accepts, so the rows that
    // expect a display in this folder cannot depend on a connection succeeding.
    RuntimeFolders()
    {
        const std::string socketPath = withSocket.path().toStdString() + "/wayland-0";
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // sun_path is an array of fixed size; snprintf keeps the copy within it and ends it with a
        // null.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        bound = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        QFile file(withFile.filePath("wayland-0"));
        // Opening for writing creates the plain file, which stays in its folder when the QFile
        // closes. bound thus ends up true only when both the socket and the file exist, and the
        // tests assert it before they use the folders.
        bound = bound && file.open(QIODevice::WriteOnly);
    }
    // The descriptor is closed first; the temporary folders are members, so they are removed after
    // this body has run. A descriptor of -1 means that there was no socket to close.
    ~RuntimeFolders()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::string socket() const { return withSocket.path().toStdString(); }
    std::string file() const { return withFile.path().toStdString(); }
    std::string empty() const { return none.path().toStdString(); }
    bool bound = false;

private:
    QTemporaryDir withSocket, withFile, none;
    int fd_ = -1;
};

}  // namespace

// An option with a separate value takes the next argument along, so neither "offscreen" nor the
// session id "1234_5" turns up as a file, while "-reverse" takes nothing. After the first "--"
// everything is a file, even another "--" or "--help". Empty arguments are dropped.
TEST(CommandLine, FilesAreMadeAbsoluteAndQtOptionsLeftToQt)
{
    // Relative names are expected below the folder the test happens to run in, so it is read at
    // run time.
    const std::string cwd = QDir::currentPath().toStdString();
    struct Case {
        std::vector<const char*> args;
        Lines files;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"/m/a.mp3", "b.mp3"}, {"/m/a.mp3", cwd + "/b.mp3"}},
        {{"-platform", "offscreen", "a.mp3"}, {cwd + "/a.mp3"}},
        {{"--style", "fusion", "-reverse", "-style=windows", "a.mp3"}, {cwd + "/a.mp3"}},
        {{"a.mp3", "-session", "1234_5", "b.mp3"}, {cwd + "/a.mp3", cwd + "/b.mp3"}},
        {{"-platform=wayland", "--platform=xcb", "a.mp3"}, {cwd + "/a.mp3"}},
        {{"--", "-odd name.mp3", "--", "--help", "-"},
         {cwd + "/-odd name.mp3", cwd + "/--", cwd + "/--help", cwd + "/-"}},
        {{"", "a.mp3", ""}, {cwd + "/a.mp3"}},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.action, Action::Run) << joined(c.args) << ": " << line.error;
        EXPECT_EQ(line.files, c.files) << joined(c.args);
    }
}

// The name before "=" has to match as a whole: "-platform=" is a known option without its value,
// but "-platformx=xcb" is unknown. Messages quote the argument as it was typed. In the last row
// the unknown option comes first, so the later --help does not hide it.
TEST(CommandLine, UnknownOptionsAreErrorsNotFiles)
{
    struct Case {
        std::vector<const char*> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"-x"}, "unknown option '-x'"},
        {{"a.mp3", "--bogus", "b.mp3"}, "unknown option '--bogus'"},
        {{"-"}, "unknown option '-'"},
        {{"-platform="}, "option '-platform=' needs a value"},
        {{"-platformx=xcb"}, "unknown option '-platformx=xcb'"},
        {{"-help"}, "unknown option '-help'"},
        {{"a.mp3", "-style"}, "option '-style' needs a value"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.action, Action::Error) << joined(c.args);
        EXPECT_EQ(line.error, c.error) << joined(c.args);
    }
}

// Arguments count from left to right and the first deciding one wins: "--version" before "--bogus"
// still shows the version, and "--help" before "--version" shows the help. After "--" the same
// word is a file, so the start goes on as Run.
TEST(CommandLine, HelpAndVersionWinOverFilesAndLaterErrors)
{
    struct Case {
        std::vector<const char*> args;
        Action action;
    };
    const std::vector<Case> cases = {
        {{"--help"}, Action::Help},
        {{"-h"}, Action::Help},
        {{"a.mp3", "--help", "b.mp3"}, Action::Help},
        {{"--version"}, Action::Version},
        {{"--version", "--bogus"}, Action::Version},
        {{"--help", "--version"}, Action::Help},
        {{"--", "--version"}, Action::Run},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.args).action, c.action) << joined(c.args);
}

// A platform list passes when one of its entries works without a display: "xcb;offscreen" does,
// "wayland;XCB:nograb" does not, which also shows that letter case and the part after the colon do
// not matter. A display is not matched to the platform asked for: a Wayland socket together with
// "xcb" still counts as available.
TEST(CommandLine, DisplayIsMissingOnlyWhenNoVariableOptionOrPlatformGivesOne)
{
    RuntimeFolders runtime;
    // Without the socket the rows that need it would fail for a reason that has nothing to do with
    // the code under test, so the test ends here.
    ASSERT_TRUE(runtime.bound);
    struct Case {
        Env env;
        std::vector<const char*> args;
        bool available;
    };
    const std::vector<Case> cases = {
        // Wayland: a connection handed down, or the default socket a client
        // looks for when WAYLAND_DISPLAY is not set.
        {{{"WAYLAND_SOCKET", "5"}}, {}, true},
        {{{"XDG_RUNTIME_DIR", runtime.socket()}}, {}, true},
        {{{"XDG_RUNTIME_DIR", runtime.socket()}, {"WAYLAND_DISPLAY", ""}}, {}, true},
        {{{"XDG_RUNTIME_DIR", runtime.file()}}, {}, false},
        {{{"XDG_RUNTIME_DIR", runtime.empty()}}, {}, false},
        {{{"XDG_RUNTIME_DIR", runtime.socket()}, {"QT_QPA_PLATFORM", "xcb"}}, {}, true},
        {{}, {}, false},
        {{{"DISPLAY", ":0"}}, {}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        {{}, {"-display", ":1"}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "wayland-egl"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "wayland;XCB:nograb"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "xcb;offscreen"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, {}, true},
        // -platform is Qt's first choice, before the variable.
        {{{"QT_QPA_PLATFORM", "xcb"}}, {"-platform", "offscreen"}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}}, {"-platform=offscreen"}, true},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        ASSERT_EQ(line.action, Action::Run) << joined(c.args);
        EXPECT_EQ(displayAvailable(line, lookIn(c.env)), c.available) << shown(c.env) << joined(c.args);
    }
}

// With signs of a Wayland session and an X display the answer is "xcb;wayland", with Wayland alone
// "wayland", otherwise empty. The X display may come from DISPLAY or from -display, and an empty
// DISPLAY counts as none. A platform named by option or variable also gives an empty answer, which
// leaves that choice to Qt.
TEST(CommandLine, AWaylandSessionWithXWaylandRunsOnXUnlessThePlatformIsChosen)
{
    RuntimeFolders runtime;
    ASSERT_TRUE(runtime.bound);
    struct Case {
        Env env;
        std::vector<const char*> args;
        std::string platform;  // empty: Qt's own choice
    };
    const std::vector<Case> cases = {
        {{}, {}, ""},
        {{{"DISPLAY", ":0"}}, {}, ""},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, {}, "xcb;wayland"},
        {{{"WAYLAND_SOCKET", "5"}, {"DISPLAY", ":0"}}, {}, "xcb;wayland"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, {}, "xcb;wayland"},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, {}, ""},
        {{{"WAYLAND_DISPLAY", "wayland-1"}}, {"-display", ":0"}, "xcb;wayland"},
        // Without an X display only Wayland can work: also where Qt would
        // not see the session (the default socket alone).
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ""}}, {}, "wayland"},
        {{{"XDG_RUNTIME_DIR", runtime.socket()}}, {}, "wayland"},
        {{{"XDG_RUNTIME_DIR", runtime.socket()}, {"DISPLAY", ":0"}}, {}, "xcb;wayland"},
        {{{"XDG_RUNTIME_DIR", runtime.file()}}, {}, ""},
        // The user's choice wins, in any form.
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, {"-platform", "wayland"}, ""},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, {"-platform=wayland"}, ""},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, {"--platform=wayland"}, ""},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, {}, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        ASSERT_EQ(line.action, Action::Run) << joined(c.args);
        EXPECT_EQ(sessionPlatform(line, lookIn(c.env)), c.platform) << shown(c.env) << joined(c.args);
    }
}

// Only the option itself is split, at the equals sign, and a double dash becomes a single one:
// "--platform=xcb:nograb" gives "-platform" and "xcb:nograb". The value of "-style" is passed
// over, so one that looks like a platform option is not split.
TEST(CommandLine, PlatformGivenWithAnEqualsSignReachesQtAsTwoArguments)
{
    struct Case {
        std::vector<const char*> args;
        Lines forQt;
    };
    const std::vector<Case> cases = {
        {{"-platform=wayland", "a.mp3"}, {"-platform", "wayland", "a.mp3"}},
        {{"--platform=xcb:nograb"}, {"-platform", "xcb:nograb"}},
        {{"-platform", "offscreen"}, {"-platform", "offscreen"}},
        // A value, or a file after "--", is left as it is.
        {{"-style", "-platform=x", "--", "-platform=y"}, {"-style", "-platform=x", "--", "-platform=y"}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "kelvroplay");
        // The result includes the program name as its first entry, so the expected list gets it
        // too.
        Lines expected = c.forQt;
        expected.insert(expected.begin(), "kelvroplay");
        EXPECT_EQ(toolkitArguments(static_cast<int>(args.size()), const_cast<char**>(args.data())), expected)
            << joined(c.args);
    }
    // The parser's own result holds the value without the option name.
    EXPECT_EQ(parse({"-platform=wayland"}).platform, "wayland");
}
