#include "platform/media/gst_media_device.h"

#include <gst/gst.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/lookup.h"
#include "platform/media/gst_audio_output.h"
#include "platform/media/media_engine.h"

namespace kelvro {

namespace {

constexpr int kPlayFlagAudio = 0x2;  // no video, no subtitles, no soft volume (it leaks)
constexpr GstClockTime kSettleTimeout = 5 * GST_SECOND;
// After a vague error, wait this long for a more telling one from another element.
constexpr GstClockTime kErrorGrace = 200 * GST_MSECOND;
// A failed state change posts its errors before returning; do not wait the full deadline.
constexpr GstClockTime kFailedStartGrace = 100 * GST_MSECOND;
// A position read this recently serves again: the timers of one wake-up all
// read it.
constexpr GstClockTime kPositionReuse = 5 * GST_MSECOND;

// The engine opens the file, and flushes a seek, on the calling thread: a
// stalled disk or mount would hold the window there. The call runs on a
// thread of its own and its result comes back by the deadline; past it the
// call is left to finish there, and that thread takes the pipeline down once
// it returns (the caller must then drop the pipeline without touching it).
std::optional<int> callWithin(GstElement* pipeline, GstClockTime deadline, std::function<int(GstElement*)> call)
{
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        std::optional<int> result;
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    gst_object_ref(pipeline);
    std::thread([shared, pipeline, call = std::move(call)] {
        const int result = call(pipeline);
        bool abandoned = false;
        {
            std::lock_guard lock(shared->m);
            shared->result = result;
            abandoned = shared->abandoned;
        }
        shared->cv.notify_all();
        if (abandoned)
            gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }).detach();
    std::unique_lock lock(shared->m);
    const GstClockTime now = gst_util_get_timestamp();
    const auto wait = std::chrono::nanoseconds(deadline > now ? deadline - now : 0);
    if (!shared->cv.wait_for(lock, wait, [&] { return shared->result.has_value(); }))
        shared->abandoned = true;
    return shared->result;
}

int setStateOf(GstElement* pipeline, GstState state)
{
    return gst_element_set_state(pipeline, state);
}

// Stopping joins the streaming threads, which a stalled read holds as well.
void takeDown(GstElement* pipeline)
{
    callWithin(pipeline, gst_util_get_timestamp() + kSettleTimeout,
               [](GstElement* p) { return setStateOf(p, GST_STATE_NULL); });
    gst_object_unref(pipeline);
}

int nsToMs(gint64 ns)
{
    return static_cast<int>((ns + GST_MSECOND / 2) / GST_MSECOND);
}

// Elements report one failure several times over, most vaguely as a stopped
// stream or a failed state change; the first concrete reason is the one to show.
class ErrorPick {
public:
    void consider(GstMessage* msg)
    {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        if (!err)
            return;
        const bool vague = (err->domain == GST_STREAM_ERROR && err->code == GST_STREAM_ERROR_FAILED)
            || (err->domain == GST_CORE_ERROR
                && (err->code == GST_CORE_ERROR_STATE_CHANGE || err->code == GST_CORE_ERROR_FAILED));
        const std::string text = err->message ? err->message : "";
        g_error_free(err);
        if (text.empty())
            return;
        if (text_.empty() || (vague_ && !vague)) {
            text_ = text;
            vague_ = vague;
        }
    }
    bool any() const { return !text_.empty(); }
    bool concrete() const { return any() && !vague_; }
    std::string text() const { return any() ? text_ : std::string("Unknown error code"); }

private:
    std::string text_;
    bool vague_ = true;
};

void onParsedPad(GstElement* parser, GstPad* pad, gpointer)
{
    // Every stream must be consumed or the scan stops with not-linked.
    GstElement* bin = GST_ELEMENT(gst_element_get_parent(parser));
    if (!bin)
        return;
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(bin), sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_element_sync_state_with_parent(sink);
    gst_object_unref(bin);
}

// Some files (MP3 without a Xing header) cannot tell their duration; parsing
// the whole file without decoding it is exact and takes a few ms per minute.
std::optional<int> scanLength(const std::string& fileName, GstClockTime deadline)
{
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("filesrc", nullptr);
    GstElement* parser = gst_element_factory_make("parsebin", nullptr);
    if (!src || !parser) {
        if (src)
            gst_object_unref(src);
        if (parser)
            gst_object_unref(parser);
        gst_object_unref(pipeline);
        return std::nullopt;
    }
    g_object_set(src, "location", fileName.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, parser, nullptr);
    gst_element_link(src, parser);
    g_signal_connect(parser, "pad-added", G_CALLBACK(onParsedPad), nullptr);

    std::optional<int> result;
    gst_object_ref_sink(pipeline);
    if (!callWithin(pipeline, deadline, [](GstElement* p) { return setStateOf(p, GST_STATE_PLAYING); })) {
        gst_object_unref(pipeline);
        return std::nullopt;
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    const GstClockTime now = gst_util_get_timestamp();
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, deadline > now ? deadline - now : 0,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
        gint64 ns = 0;
        if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &ns) && ns > 0)
            result = nsToMs(ns);
    }
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    takeDown(pipeline);
    return result;
}

}  // namespace

struct GstMediaDevice::Impl {
    std::string audioSink;
    GstClockTime openTimeout;
    std::string fileName;

    GstElement* pipeline = nullptr;
    GstBus* bus = nullptr;
    DeviceMode mode = DeviceMode::NotOpen;
    int lengthMs = 0;
    int lastPositionMs = 0;
    // When lastPositionMs came from a query; NONE after anything that moves
    // the stream otherwise.
    GstClockTime positionReadAt = GST_CLOCK_TIME_NONE;
    // Set by the end-of-stream message: a position query after the end does
    // not return the length, yet callers rely on position == length there.
    bool atEnd = false;
    std::optional<int> startPos;
    double volume = 1.0;  // outlives the pipeline: every open takes it
    std::function<void()> ownChange;

    void requireOpen() const
    {
        if (!pipeline)
            throw Error(kNoDeviceOpen);
    }

    // staleEos: the caller just flushed the pipeline, so an end reported
    // before that belongs to the old position.
    void pump(bool staleEos = false)
    {
        if (!bus)
            return;
        while (GstMessage* msg = gst_bus_pop(bus)) {
            switch (GST_MESSAGE_TYPE(msg)) {
            case GST_MESSAGE_EOS:
                if (!staleEos) {
                    atEnd = true;
                    mode = DeviceMode::Stopped;
                    // Leaving it PLAYING would repost the end on the next PLAYING.
                    gst_element_set_state(pipeline, GST_STATE_PAUSED);
                }
                break;
            case GST_MESSAGE_ERROR:
                // Nothing posts an end after an error: while a track plays
                // (or is paused), the error ends it, so that the advance
                // moves on and a later play starts it afresh.
                reportStreamError(msg);
                if (mode == DeviceMode::Playing || mode == DeviceMode::Paused)
                    atEnd = true;
                mode = DeviceMode::Stopped;
                gst_element_set_state(pipeline, GST_STATE_PAUSED);
                break;
            default:
                break;
            }
            gst_message_unref(msg);
        }
    }

    void reportStreamError(GstMessage* msg) const
    {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        std::fprintf(stderr, "kelvroplay: %s: %s; the track ends here\n", fileName.c_str(),
                     err && err->message ? err->message : "Unknown error code");
        if (err)
            g_error_free(err);
    }

    void settle() { gst_element_get_state(pipeline, nullptr, nullptr, kSettleTimeout); }

    void pauseAndSettle()
    {
        positionReadAt = GST_CLOCK_TIME_NONE;
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        settle();
    }

    // Pipeline paused; ms within [0, length).
    void seekPaused(int ms)
    {
        const auto target = static_cast<gint64>(ms) * GST_MSECOND;
        const bool inTime = callWithin(pipeline, gst_util_get_timestamp() + kSettleTimeout, [target](GstElement* p) {
            return static_cast<int>(gst_element_seek_simple(
                p, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target));
        }).has_value();
        if (!inTime)
            abandon("The device did not respond in time");
        settle();
        pump(true);
        atEnd = false;
        lastPositionMs = ms;
        positionReadAt = GST_CLOCK_TIME_NONE;
    }

    void startPlaying()
    {
        positionReadAt = GST_CLOCK_TIME_NONE;
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        mode = DeviceMode::Playing;
    }

    void teardown()
    {
        if (pipeline)
            takeDown(std::exchange(pipeline, nullptr));
        if (bus) {
            gst_object_unref(bus);
            bus = nullptr;
        }
        mode = DeviceMode::NotOpen;
        atEnd = false;
        lengthMs = 0;
        lastPositionMs = 0;
        positionReadAt = GST_CLOCK_TIME_NONE;
        startPos.reset();
    }

    [[noreturn]] void fail(const std::string& reason)
    {
        teardown();
        throw Error(reason);
    }

    // The pipeline is stuck in a call on another thread, which takes it down
    // when the call returns; here it is only let go.
    [[noreturn]] void abandon(const std::string& reason)
    {
        gst_object_unref(pipeline);
        pipeline = nullptr;
        teardown();
        throw Error(reason);
    }

    void open(const std::string& fileName);
    static void refuseNonRegular(const std::string& fileName, std::chrono::milliseconds deadline);
    void createPipeline();
    void setUri(const std::string& fileName);
    void preroll(GstClockTime& deadline);
    void readLength(GstClockTime deadline);
    int position();
};

void GstMediaDevice::Impl::open(const std::string& fileName)
{
    if (fileName.empty())
        throw Error("No file name was given");
    GstClockTime deadline = gst_util_get_timestamp() + openTimeout;
    refuseNonRegular(fileName, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(openTimeout)));
    this->fileName = fileName;
    createPipeline();
    setUri(fileName);
    preroll(deadline);
    gint audioStreams = 0;
    g_object_get(pipeline, "n-audio", &audioStreams, nullptr);
    if (audioStreams <= 0)
        fail("The file contains no audio stream");
    readLength(deadline);
    mode = DeviceMode::Stopped;
    pump();
}

// Opening a pipe or a device waits for data that may never come. Missing
// files and folders are left to the engine, whose reasons say so. The look
// itself may wait on a stalled mount, so it has the open's deadline too.
void GstMediaDevice::Impl::refuseNonRegular(const std::string& fileName, std::chrono::milliseconds deadline)
{
    const std::optional<PathStat> st = statInTime(fileName, deadline);
    if (!st)
        throw Error("The file could not be opened in time");
    if (st->found && !S_ISDIR(st->mode))
        if (const std::string why = notRegularReason(st->mode); !why.empty())
            throw Error(why);
}

void GstMediaDevice::Impl::createPipeline()
{
    pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline)
        throw Error("The media engine has no playbin element");
    gst_object_ref_sink(pipeline);
    bus = gst_element_get_bus(pipeline);
    if (ownChange) {
        // Called on the streaming threads, also of a pipeline abandoned to a
        // worker when it would not stop: the bus owns its copy of the call.
        gst_bus_set_sync_handler(
            bus,
            [](GstBus*, GstMessage* msg, gpointer call) {
                if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
                    (*static_cast<std::function<void()>*>(call))();
                return GST_BUS_PASS;
            },
            new std::function<void()>(ownChange), [](gpointer call) { delete static_cast<std::function<void()>*>(call); });
    }

    g_object_set(pipeline, "flags", kPlayFlagAudio, "volume", volume, nullptr);
    // Without a video sink of its own, playbin probes the system's video
    // outputs whenever a file has a picture stream.
    g_object_set(pipeline, "video-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    if (audioSink.empty()) {
        // Made here rather than left to playbin, so that the output keeps a
        // large buffer; the volume still reaches the output's own stream.
        if (GstElement* output = makeDefaultAudioOutput())
            g_object_set(pipeline, "audio-sink", output, nullptr);
        return;
    }
    GError* err = nullptr;
    GstElement* sink = gst_parse_bin_from_description(audioSink.c_str(), TRUE, &err);
    if (err) {
        std::string reason = "Cannot create the audio output: " + std::string(err->message);
        g_error_free(err);
        if (sink)
            gst_object_unref(sink);
        fail(reason);
    }
    g_object_set(pipeline, "audio-sink", sink, nullptr);
}

void GstMediaDevice::Impl::setUri(const std::string& fileName)
{
    GError* uriError = nullptr;
    gchar* uri = gst_filename_to_uri(fileName.c_str(), &uriError);
    if (!uri) {
        std::string reason = uriError && uriError->message ? uriError->message : "Unknown error code";
        if (uriError)
            g_error_free(uriError);
        fail(reason);
    }
    g_object_set(pipeline, "uri", uri, nullptr);
    g_free(uri);
}

// Pauses the new pipeline and waits for its preroll; a failed state change
// shortens the deadline to a grace for the error that explains it.
void GstMediaDevice::Impl::preroll(GstClockTime& deadline)
{
    const std::optional<int> change =
        callWithin(pipeline, deadline, [](GstElement* p) { return setStateOf(p, GST_STATE_PAUSED); });
    if (!change)
        abandon("The file could not be opened in time");
    if (*change == GST_STATE_CHANGE_FAILURE)
        deadline = std::min(deadline, gst_util_get_timestamp() + kFailedStartGrace);

    ErrorPick error;
    bool prerolled = false;
    GstClockTime errorDeadline = GST_CLOCK_TIME_NONE;
    while (!prerolled && !error.concrete()) {
        const GstClockTime now = gst_util_get_timestamp();
        const GstClockTime until = std::min(deadline, errorDeadline);
        if (now >= until)
            break;
        GstMessage* msg = gst_bus_timed_pop(bus, until - now);
        if (!msg)
            break;
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            error.consider(msg);
            if (errorDeadline == GST_CLOCK_TIME_NONE)
                errorDeadline = gst_util_get_timestamp() + kErrorGrace;
        } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE
                   && GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline)) {
            prerolled = true;
        }
        gst_message_unref(msg);
    }
    if (error.any())
        fail(error.text());
    if (!prerolled)
        fail("The file could not be opened in time");
}

void GstMediaDevice::Impl::readLength(GstClockTime deadline)
{
    gint64 ns = 0;
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &ns) && ns > 0)
        lengthMs = nsToMs(ns);
    else
        lengthMs = scanLength(fileName, deadline).value_or(0);
}

int GstMediaDevice::Impl::position()
{
    if (!pipeline)
        return 0;
    pump();
    if (atEnd)
        return lengthMs;
    // Both timers of a wake-up read the position; one query serves them.
    const GstClockTime now = gst_util_get_timestamp();
    if (positionReadAt != GST_CLOCK_TIME_NONE && now - positionReadAt < kPositionReuse)
        return lastPositionMs;
    gint64 ns = 0;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &ns) && ns >= 0) {
        lastPositionMs = nsToMs(ns);
        if (lengthMs > 0)
            lastPositionMs = std::min(lastPositionMs, lengthMs - 1);
        positionReadAt = now;
    }
    return lastPositionMs;
}

GstMediaDevice::GstMediaDevice(std::string audioSink, int openTimeoutMs)
    : d_(std::make_unique<Impl>())
{
    d_->audioSink = std::move(audioSink);
    d_->openTimeout = static_cast<GstClockTime>(std::max(openTimeoutMs, 1)) * GST_MSECOND;
}

GstMediaDevice::~GstMediaDevice()
{
    close();
}

void GstMediaDevice::open()
{
    // The engine may still be loading on its worker thread; nothing before an
    // open touches it.
    initMediaEngine();
    close();
    d_->open(fileName());
}

void GstMediaDevice::close()
{
    d_->teardown();
}

void GstMediaDevice::play()
{
    d_->requireOpen();
    d_->pump();
    const std::optional<int> start = std::exchange(d_->startPos, std::nullopt);
    if (start) {
        if (*start > d_->lengthMs)
            return;
        d_->pauseAndSettle();
        if (*start == d_->lengthMs) {
            // Nothing left to play: it ends as soon as it starts.
            d_->atEnd = true;
            d_->mode = DeviceMode::Stopped;
            return;
        }
        d_->seekPaused(std::max(*start, 0));
        d_->startPlaying();
        return;
    }
    switch (d_->mode) {
    case DeviceMode::Playing:
        return;
    case DeviceMode::Paused:
        d_->startPlaying();
        return;
    default:
        break;
    }
    if (d_->atEnd) {
        d_->pauseAndSettle();
        d_->seekPaused(0);
    }
    d_->startPlaying();
}

void GstMediaDevice::stop()
{
    d_->requireOpen();
    d_->pump();
    if (d_->mode == DeviceMode::Playing || d_->mode == DeviceMode::Paused) {
        d_->pauseAndSettle();
        d_->mode = DeviceMode::Stopped;
    }
}

void GstMediaDevice::pause()
{
    d_->requireOpen();
    d_->pump();
    if (d_->mode == DeviceMode::Playing) {
        d_->pauseAndSettle();
        d_->mode = DeviceMode::Paused;
    } else if (d_->mode == DeviceMode::Paused) {
        resume();
    }
}

void GstMediaDevice::resume()
{
    d_->requireOpen();
    d_->pump();
    if (d_->mode == DeviceMode::Paused)
        d_->startPlaying();
    else
        play();
}

int GstMediaDevice::position()
{
    return d_->position();
}

void GstMediaDevice::setPosition(int ms)
{
    d_->requireOpen();
    d_->pump();
    ms = std::clamp(ms, 0, d_->lengthMs);
    d_->pauseAndSettle();
    d_->mode = DeviceMode::Stopped;
    if (ms == d_->lengthMs) {
        // Every way of playing from the end rewinds or seeks first.
        d_->atEnd = true;
        return;
    }
    d_->seekPaused(ms);
}

int GstMediaDevice::length()
{
    d_->requireOpen();
    return d_->lengthMs;
}

void GstMediaDevice::setStartPos(int ms)
{
    d_->startPos = ms;
}

double GstMediaDevice::volume()
{
    return d_->volume;
}

void GstMediaDevice::setVolume(double level)
{
    d_->volume = volumeInRange(level, d_->volume);
    if (d_->pipeline)
        g_object_set(d_->pipeline, "volume", d_->volume, nullptr);
}

std::optional<double> GstMediaDevice::engineVolume() const
{
    if (!d_->pipeline)
        return std::nullopt;
    gdouble level = 0;
    g_object_get(d_->pipeline, "volume", &level, nullptr);
    return level;
}

void GstMediaDevice::notifyOwnChanges(std::function<void()> changed)
{
    d_->ownChange = std::move(changed);
}

bool GstMediaDevice::isOpen() const
{
    return d_->pipeline != nullptr;
}

DeviceMode GstMediaDevice::mode()
{
    d_->pump();
    return d_->mode;
}

}  // namespace kelvro
