#pragma once
// The system's default audio output, as the device plays through it.
#include <gst/gst.h>

namespace kelvro {

// The output's ring buffer, in microseconds: a 500 ms buffer refilled in
// 100 ms periods wakes the streaming threads a tenth as often as the
// engine's 10 ms default. Nothing the user does waits for it: a pause or a
// stop corks the stream, a seek or a new track flushes it, and the volume is
// the stream's own, applied by the sound server as it mixes.
inline constexpr gint64 kOutputPeriodUs = 100000;
inline constexpr gint64 kOutputBufferUs = 500000;

// A new floating autoaudiosink whose chosen output, when it is a ring-buffer
// sink (the sound server's, ALSA), keeps that buffer; other outputs (the
// headless fallback) are left as they are. nullptr without the element.
GstElement* makeDefaultAudioOutput();

}  // namespace kelvro
