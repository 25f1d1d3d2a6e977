#include "app/startup.h"

#include "app/program.h"
#include "app/signal_close.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "platform/gst_media_device.h"
#include "platform/media_engine.h"
#include "platform/qt_clock.h"
#include "windows/frm_main.h"

#include <QApplication>
#include <QSessionManager>

namespace kelvro {

void setUpApplication()
{
    QApplication::setApplicationName(kAppTitle);
    QApplication::setQuitOnLastWindowClosed(false);
}

int runProgram(int argc, char** argv)
{
    // Before anything can replace the program file or show a window.
    executablePath();
    SignalClose signalClose;
    initMediaEngine();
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
    signalClose.arm(program);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, program.FrmMain.get(), [&program](QSessionManager&) {
        guarded([&program] { program.FrmMain->SaveAutosave(); });
    });
    const int rc = QApplication::exec();
    setErrorReporter(nullptr);
    return rc;
}

}  // namespace kelvro
