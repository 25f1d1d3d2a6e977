/*
 * Condenses the monotonic clock's nanosecond count into a generator seed.
 */
#include "platform/system/random.h"

#include <time.h>

namespace kelvro {

std::uint32_t highResolutionSeed()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ns = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
    // Keeps the fastest-changing bits; the seed wraps every 2^32 ns, about 4.29 s.
    return static_cast<std::uint32_t>(ns);
}

}  // namespace kelvro
