#include "app/startup.h"

#include "app/command_line.h"
#include "app/desktop.h"
#include "app/program.h"
#include "app/signal_close.h"
#include "build_info.h"
#include "platform/system/dispatch.h"
#include "platform/system/files.h"
#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "platform/toolkit/font_setup.h"
#include "platform/toolkit/x_images.h"
#include "platform/toolkit/qt_clock.h"
#include "windows/frm_main.h"

#include <QApplication>
#include <QSessionManager>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kelvro {

namespace {

// How a start that found a copy running for this autosave playlist ends: the
// copy took its files and came to the front (0), or it did not answer.
int handOverStatus(const std::string& autosave, HandOver result)
{
    if (result == HandOver::Done)
        return 0;
    if (result == HandOver::TooLarge)
        std::fprintf(stderr, "kelvroplay: too many files to hand to the copy running for %s\n", autosave.c_str());
    else
        std::fprintf(stderr, "kelvroplay: the copy running for %s does not answer\n", autosave.c_str());
    return 1;
}

// --help, --version and a wrong command line: answered without the toolkit.
int answerAndExit(const CommandLine& line)
{
    if (line.action == CommandLine::Action::Error) {
        std::fprintf(stderr, "kelvroplay: %s\nTry 'kelvroplay --help' for more information.\n", line.error.c_str());
        return 2;
    }
    const std::string text = line.action == CommandLine::Action::Help ? usageText() : versionText();
    // A full disk or a closed pipe must not pass for an answer.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kelvroplay: cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// The desktop's token for this start (Wayland's, else X11's startup
// notification id): the running copy needs it to come forward.
std::string launchActivationToken()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const char* value = std::getenv(name); value && *value)
            return value;
    }
    return {};
}

}  // namespace

void setUpApplication()
{
    QApplication::setApplicationName(kAppTitle);
    // Wayland's app id and the taskbar's match to the installed desktop entry.
    QApplication::setDesktopFileName(kDesktopId);
    QApplication::setQuitOnLastWindowClosed(false);
}

int runProgram(int argc, char** argv)
{
    // Before anything can replace the program file.
    executablePath();
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.action != CommandLine::Action::Run)
        return answerAndExit(line);
    // Before the lock and the state folder, so that a start that cannot show a
    // window writes nothing; and it hands no files to a running copy either:
    // from a terminal without a display the running copy's window may be on a
    // screen nobody watches, and the user is told plainly instead.
    if (!displayAvailable(line, [](const char* name) { return std::getenv(name); })) {
        std::fputs("kelvroplay: no display: none of DISPLAY, WAYLAND_DISPLAY and WAYLAND_SOCKET is set, and there is "
                   "no wayland-0 in XDG_RUNTIME_DIR\n",
                   stderr);
        return 1;
    }
    const std::vector<std::string>& files = line.files;
    const std::string autosave = autosaveOfThisCopy();
    std::optional<InstanceLock> lock = claimInstance(autosave);
    if (!lock) {
        // A copy that is closing takes no files: this start becomes the
        // player once it has ended.
        HandOverOutcome later = handOverOrSucceed(autosave, files, kHandOverTimeoutMs, kHandOverEndWaitMs,
                                                  launchActivationToken());
        if (!later.lock)
            return handOverStatus(autosave, later.handOver);
        lock.emplace(std::move(*later.lock));
    }
    // Before any window shows; a copy that only hands over keeps the default.
    SignalClose signalClose;
    // The environment is edited before the engine's worker starts reading it.
    // The program starts no other programs, so these choices stay its own.
    const std::string platform = sessionPlatform(line, [](const char* name) { return std::getenv(name); });
    if (!platform.empty())
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
    sendImagesInRequests();
    startMediaEngine();
    // Qt keeps argv: these outlive the application.
    std::vector<std::string> qtArgs = toolkitArguments(argc, argv);
    std::vector<char*> qtArgv;
    for (std::string& arg : qtArgs)
        qtArgv.push_back(arg.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgs.size());
    QApplication app(qtArgc, qtArgv.data());
    // Not before: the constructor sets the locale and edits the environment,
    // both of which fontconfig reads as it loads.
    startFontSetup();
    setUpApplication();

    QtClock clock;
    QtDialogs dialogs;
    // The box comes after the failing handler has unwound.
    setErrorReporter([&dialogs](const std::string& text) {
        QMetaObject::invokeMethod(qApp, [&dialogs, text] { dialogs.errorBox(text); }, Qt::QueuedConnection);
    });

    Program program(Services{clock, dialogs, [] { return std::make_unique<GstMediaDevice>(); }, executablePath});
    awaitFontSetup();
    program.createWindows();
    signalClose.arm(program);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, program.FrmMain.get(), [&program](QSessionManager&) {
        program.takeHandOvers(false);
        guarded([&program] { program.FrmMain->SaveAutosave(); });
        program.takeHandOvers(true);
    });
    DesktopLinks desktop(program, std::move(*lock));
    if (!files.empty())
        guarded([&] { program.FrmMain->AddFiles(files); });
    const int rc = QApplication::exec();
    setErrorReporter(nullptr);
    return rc;
}

}  // namespace kelvro
