/*
 * Starts detached threads, through a replaceable starter when one is set and through std::thread
 * otherwise.
 */
#include "platform/system/threads.h"

#include <thread>

namespace kelvro {

namespace {

ThreadStarter& starter()
{
    // Empty until set, which startDetached takes as the system's own.
    static ThreadStarter s;
    return s;
}

}  // namespace

void startDetached(std::function<void()> f)
{
    if (starter())
        starter()(std::move(f));
    else
        std::thread(std::move(f)).detach();
}

void setThreadStarter(ThreadStarter s)
{
    starter() = std::move(s);
}

}  // namespace kelvro
