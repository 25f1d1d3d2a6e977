#pragma once
// Sorting the playlist by file name, ignoring letter case, in the exact order
// of the program's in-place quicksort (HORSort), which is not stable: entries
// with equal keys end up where its exchanges leave them.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kelvro {

// How horSortOrder finds the quicksort's exchanges. Every setting gives the
// same order; they only trade one cost for another.
struct SortTuning {
    // Sum of the lengths of the ranges scanned key by key before the scans
    // give way to rank queries; negative: chosen from the count.
    std::int64_t plainScanWork = -1;
    // Once the ranks are in use, ranges this long or shorter are scanned rank
    // by rank, without the tree.
    int shortRange = 24;
    // Ranks looked at one by one before a scan asks the tree.
    int probe = 8;

    static SortTuning plainScansOnly()
    {
        SortTuning t;
        t.plainScanWork = std::numeric_limits<std::int64_t>::max();
        return t;
    }
};

// HORSort over keys 0 .. n-1 (compared with keyLess): the middle key of each
// range is the pivot, both scans stop at keys equal to it, the left range is
// done before the right one. Returns the order it leaves: result[i] is the
// index of the key that ends at place i. The ranges wait on a heap stack, so
// no order of keys (all equal, organ pipes, adversarial) can exhaust the call
// stack. A pass's exchanges are at most its smaller part plus one, so only
// its scans can make the whole quadratic: when they have cost too much, each
// scan becomes a search for the next rank on its side of the pivot's in a
// tree of the ranges' least and greatest ranks, O(n log^2 n) in all.
std::vector<int> horSortOrder(const std::vector<std::string_view>& keys, const SortTuning& tuning = {});

// The paths ordered by their upper-cased file-name parts, as above.
std::vector<std::string> sortedByFileName(std::vector<std::string> paths);

}  // namespace kelvro
