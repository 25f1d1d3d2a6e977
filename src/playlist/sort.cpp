#include "playlist/sort.h"

#include "platform/system/text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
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

// Least and greatest rank of each aligned block of places, over a power of
// two of leaves; places past the keys hold ranks no pivot can stop at.
class RankTree {
public:
    explicit RankTree(const std::vector<int>& ranks)
    {
        while (size_ < ranks.size())
            size_ *= 2;
        nodes_.assign(2 * size_, {std::numeric_limits<int>::max(), -1});
        for (std::size_t k = 0; k < ranks.size(); ++k)
            nodes_[size_ + k] = {ranks[k], ranks[k]};
        for (std::size_t v = size_ - 1; v > 0; --v)
            nodes_[v] = join(nodes_[2 * v], nodes_[2 * v + 1]);
    }

    void set(int place, int rank)
    {
        std::size_t v = size_ + static_cast<std::size_t>(place);
        nodes_[v] = {rank, rank};
        for (v /= 2; v > 0; v /= 2) {
            const Span s = join(nodes_[2 * v], nodes_[2 * v + 1]);
            if (s.least == nodes_[v].least && s.greatest == nodes_[v].greatest)
                break;
            nodes_[v] = s;
        }
    }

    // The first place at or after `from` whose rank is not below `rank`.
    int firstNotBelow(int from, int rank) const
    {
        std::size_t v = size_ + static_cast<std::size_t>(from);
        do {
            while (v % 2 == 0)
                v /= 2;
            if (nodes_[v].greatest >= rank) {
                while (v < size_) {
                    v *= 2;
                    if (nodes_[v].greatest < rank)
                        ++v;
                }
                return static_cast<int>(v - size_);
            }
            ++v;
        } while ((v & (v - 1)) != 0);
        return static_cast<int>(size_);
    }

    // The last place at or before `from` whose rank is not above `rank`.
    int lastNotAbove(int from, int rank) const
    {
        std::size_t v = size_ + static_cast<std::size_t>(from) + 1;
        do {
            --v;
            while (v > 1 && v % 2 == 1)
                v /= 2;
            if (nodes_[v].least <= rank) {
                while (v < size_) {
                    v = 2 * v + 1;
                    if (nodes_[v].least > rank)
                        --v;
                }
                return static_cast<int>(v - size_);
            }
        } while ((v & (v - 1)) != 0);
        return -1;
    }

private:
    struct Span {
        int least;
        int greatest;
    };
    static Span join(Span a, Span b) { return {std::min(a.least, b.least), std::max(a.greatest, b.greatest)}; }

    std::size_t size_ = 1;
    std::vector<Span> nodes_;
};

class Sorter {
public:
    Sorter(const std::vector<std::string_view>& keys, const SortTuning& tuning) : keys_(keys), tuning_(tuning)
    {
        entries_.reserve(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k)
            entries_.push_back({headOf(keys[k]), static_cast<int>(k)});
        if (tuning_.plainScanWork < 0) {
            // Random keys cost about 1.4 n log2 n and never get this far;
            // some three times that means a bad order, worth the ranks' sort.
            std::int64_t log2n = 1;
            while ((std::int64_t {1} << log2n) < static_cast<std::int64_t>(keys.size()))
                ++log2n;
            tuning_.plainScanWork = 4 * static_cast<std::int64_t>(keys.size()) * (log2n + 1);
        }
    }

    std::vector<int> order()
    {
        // The ranges are disjoint, so only the order in which they are taken
        // could matter; it is the recursion's: the left one first.
        std::vector<Range> pending;
        if (entries_.size() > 1)
            pending.push_back({0, static_cast<int>(entries_.size()) - 1});
        std::int64_t work = 0;
        while (!pending.empty()) {
            const Range r = pending.back();
            pending.pop_back();
            if (!tree_ && work >= tuning_.plainScanWork)
                startRanks();
            int i = 0, j = 0;
            if (tree_) {
                rankedPartition(r.first, r.last, i, j);
            } else {
                partition(r.first, r.last, i, j);
                work += r.last - r.first + 1;
            }
            if (i < r.last)
                pending.push_back({i, r.last});
            if (r.first < j)
                pending.push_back({r.first, j});
        }
        std::vector<int> out;
        out.reserve(entries_.size());
        for (std::size_t k = 0; k < entries_.size(); ++k)
            out.push_back(tree_ ? indexAt_[k] : entries_[k].index);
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

    // From here on places hold ranks, equal for equal keys, in keyLess order.
    void startRanks()
    {
        std::vector<Entry> byKey = entries_;
        std::sort(byKey.begin(), byKey.end(), [this](const Entry& a, const Entry& b) { return less(a, b); });
        std::vector<int> rankOf(entries_.size());
        int rank = 0;
        for (std::size_t k = 0; k < byKey.size(); ++k) {
            if (k > 0 && less(byKey[k - 1], byKey[k]))
                ++rank;
            rankOf[static_cast<std::size_t>(byKey[k].index)] = rank;
        }
        rankAt_.resize(entries_.size());
        indexAt_.resize(entries_.size());
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            indexAt_[k] = entries_[k].index;
            rankAt_[k] = rankOf[static_cast<std::size_t>(entries_[k].index)];
        }
        tree_.emplace(rankAt_);
    }

    // The same pass over ranks. The scans of a long range ask the tree, kept
    // up to date at each exchange; a short range and all of its parts are
    // scanned plainly and leave their places stale in the tree. That is safe:
    // a scan stops inside its own range, where every place is current, so
    // the first match the tree finds on its way is the one the scan would.
    void rankedPartition(int first, int last, int& i, int& j)
    {
        i = first;
        j = last;
        const int pivot = rankAt_[static_cast<std::size_t>((first + last) / 2)];
        const bool useTree = last - first + 1 > tuning_.shortRange;
        do {
            i = scanUp(i, pivot, useTree);
            j = scanDown(j, pivot, useTree);
            if (i <= j) {
                const int ri = rankAt_[static_cast<std::size_t>(i)];
                const int rj = rankAt_[static_cast<std::size_t>(j)];
                std::swap(rankAt_[static_cast<std::size_t>(i)], rankAt_[static_cast<std::size_t>(j)]);
                std::swap(indexAt_[static_cast<std::size_t>(i)], indexAt_[static_cast<std::size_t>(j)]);
                if (useTree && ri != rj) {
                    tree_->set(i, rj);
                    tree_->set(j, ri);
                }
                ++i;
                --j;
            }
        } while (i <= j);
    }

    int scanUp(int i, int pivot, bool useTree) const
    {
        for (int k = 0; !useTree || k < tuning_.probe; ++k, ++i) {
            if (rankAt_[static_cast<std::size_t>(i)] >= pivot)
                return i;
        }
        return tree_->firstNotBelow(i, pivot);
    }

    int scanDown(int j, int pivot, bool useTree) const
    {
        for (int k = 0; !useTree || k < tuning_.probe; ++k, --j) {
            if (rankAt_[static_cast<std::size_t>(j)] <= pivot)
                return j;
        }
        return tree_->lastNotAbove(j, pivot);
    }

    Entry& at(std::size_t k) { return entries_[k]; }

    const std::vector<std::string_view>& keys_;
    SortTuning tuning_;
    std::vector<Entry> entries_;
    std::vector<int> rankAt_;
    std::vector<int> indexAt_;
    std::optional<RankTree> tree_;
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

std::vector<int> horSortOrder(const std::vector<std::string_view>& keys, const SortTuning& tuning)
{
    return Sorter(keys, tuning).order();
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
