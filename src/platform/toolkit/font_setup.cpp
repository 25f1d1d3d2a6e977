#include "platform/toolkit/font_setup.h"

#include "platform/system/threads.h"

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
    std::call_once(fontsStarted, [] {
        auto loaded = std::make_shared<std::promise<void>>();
        std::shared_future<void> ready = loaded->get_future().share();
        startDetached([loaded] {
            FcInit();
            loaded->set_value();
        });
        fontsReady = std::move(ready);
    });
}

void awaitFontSetup()
{
    if (fontsReady.valid())
        fontsReady.wait();
}

}  // namespace kelvro
