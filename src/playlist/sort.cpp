#include "playlist/sort.h"

#include "platform/system/text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kelvro {

namespace {

// An entry to sort: its key's index and the key's first eight bytes as one
// big-endian number, so that most comparisons never reach the key itself.
struct Entry {
    std::uint64_t head;
    int index;
};

std::uint64_t headOf(std::string_view key)
{
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < 8; ++k)
        h = (h << 8) | (k < key.size() ? static_cast<unsigned char>(key[k]) : 0u);
    return h;
}

struct Range {
    int first;
    int last;
};

class Sorter {
public:
    explicit Sorter(const std::vector<std::string_view>& keys) : keys_(keys)
    {
        entries_.reserve(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k)
            entries_.push_back({headOf(keys[k]), static_cast<int>(k)});
    }

    std::vector<int> order()
    {
        // The ranges are disjoint, so only the order in which they are taken
        // could matter; it is the recursion's: the left one first.
        std::vector<Range> pending;
        if (entries_.size() > 1)
            pending.push_back({0, static_cast<int>(entries_.size()) - 1});
        while (!pending.empty()) {
            const Range r = pending.back();
            pending.pop_back();
            int i = 0, j = 0;
            partition(r.first, r.last, i, j);
            if (i < r.last)
                pending.push_back({i, r.last});
            if (r.first < j)
                pending.push_back({r.first, j});
        }
        std::vector<int> out;
        out.reserve(entries_.size());
        for (const Entry& e : entries_)
            out.push_back(e.index);
        return out;
    }

private:
    // keyLess of the two keys, by way of the heads. Equal heads mean equal
    // first bytes, with the shorter key's padding matching NUL bytes of the
    // longer, so the rest decides and then the length.
    bool less(const Entry& a, const Entry& b) const
    {
        if (a.head != b.head)
            return a.head < b.head;
        const std::string_view ka = keys_[static_cast<std::size_t>(a.index)];
        const std::string_view kb = keys_[static_cast<std::size_t>(b.index)];
        const int c = ka.substr(std::min<std::size_t>(8, ka.size())).compare(kb.substr(std::min<std::size_t>(8, kb.size())));
        return c != 0 ? c < 0 : ka.size() < kb.size();
    }

    // One pass of the quicksort over first..last; leaves i and j where it stops.
    void partition(int first, int last, int& i, int& j)
    {
        i = first;
        j = last;
        const Entry pivot = at(static_cast<std::size_t>((first + last) / 2));
        do {
            while (less(at(static_cast<std::size_t>(i)), pivot))
                ++i;
            while (less(pivot, at(static_cast<std::size_t>(j))))
                --j;
            if (i <= j) {
                std::swap(at(static_cast<std::size_t>(i)), at(static_cast<std::size_t>(j)));
                ++i;
                --j;
            }
        } while (i <= j);
    }

    Entry& at(std::size_t k) { return entries_[k]; }

    const std::vector<std::string_view>& keys_;
    std::vector<Entry> entries_;
};

// items := the items at order[0], order[1], ... in place, cycle by cycle.
void permute(std::vector<std::string>& items, std::vector<int> order)
{
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] < 0)
            continue;
        std::string held = std::move(items[start]);
        std::size_t to = start;
        for (;;) {
            const auto from = static_cast<std::size_t>(order[to]);
            order[to] = -1;
            if (from == start) {
                items[to] = std::move(held);
                break;
            }
            items[to] = std::move(items[from]);
            to = from;
        }
    }
}

}  // namespace

std::vector<int> horSortOrder(const std::vector<std::string_view>& keys)
{
    return Sorter(keys).order();
}

std::vector<std::string> sortedByFileName(std::vector<std::string> paths)
{
    // Every key upper-cased once, all in one buffer.
    std::size_t bytes = 0;
    for (const std::string& p : paths)
        bytes += fileNamePartView(p).size();
    std::string buffer;
    buffer.reserve(bytes + bytes / 8);
    std::vector<std::size_t> ends;
    ends.reserve(paths.size());
    for (const std::string& p : paths) {
        appendUpperKey(buffer, fileNamePartView(p));
        ends.push_back(buffer.size());
    }
    std::vector<std::string_view> keys;
    keys.reserve(paths.size());
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        keys.emplace_back(buffer.data() + begin, end - begin);
        begin = end;
    }

    permute(paths, horSortOrder(keys));
    return paths;
}

}  // namespace kelvro
