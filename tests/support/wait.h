#pragma once
// Waiting for what other threads of the program do next.
#include <chrono>
#include <functional>

namespace kelvro::test {

// Polls until pred holds or the timeout passes; returns whether it held.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace kelvro::test
