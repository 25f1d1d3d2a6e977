#include "platform/toolkit/font_setup.h"

#include "platform/system/threads.h"

#include <QCoreApplication>
#include <fontconfig/fontconfig.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace kelvro {

namespace {

std::once_flag fontsStarted;
std::shared_future<void> fontsReady;

}  // namespace

void startFontSetup()
{
    // Fontconfig reads the locale and the environment as it loads, and the
    // application's constructor sets the one and edits the other.
    if (!QCoreApplication::instance())
        throw std::logic_error("the font configuration is loaded once the application exists");
    // FcInit is safe on any thread: the first configuration to finish is
    // kept, and the toolkit's own FcInit later finds it.
    std::call_once(fontsStarted, [] {
        auto loaded = std::make_shared<std::promise<void>>();
        std::shared_future<void> ready = loaded->get_future().share();
        try {
            startDetached([loaded] {
                FcInit();
                loaded->set_value();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the toolkit loads it when it first needs it.
            return;
        }
        fontsReady = std::move(ready);
    });
}

void awaitFontSetup()
{
    if (fontsReady.valid())
        fontsReady.wait();
}

}  // namespace kelvro
