#pragma once
// The one place where a handler's error becomes the error box. Every handler
// connected to a Qt signal or a timer runs through guarded(), so no exception
// ever unwinds through a Qt frame.
//
// A handler raised from inside another handler (a check box whose state the
// outer handler sets) keeps its error pending; the control that raised it
// rethrows it once Qt has returned (rethrowPending), so the error ends the
// outer handler as well and is reported once.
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
extern int handlerDepth;
extern std::exception_ptr pendingError;
void reportCurrentException();
}  // namespace detail

// Runs a handler; false when it ended with an error.
template <class F>
bool guarded(F&& handler) noexcept
{
    bool ok = true;
    ++detail::handlerDepth;
    try {
        handler();
    } catch (...) {
        ok = false;
        if (detail::handlerDepth > 1)
            detail::pendingError = std::current_exception();
        else
            detail::reportCurrentException();
    }
    --detail::handlerDepth;
    return ok;
}

// Called by controls after a Qt call that may have run a nested handler.
void rethrowPending();

}  // namespace kelvro
