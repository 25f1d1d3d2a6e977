#include "support/virtual_clock.h"

#include "platform/system/dispatch.h"

#include <algorithm>

namespace kelvro::test {

void VirtualClock::advance(long long ms)
{
    const long long target = now_ + ms;
    for (;;) {
        auto next = std::min_element(armed_.begin(), armed_.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == armed_.end() || next->due > target)
            break;
        Timer* t = next->timer;
        now_ = next->due;
        next->due += t->interval();
        next->order = ++order_;
        guarded([t] { fire(*t); });
    }
    now_ = target;
}

void VirtualClock::arm(Timer& t)
{
    disarm(t);
    armed_.push_back({&t, now_ + t.interval(), ++order_});
}

void VirtualClock::disarm(Timer& t)
{
    std::erase_if(armed_, [&t](const Entry& e) { return e.timer == &t; });
}

}  // namespace kelvro::test
