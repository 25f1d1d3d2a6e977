#include "platform/toolkit/font_setup.h"

#include <fontconfig/fontconfig.h>

#include <future>
#include <mutex>

namespace kelvro {

namespace {

std::once_flag fontsStarted;
std::shared_future<void> fontsReady;

}  // namespace

void startFontSetup()
{
    // FcInit is safe on any thread: the first configuration to finish is
    // kept, and the toolkit's own FcInit later finds it.
    std::call_once(fontsStarted, [] { fontsReady = std::async(std::launch::async, [] { FcInit(); }).share(); });
}

void awaitFontSetup()
{
    if (fontsReady.valid())
        fontsReady.wait();
}

}  // namespace kelvro
