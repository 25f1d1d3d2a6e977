/*
 * Carries a handler's error to the installed reporter, or to stderr when there is none. While
 * raisingFromCode is above 0, an error waits in pendingError for the outermost RaisedFromCode.
 * This state is global and has no lock.
 */
#include "platform/system/dispatch.h"

#include "platform/system/error.h"

#include <cstdio>

namespace kelvro {

namespace {
ErrorReporter& reporter()
{
    static ErrorReporter r;
    return r;
}
}  // namespace

namespace detail {
int raisingFromCode = 0;
std::exception_ptr pendingError;

void reportCurrentException()
{
    try {
        // Needs an exception being handled; without one, a bare throw terminates the program.
        throw;
    } catch (const std::exception& e) {
        reportError(e.what());
    } catch (...) {
        reportError("Unknown error");
    }
}
}  // namespace detail

void setErrorReporter(ErrorReporter r)
{
    reporter() = std::move(r);
}

void reportError(const std::string& message)
{
    const std::string text = errorBoxText(message);
    if (reporter())
        reporter()(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

RaisedFromCode::~RaisedFromCode()
{
    // rethrow() has already counted down when done_ is set.
    if (!done_)
        --detail::raisingFromCode;
}

void RaisedFromCode::rethrow()
{
    done_ = true;
    --detail::raisingFromCode;
    if (detail::raisingFromCode == 0 && detail::pendingError) {
        auto e = detail::pendingError;
        // Cleared before throwing, so that a later rethrow() does not raise the same error again.
        detail::pendingError = nullptr;
        std::rethrow_exception(e);
    }
}

}  // namespace kelvro
