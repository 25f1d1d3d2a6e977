#pragma once
// Virtual time for the logic tests: advance() fires every due tick in order,
// instantly and deterministically, on the schedule the Qt clock keeps. A test
// changes things between advances, so each advance first stirs resting
// timers, as an event does in the program.
#include "platform/toolkit/timer.h"

#include <map>

namespace kelvro::test {

class VirtualClock : public Clock {
public:
    long long nowMs() const override { return now_; }
    void advance(long long ms);
    // Off: resting timers tick on, to show what their skipped ticks would do.
    bool honourRest = true;
    // The timer's latest tick asked to rest.
    bool rested(const Timer& t) const { return rested_.count(&t) != 0; }
    // How many ticks it asked to rest for; 0 for a rest until something happens.
    int restedTicks(const Timer& t) const { return rested_.count(&t) ? rested_.at(&t) : 0; }

protected:
    void arm(Timer& t) override;
    void disarm(Timer& t) override;
    void forget(Timer& t) override { disarm(t); }
    void rest(Timer& t, int ticks) override;

private:
    long long now_ = 0;
    TickSchedule schedule_{1, 0};
    std::map<const Timer*, int> rested_;
};

}  // namespace kelvro::test
