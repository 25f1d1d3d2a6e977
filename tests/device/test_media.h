#pragma once
// Media the device tests play, generated once per run into a temporary folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace kelvro::test {

std::filesystem::path mediaDir();
// One of the generated files, e.g. "tone1.wav" (1.0 s) or "tone3.wav" (3.0 s).
std::string media(const std::string& name);

// Engine sinks: real time, or as fast as the machine decodes.
inline constexpr const char* kRealTimeSink = "fakesink sync=true";
inline constexpr const char* kFastSink = "fakesink sync=false";

// Polls until pred holds or the timeout passes; returns whether it held.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace kelvro::test
