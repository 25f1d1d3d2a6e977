#include "playlist/sort.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kelvro {

namespace {

// A key with its first eight bytes as one big-endian number: most
// comparisons end there without touching the key's bytes elsewhere.
struct Entry {
    std::uint64_t head;
    std::string_view key;
    int index;
};

std::uint64_t headOf(std::string_view key)
{
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < 8; ++k)
        h = (h << 8) | (k < key.size() ? static_cast<unsigned char>(key[k]) : 0u);
    return h;
}

// keyLess(a.key, b.key), by way of the heads. Equal heads mean equal first
// bytes, with the shorter key's padding matching NUL bytes of the longer, so
// the rest decides and then the length.
bool less(const Entry& a, const Entry& b)
{
    if (a.head != b.head)
        return a.head < b.head;
    const std::string_view ta = a.key.substr(std::min<std::size_t>(8, a.key.size()));
    const std::string_view tb = b.key.substr(std::min<std::size_t>(8, b.key.size()));
    const int c = ta.compare(tb);
    return c != 0 ? c < 0 : a.key.size() < b.key.size();
}

struct Range {
    int first;
    int last;
};

// One partition pass of HORSort; leaves i and j where the pass stops.
void partition(std::vector<Entry>& e, int first, int last, int& i, int& j)
{
    i = first;
    j = last;
    const Entry pivot = e[static_cast<std::size_t>((first + last) / 2)];
    do {
        while (less(e[static_cast<std::size_t>(i)], pivot))
            ++i;
        while (less(pivot, e[static_cast<std::size_t>(j)]))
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
        e.push_back({headOf(keys[k]), keys[k], static_cast<int>(k)});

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

    std::vector<std::string> out;
    out.reserve(paths.size());
    for (int k : horSortOrder(keys))
        out.push_back(std::move(paths[static_cast<std::size_t>(k)]));
    return out;
}

}  // namespace kelvro
