#pragma once
// Media the device tests play, generated once per run into a temporary folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/media_device.h"
#include "support/wait.h"

namespace kelvro::test {

std::filesystem::path mediaDir();
// One of the generated files, e.g. "tone1.wav" (1.0 s) or "tone3.wav" (3.0 s).
std::string media(const std::string& name);

// Files the device must refuse, made afresh under `dir`: truncated MP3 and
// Ogg, a picture named .mp3, a video-only file, an empty file, a folder, a
// named pipe, a device, noise, text, a missing file, an unreadable file
// (only where permissions bind), no name at all.
struct BadMedia {
    std::string what;
    std::string path;
    std::string reasonPart;  // part of the device's reason; empty: any reason
};
std::vector<BadMedia> makeBadMedia(const std::filesystem::path& dir);

// A 4 s FLAC tone whose frames past 60 % of its bytes are damaged: it opens
// and starts, then the decoder fails while it plays.
std::string makeCorruptPastFirstSecond(const std::filesystem::path& dir);

// Engine sinks: real time, or as fast as the machine decodes.
inline constexpr const char* kRealTimeSink = "fakesink sync=true";
inline constexpr const char* kFastSink = "fakesink sync=false";

// An open of the device's file: the reason it failed with (empty when the
// file opened) and how long it took.
struct OpenOutcome {
    std::string reason;
    std::chrono::milliseconds took;
};
OpenOutcome timedOpen(MediaDevice& device);

}  // namespace kelvro::test
