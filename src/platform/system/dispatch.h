#pragma once
// The one place where a handler's error becomes the error box. Every handler
// connected to a Qt signal or a timer runs through guarded(), so no exception
// ever unwinds through a Qt frame.
//
// A handler that a control raises while code sets its state (a check box set
// by another handler) keeps its error pending; the control rethrows it once Qt
// has returned (RaisedFromCode), so the error ends the outer handler as well
// and is reported once. Handlers run by the event loop, also inside a modal
// dialog's nested loop, report their own errors.
#include <exception>
#include <functional>
#include <string>

namespace kelvro {

// Receives the error box's text ("." already appended). The program shows a
// box; tests record it.
using ErrorReporter = std::function<void(const std::string& text)>;
void setErrorReporter(ErrorReporter reporter);
void reportError(const std::string& message);

namespace detail {
extern int raisingFromCode;
extern std::exception_ptr pendingError;
void reportCurrentException();
}  // namespace detail

// Runs a handler; false when it ended with an error.
template <class F>
bool guarded(F&& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (...) {
        if (detail::raisingFromCode > 0)
            detail::pendingError = std::current_exception();
        else
            detail::reportCurrentException();
        return false;
    }
}

// Wraps a Qt call that may raise a handler; the destructor does not throw, so
// call rethrow() once the Qt call has returned.
class RaisedFromCode {
public:
    RaisedFromCode() { ++detail::raisingFromCode; }
    ~RaisedFromCode();
    RaisedFromCode(const RaisedFromCode&) = delete;
    RaisedFromCode& operator=(const RaisedFromCode&) = delete;
    void rethrow();

private:
    bool done_ = false;
};

// A modal loop inside a raising call: its handlers report for themselves.
class NestedLoop {
public:
    NestedLoop() : saved_(detail::raisingFromCode) { detail::raisingFromCode = 0; }
    ~NestedLoop() { detail::raisingFromCode = saved_; }
    NestedLoop(const NestedLoop&) = delete;
    NestedLoop& operator=(const NestedLoop&) = delete;

private:
    int saved_;
};

}  // namespace kelvro
