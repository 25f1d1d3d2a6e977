#pragma once
// The generator: a 32-bit linear congruential state. The program has one,
// Program::random, seeded once at start-up. draw(n) gives 0 .. n-1 from the
// high half of state * n.
#include <cstdint>

namespace kelvro {

class Random {
public:
    void seed(std::uint32_t s) { state_ = s; }
    std::uint32_t state() const { return state_; }
    std::uint32_t draw(std::uint32_t n)
    {
        state_ = state_ * 134775813u + 1u;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * n) >> 32);
    }

private:
    std::uint32_t state_ = 0;
};

// Low 32 bits of the high-resolution monotonic counter.
std::uint32_t highResolutionSeed();

}  // namespace kelvro
