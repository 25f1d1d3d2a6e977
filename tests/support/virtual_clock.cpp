/*
 * Jumps from one due time to the next, firing what is due there, and leaves the clock exactly at
 * the target.
 */
#include "support/virtual_clock.h"

#include "platform/system/dispatch.h"

namespace kelvro::test {

void VirtualClock::advance(long long ms)
{
    const long long target = now_ + ms;
    schedule_.stir(now_);
    while (schedule_.anyAwake() && schedule_.nextDue() <= target) {
        now_ = schedule_.nextDue();
        while (Timer* t = schedule_.takeDue(now_)) {
            // Erased before the tick runs, so that a rest the tick itself asks for stays on
            // record.
            rested_.erase(t);
            guarded([t] { fire(*t); });
        }
    }
    now_ = target;
}

void VirtualClock::rest(Timer& t, int ticks)
{
    rested_[&t] = ticks;
    if (honourRest)
        schedule_.rest(t, ticks);
}

void VirtualClock::arm(Timer& t)
{
    schedule_.arm(t, now_);
}

void VirtualClock::disarm(Timer& t)
{
    rested_.erase(&t);
    schedule_.disarm(t);
}

}  // namespace kelvro::test
