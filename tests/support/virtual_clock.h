#pragma once
// Virtual time for the logic tests: advance() fires every due tick in order,
// instantly and deterministically, on the schedule the Qt clock keeps.
#include "platform/toolkit/timer.h"

namespace kelvro::test {

class VirtualClock : public Clock {
public:
    long long nowMs() const override { return now_; }
    void advance(long long ms);

protected:
    void arm(Timer& t) override;
    void disarm(Timer& t) override;
    void forget(Timer& t) override { disarm(t); }

private:
    long long now_ = 0;
    TickSchedule schedule_{1, 0};
};

}  // namespace kelvro::test
