#include "playlist/sort.h"

#include "platform/text.h"

#include <utility>

namespace kelvro {

namespace {

struct Entry {
    std::string_view key;
    int index;
};

struct Range {
    int first;
    int last;
};

// One partition pass of HORSort; leaves i and j where the pass stops.
void partition(std::vector<Entry>& e, int first, int last, int& i, int& j)
{
    i = first;
    j = last;
    const std::string_view pivot = e[static_cast<std::size_t>((first + last) / 2)].key;
    do {
        while (keyLess(e[static_cast<std::size_t>(i)].key, pivot))
            ++i;
        while (keyLess(pivot, e[static_cast<std::size_t>(j)].key))
            --j;
        if (i <= j) {
            std::swap(e[static_cast<std::size_t>(i)], e[static_cast<std::size_t>(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
}

}  // namespace

std::vector<int> horSortOrder(const std::vector<std::string_view>& keys)
{
    std::vector<Entry> e;
    e.reserve(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        e.push_back({keys[k], static_cast<int>(k)});

    // The ranges are disjoint, so only the order in which they are taken
    // could matter; it is the recursion's: the left one first.
    std::vector<Range> pending;
    if (e.size() > 1)
        pending.push_back({0, static_cast<int>(e.size()) - 1});
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        int i = 0, j = 0;
        partition(e, r.first, r.last, i, j);
        if (i < r.last)
            pending.push_back({i, r.last});
        if (r.first < j)
            pending.push_back({r.first, j});
    }

    std::vector<int> order;
    order.reserve(e.size());
    for (const Entry& x : e)
        order.push_back(x.index);
    return order;
}

std::vector<std::string> sortedByFileName(const std::vector<std::string>& paths)
{
    std::vector<std::string> upper;
    upper.reserve(paths.size());
    for (const std::string& p : paths)
        upper.push_back(upperKey(fileNamePartView(p)));
    const std::vector<int> order = horSortOrder(std::vector<std::string_view>(upper.begin(), upper.end()));
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (int k : order)
        out.push_back(paths[static_cast<std::size_t>(k)]);
    return out;
}

}  // namespace kelvro
