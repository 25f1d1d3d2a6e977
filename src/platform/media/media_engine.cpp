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

// mpg123audiodec and the libav MP3 decoders share one rank, and playbin picks
// libav's, which maps libavcodec, libavfilter and their dependencies (about
// 35 MiB resident). Ranking mpg123 first keeps libav out unless a format
// only it decodes is played.
void preferMpg123()
{
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* mpg123 = gst_registry_lookup_feature(registry, "mpg123audiodec");
    if (!mpg123)
        return;
    gst_plugin_feature_set_rank(mpg123, GST_RANK_MARGINAL + 1);
    gst_object_unref(mpg123);
}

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
            preferMpg123();
        }).share();
    });
}

void initMediaEngine()
{
    startMediaEngine();
    engineReady.wait();
}

}  // namespace kelvro
