// Timers of equal interval share wake-ups, yet switching one on still starts
// a full interval and no tick ever comes early. On virtual time, which keeps
// the Qt clock's schedule.
#include "support/virtual_clock.h"

#include <gtest/gtest.h>
#include <string>

using namespace kelvro;
using namespace kelvro::test;

namespace {

struct Ticking {
    Ticking(VirtualClock& clock, int intervalMs)
        : timer(clock, intervalMs, [this, &clock] { at.push_back(clock.nowMs()); })
    {
    }
    std::vector<long long> at;
    Timer timer;

    std::vector<long long> after(long long t) const
    {
        std::vector<long long> later;
        for (long long x : at)
            if (x > t)
                later.push_back(x);
        return later;
    }
};

void expectNoGapBelow(const std::vector<long long>& ticks, long long firstAllowed, long long interval,
                      const std::string& what)
{
    ASSERT_FALSE(ticks.empty()) << what;
    EXPECT_GE(ticks[0], firstAllowed) << what;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i] - ticks[i - 1], interval) << what << " tick " << i;
}

}  // namespace

// Timer2 runs on while Timer1 is switched on at any moment of its interval
// (an advance restarts Timer1 50 ms into one); Timer3's 50 ms runs beside.
TEST(TimerSchedule, SwitchingOnStartsAFullIntervalThenEqualTimersTickTogether)
{
    for (long long offset : {0LL, 1LL, 30LL, 50LL, 99LL, 100LL, 130LL, 251LL}) {
        const std::string what = "switched on " + std::to_string(offset) + " ms after the other";
        VirtualClock clock;
        Ticking running(clock, 100), late(clock, 100), fast(clock, 50);
        running.timer.setEnabled(true);
        fast.timer.setEnabled(true);
        clock.advance(offset);
        late.timer.setEnabled(true);
        clock.advance(2000);

        ASSERT_FALSE(late.at.empty()) << what;
        EXPECT_EQ(late.at[0], offset + 100) << what;
        expectNoGapBelow(running.at, 100, 100, what);
        expectNoGapBelow(late.at, offset + 100, 100, what);
        // From the newcomer's first tick on, one wake-up serves both.
        EXPECT_EQ(running.after(late.at[0]), late.after(late.at[0])) << what;
        EXPECT_GE(late.after(late.at[0]).size(), 18U) << what;
        // Other intervals keep their own phase.
        for (std::size_t i = 0; i < fast.at.size(); ++i)
            EXPECT_EQ(fast.at[i], 50 * static_cast<long long>(i + 1)) << what;
    }
}

TEST(TimerSchedule, SwitchingOnATimerAlreadyOnKeepsItsInterval)
{
    VirtualClock clock;
    Ticking t(clock, 100);
    t.timer.setEnabled(true);
    clock.advance(60);
    t.timer.setEnabled(true);
    clock.advance(150);
    EXPECT_EQ(t.at, (std::vector<long long>{100, 200}));
}

TEST(TimerSchedule, SwitchingOffAndOnAgainStartsAFreshInterval)
{
    VirtualClock clock;
    Ticking t(clock, 100), other(clock, 100);
    t.timer.setEnabled(true);
    other.timer.setEnabled(true);
    clock.advance(150);
    t.timer.setEnabled(false);
    clock.advance(20);
    t.timer.setEnabled(true);
    clock.advance(100);
    EXPECT_EQ(t.at, (std::vector<long long>{100, 270}));
    EXPECT_EQ(other.at, (std::vector<long long>{100, 200}));
}

// The hand-over: a tick switches itself off and another timer on; the
// other's tick switches the first on again, as Timer1 and Timer3 do.
TEST(TimerSchedule, TimersSwitchedInsideTicksStartFullIntervals)
{
    VirtualClock clock;
    std::vector<long long> ones, threes;
    Timer* three = nullptr;
    Timer one(clock, 100, [&] {
        ones.push_back(clock.nowMs());
        one.setEnabled(false);
        three->setEnabled(true);
    });
    Timer threeTimer(clock, 50, [&] {
        threes.push_back(clock.nowMs());
        threeTimer.setEnabled(false);
        one.setEnabled(true);
    });
    three = &threeTimer;
    one.setEnabled(true);
    clock.advance(500);
    EXPECT_EQ(ones, (std::vector<long long>{100, 250, 400}));
    EXPECT_EQ(threes, (std::vector<long long>{150, 300, 450}));
}
