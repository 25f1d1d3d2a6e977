#pragma once
// Process-wide media engine set-up, and the tones tests and benchmarks play.
#include <string>

namespace kelvro {

// Starts loading the media engine on a worker thread and returns at once: a
// fresh plugin registry takes about half a second to build, and the window
// must not wait for it. Call first thing in main(); later calls do nothing.
void startMediaEngine();

// Returns once the engine is ready, starting it here if nobody did. Every
// engine call goes after this. No deadline: a slow registry rebuild must not
// fail the first open.
void initMediaEngine();

// Whether an engine element (decoder, encoder, sink) is installed.
bool hasGstElement(const char* factoryName);

// Mp3 carries a Xing/Info header; Mp3NoXing leaves it out, so the engine
// cannot tell its duration without reading the whole file.
enum class ToneFormat { Wav, Mp3, Mp3NoXing, Wma, Ogg, Flac };

// Writes a 44.1 kHz sine tone of exactly tenthsOfSecond x 100 ms of source
// audio (the encoders may add delay and padding). Throws Error on failure.
void generateTestTone(const std::string& path, ToneFormat format, int tenthsOfSecond);

}  // namespace kelvro
