#pragma once
// Detached threads, started in one place so that a test can make every start
// fail (the system's limit on threads or on memory reached) or watch when one
// starts.
#include <functional>

namespace kelvro {

// Runs f on a new detached thread. Throws std::system_error when no thread
// can start; f has not run then.
void startDetached(std::function<void()> f);

// Tests: how the following starts are made; an empty function restores the
// system's own. Not for use while another thread may be starting one.
using ThreadStarter = std::function<void(std::function<void()> f)>;
void setThreadStarter(ThreadStarter starter);

}  // namespace kelvro
