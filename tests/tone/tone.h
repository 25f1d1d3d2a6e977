#pragma once
// Sine tones that tests and benchmarks play, written by the engine's own encoders.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvro {

// Mp3 carries a Xing/Info header; Mp3NoXing leaves it out, so the engine
// cannot tell its duration without reading the whole file.
// Mp3At192: constant 192 kb/s, a common rate for music files.
enum class ToneFormat { Wav, Mp3, Mp3NoXing, Mp3At192, Wma, Ogg, Flac };

// Writes a 44.1 kHz sine tone of exactly tenthsOfSecond x 100 ms of source
// audio (the encoders may add delay and padding). Throws Error on failure.
void generateTestTone(const std::string& path, ToneFormat format, int tenthsOfSecond);

// Writes 16-bit mono PCM samples at `rate` as a WAV file, without the engine.
void writeMonoWav(const std::string& path, const std::vector<std::int16_t>& samples, std::uint32_t rate);

}  // namespace kelvro
