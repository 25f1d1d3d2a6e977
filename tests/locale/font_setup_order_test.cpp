// The font configuration's worker and the application's constructor: the
// constructor sets the locale and edits the environment, and fontconfig reads
// both while it loads, so the worker may only start once the application
// exists. Its own process: the other tests all run inside an application.
#include "platform/system/threads.h"
#include "platform/toolkit/font_setup.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace kelvro;

TEST(FontSetupOrder, StartsItsWorkerOnlyOnceTheApplicationExists)
{
    int started = 0;
    bool startedWithoutApplication = false;
    setThreadStarter([&](std::function<void()> f) {
        ++started;
        startedWithoutApplication = startedWithoutApplication || QCoreApplication::instance() == nullptr;
        std::thread(std::move(f)).detach();
    });

    EXPECT_THROW(startFontSetup(), std::logic_error);
    EXPECT_EQ(started, 0);

    int argc = 1;
    char name[] = "kelvro_font_setup_order_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    startFontSetup();
    awaitFontSetup();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(startedWithoutApplication);
    setThreadStarter({});
}
