// The real program's services: GStreamer before Qt, one QApplication.
#include "platform/media/media_engine.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A writable plugin cache, or every start rescans the plugins.
    QTemporaryDir cache;
    if (!std::getenv("XDG_CACHE_HOME"))
        setenv("XDG_CACHE_HOME", cache.path().toUtf8().constData(), 1);
    kelvro::initMediaEngine();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
