/*
 * Index-checked access to a list of lines: a bad index throws from check() before any line is read
 * or changed.
 */
#include "platform/toolkit/list_box.h"

#include "platform/system/error.h"

#include <utility>

namespace kelvro {

void StringList::check(int i) const
{
    if (i < 0 || i >= count())
        throw Error(listIndexError(i));
}

const std::string& StringList::at(int i) const
{
    check(i);
    return lines_[static_cast<std::size_t>(i)];
}

void StringList::add(std::string line)
{
    lines_.push_back(std::move(line));
}

void StringList::remove(int i)
{
    check(i);
    lines_.erase(lines_.begin() + i);
}

void StringList::exchange(int i, int j)
{
    check(i);
    // Both indexes are checked before the swap, so a throw leaves the order intact.
    check(j);
    std::swap(lines_[static_cast<std::size_t>(i)], lines_[static_cast<std::size_t>(j)]);
}

}  // namespace kelvro
