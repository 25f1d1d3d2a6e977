#pragma once
// Sorting the playlist by file name, ignoring letter case, in the exact order
// of the program's in-place quicksort (HORSort), which is not stable: entries
// with equal keys end up where its exchanges leave them.
#include <string>
#include <string_view>
#include <vector>

namespace kelvro {

// HORSort over keys 0 .. n-1 (compared with keyLess): the middle key of each
// range is the pivot, both scans stop at keys equal to it, the left range is
// done before the right one. Returns the order it leaves: result[i] is the
// index of the key that ends at place i. The ranges wait on a heap stack, so
// no order of keys (all equal, organ pipes, adversarial) can exhaust the
// call stack, though adversarial orders still take quadratic time.
std::vector<int> horSortOrder(const std::vector<std::string_view>& keys);

// The paths ordered by their upper-cased file-name parts, as above.
std::vector<std::string> sortedByFileName(std::vector<std::string> paths);

}  // namespace kelvro
