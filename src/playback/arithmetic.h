#pragma once
// The playback arithmetic: rounding to the nearest integer with halves to the
// even neighbour, and 32-bit signed products that wrap as the device's
// integers do.
#include <cmath>
#include <cstdint>

namespace kelvro {

// Nearest integer, halves to even (the default rounding mode).
inline long long roundHalfEven(double v)
{
    return static_cast<long long>(std::nearbyint(v));
}

// a * b as a signed 32-bit product: the low 32 bits, two's complement.
inline std::int32_t mul32(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(a) * b));
}

}  // namespace kelvro
