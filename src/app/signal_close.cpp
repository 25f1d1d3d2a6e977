/*
 * Turns SIGTERM and SIGHUP into a byte on a socket pair, which the event loop reads to run the
 * program's close steps. The constructor opens the pair before it installs the handler, arm() adds
 * the reader, and the destructor undoes both. The state is file-wide because a signal handler is
 * passed no object, so one SignalClose may exist at a time.
 */
#include "app/signal_close.h"

#include "app/program.h"
#include "platform/system/dispatch.h"

#include "windows/frm_main.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvro {

namespace {

int signalPipe[2] = {-1, -1};
struct sigaction previousTerm {};
struct sigaction previousHup {};
QPointer<QSocketNotifier> notifier;

void onTerminationSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // When the pair is full the byte is dropped, not waited for; those already queued still wake
    // the reader.
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalClose::SignalClose()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &previousTerm);
    ::sigaction(SIGHUP, &sa, &previousHup);
}

SignalClose::~SignalClose()
{
    if (signalPipe[0] < 0)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGHUP, &previousHup, nullptr);
    // Null when the main window has already deleted it; deleting null does nothing.
    delete notifier.data();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void SignalClose::arm(Program& program)
{
    if (signalPipe[0] < 0 || notifier || !program.FrmMain)
        return;
    // Owned by the main window: no close can run once that is gone.
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, program.FrmMain.get());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&program] {
        // Drains the pair, so several signals lead to one close; the empty non-blocking socket
        // ends the loop with -1.
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // Stays 1 unless closeOnSignal returns a status.
        int status = 1;
        guarded([&program, &status] { status = program.closeOnSignal(); });
        QCoreApplication::exit(status);
    });
}

}  // namespace kelvro
