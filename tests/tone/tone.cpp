/*
 * Makes audio files in two ways: generateTestTone runs a GStreamer pipeline built from a text
 * description and waits until it has finished, while writeMonoWav writes a WAV header and the
 * given samples directly. Both throw Error on failure. Failures of the running pipeline are kept
 * in a string and thrown only after its objects are released.
 */
#include "tone/tone.h"

#include <gst/gst.h>

#include <fstream>

#include "platform/media/media_engine.h"
#include "platform/system/error.h"

namespace kelvro {

namespace {

// Gives the elements between the raw audio and the file sink. For MP3, xingmux adds the header
// from which players read the track's length; Mp3NoXing leaves it out.
const char* encoderChain(ToneFormat format)
{
    switch (format) {
    case ToneFormat::Wav: return "wavenc";
    case ToneFormat::Mp3: return "lamemp3enc ! xingmux";
    case ToneFormat::Mp3NoXing: return "lamemp3enc";
    case ToneFormat::Mp3At192: return "lamemp3enc target=bitrate bitrate=192 cbr=true ! xingmux";
    // asfmux lives in an optional plug-in set; the libav muxer is always there
    // alongside the WMA encoder.
    case ToneFormat::Wma: return "avenc_wmav2 ! avmux_asf";
    case ToneFormat::Ogg: return "vorbisenc ! oggmux";
    case ToneFormat::Flac: return "flacenc";
    }
    return "";
}

}  // namespace

void generateTestTone(const std::string& path, ToneFormat format, int tenthsOfSecond)
{
    initMediaEngine();
    // The value becomes num-buffers, so 12 makes 1.2 seconds; -1 there would make the source run
    // without end.
    if (tenthsOfSecond <= 0)
        throw Error("A test tone needs a positive duration");

    // 4410 samples per buffer at 44.1 kHz: each buffer is exactly 100 ms.
    // Stereo because the WMA encoder crashes on mono input.
    const std::string description = "audiotestsrc samplesperbuffer=4410 num-buffers="
        + std::to_string(tenthsOfSecond) + " ! audio/x-raw,rate=44100,channels=2 ! "
        + encoderChain(format) + " ! filesink name=out";
    GError* parseError = nullptr;
    // The parser can report an error and still return a partly built pipeline, so both are
    // released on that path.
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    if (parseError) {
        std::string reason = parseError->message;
        g_error_free(parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        throw Error("Cannot build the tone pipeline: " + reason);
    }
    // Set the location as a property: a path inside the description would need quoting.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(sink, "location", path.c_str(), nullptr);
    // The lookup returned a reference of its own; the pipeline still keeps the sink alive.
    gst_object_unref(sink);

    std::string failure;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        failure = "cannot start";
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits up to 30 seconds for the end of the stream or an error. This runs after a failed start
    // too, so that an error on the bus replaces the bare "cannot start".
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!msg) {
        failure = "timed out";
    } else {
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            failure = err && err->message ? err->message : "unknown error";
            if (err)
                g_error_free(err);
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!failure.empty())
        throw Error("Cannot write test tone " + path + ": " + failure);
}

void writeMonoWav(const std::string& path, const std::vector<std::int16_t>& samples, std::uint32_t rate)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes - 8 = 36, plus the data. 100
    // samples are 200 data bytes, so 236 is written.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    // Bytes per second, at two bytes a sample and one channel: 88200 for a rate of 44100.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
    // Stream errors stick, so this one check also covers a failed open and the earlier writes.
    if (!out)
        throw Error("Cannot write " + path);
}

}  // namespace kelvro
