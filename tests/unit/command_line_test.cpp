// How a start reads its command line, and when it may look for a display.
// The real program without a display: tests/cli_test.sh.
#include "app/command_line.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

using namespace kelvro;
using Lines = std::vector<std::string>;
using Action = CommandLine::Action;

namespace {

CommandLine parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "kelvroplay");
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::string joined(const std::vector<const char*>& args)
{
    std::string text;
    for (const char* a : args)
        text += std::string(text.empty() ? "" : " ") + "'" + a + "'";
    return text;
}

}  // namespace

TEST(CommandLine, FilesAreMadeAbsoluteAndQtOptionsLeftToQt)
{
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
        {{"-platform=xcb"}, "unknown option '-platform=xcb'"},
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

TEST(CommandLine, DisplayIsMissingOnlyWhenNoVariableOptionOrPlatformGivesOne)
{
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<const char*> args;
        bool available;
    };
    const std::vector<Case> cases = {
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
    };
    for (const Case& c : cases) {
        const auto getenv = [&c](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        const CommandLine line = parse(c.args);
        ASSERT_EQ(line.action, Action::Run) << joined(c.args);
        std::string env;
        for (const auto& [name, value] : c.env)
            env += name + "=" + value + " ";
        EXPECT_EQ(displayAvailable(line, getenv), c.available) << env << joined(c.args);
    }
}
