#include "support/virtual_clock.h"

#include "platform/system/dispatch.h"

namespace kelvro::test {

void VirtualClock::advance(long long ms)
{
    const long long target = now_ + ms;
    while (!schedule_.empty() && schedule_.nextDue() <= target) {
        now_ = schedule_.nextDue();
        while (Timer* t = schedule_.takeDue(now_))
            guarded([t] { fire(*t); });
    }
    now_ = target;
}

void VirtualClock::arm(Timer& t)
{
    schedule_.arm(t, now_);
}

void VirtualClock::disarm(Timer& t)
{
    schedule_.disarm(t);
}

}  // namespace kelvro::test
