#include "platform/media/media_engine.h"

#include <gst/gst.h>

#include <future>
#include <sys/resource.h>
#include <unistd.h>
#include <mutex>


namespace kelvro {

namespace {

std::once_flag engineStarted;
std::shared_future<void> engineReady;

}  // namespace

void startMediaEngine()
{
    std::call_once(engineStarted, [] {
        engineReady = std::async(std::launch::async, [] {
            // A registry rebuilt from scratch takes its plug-in scanner
            // processes with this thread's priority: below the window's, on a
            // machine with few cores.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
            gst_init(nullptr, nullptr);
        }).share();
    });
}

void initMediaEngine()
{
    startMediaEngine();
    engineReady.wait();
}

}  // namespace kelvro
