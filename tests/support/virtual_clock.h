#pragma once
// Virtual time for the logic tests: advance() fires every due tick in order,
// instantly and deterministically.
#include "platform/toolkit/timer.h"

#include <vector>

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
    struct Entry {
        Timer* timer;
        long long due;
        long long order;
    };
    long long now_ = 0;
    long long order_ = 0;
    std::vector<Entry> armed_;
};

}  // namespace kelvro::test
