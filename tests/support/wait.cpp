/*
 * Checks the condition on the calling thread about every 5 ms, and once before looking at the
 * deadline, so even a zero timeout gets one check.
 */
#include "support/wait.h"

#include <thread>

namespace kelvro::test {

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace kelvro::test
