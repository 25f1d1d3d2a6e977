#include "platform/media/gst_audio_output.h"

namespace kelvro {

namespace {

// autoaudiosink picks its output each time it readies, after the pipeline is
// built; the output's buffer is read only when the stream starts.
void keepLargeBuffer(GstBin*, GstBin*, GstElement* element, gpointer)
{
    // By name: the audio library is not linked here, and the type exists as
    // soon as any such sink does.
    const GType ringBufferSink = g_type_from_name("GstAudioBaseSink");
    if (ringBufferSink == 0 || !g_type_is_a(G_OBJECT_TYPE(element), ringBufferSink))
        return;
    g_object_set(element, "latency-time", kOutputPeriodUs, "buffer-time", kOutputBufferUs, nullptr);
}

}  // namespace

GstElement* makeDefaultAudioOutput()
{
    GstElement* output = gst_element_factory_make("autoaudiosink", nullptr);
    if (output)
        g_signal_connect(output, "deep-element-added", G_CALLBACK(keepLargeBuffer), nullptr);
    return output;
}

}  // namespace kelvro
