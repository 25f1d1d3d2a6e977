#pragma once
// Random order of the playlist: n exchanges of two indexes drawn one after
// the other from the program's generator. Not a uniform shuffle: the rule is
// the order, so a known seed gives a known order.
#include "platform/system/random.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvro {

// For r from 0 to n-1: a := draw(n), b := draw(n), exchange a and b, then
// progress(r).
template <class Progress>
void shuffleByExchanges(std::vector<std::string>& entries, Random& random, Progress&& progress)
{
    const auto n = static_cast<std::uint32_t>(entries.size());
    for (std::uint32_t r = 0; r < n; ++r) {
        const std::uint32_t a = random.draw(n);
        const std::uint32_t b = random.draw(n);
        std::swap(entries[a], entries[b]);
        progress(static_cast<int>(r));
    }
}

}  // namespace kelvro
