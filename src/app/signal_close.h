#pragma once
// SIGTERM and SIGHUP (the session ending, `kill`) end the program as closing
// the main window does: the playlist is saved. The handler only notes the
// signal; the close itself runs from the event loop, so it never meets a
// half-restored playlist and is never lost.
namespace kelvro {

class Program;

class SignalClose {
public:
    // Catches the signals from here on; a signal caught before arm() waits.
    SignalClose();
    // Puts the previous handlers back.
    ~SignalClose();
    SignalClose(const SignalClose&) = delete;
    SignalClose& operator=(const SignalClose&) = delete;

    // From the event loop's next pass on, a caught signal runs
    // Program::closeOnSignal() and ends the loop with its status. Call once
    // the windows exist (the start-up restore has finished).
    void arm(Program& program);
};

}  // namespace kelvro
