#include "app/startup.h"

#include "app/desktop.h"
#include "app/program.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "platform/gst_media_device.h"
#include "platform/media_engine.h"
#include "platform/qt_clock.h"
#include "windows/frm_main.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvro {

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGHUP (the session ending) close the main window as the user
// would, so the playlist is saved; a failed save keeps the program open.
void closeOnTerminationSignals(TFrmMain& main)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &main);
    QObject::connect(notifier, &QSocketNotifier::activated, &main, [&main] {
        char byte;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
        main.close();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

// A copy already runs for this autosave playlist: it takes the files and comes
// to the front; this start ends without touching the playlist.
int handOverAndExit(const std::string& autosave, const std::vector<std::string>& files)
{
    if (handOverToRunningCopy(autosave, files) == HandOver::Done)
        return 0;
    std::fprintf(stderr, "kelvroplay: the copy running for %s does not answer\n", autosave.c_str());
    return 1;
}

}  // namespace

void setUpApplication()
{
    QApplication::setApplicationName(kAppTitle);
    QApplication::setQuitOnLastWindowClosed(false);
}

int runProgram(int argc, char** argv)
{
    const std::vector<std::string> files = filesFromCommandLine(argc, argv);
    const std::string autosave = autosaveOfThisCopy();
    std::optional<InstanceLock> lock = claimInstance(autosave);
    if (!lock)
        return handOverAndExit(autosave, files);
    startMediaEngine();
    QApplication app(argc, argv);
    setUpApplication();

    QtClock clock;
    QtDialogs dialogs;
    // The box comes after the failing handler has unwound.
    setErrorReporter([&dialogs](const std::string& text) {
        QMetaObject::invokeMethod(qApp, [&dialogs, text] { dialogs.errorBox(text); }, Qt::QueuedConnection);
    });

    Program program(Services{clock, dialogs, [] { return std::make_unique<GstMediaDevice>(); }, executablePath});
    program.createWindows();
    closeOnTerminationSignals(*program.FrmMain);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, program.FrmMain.get(), [&program](QSessionManager&) {
        guarded([&program] { program.FrmMain->SaveAutosave(); });
    });
    DesktopLinks desktop(program, std::move(*lock));
    if (!files.empty())
        guarded([&] { program.FrmMain->AddFiles(files); });
    const int rc = QApplication::exec();
    setErrorReporter(nullptr);
    return rc;
}

}  // namespace kelvro
