// Each timer ticks on its own phase, a full interval after it was switched
// on; dues a few milliseconds apart share a wake-up, and no tick ever comes
// early. On virtual time, which keeps the Qt clock's schedule.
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
};

}  // namespace

// Timer2 runs on while Timer1 is switched on at any moment of its interval
// (an advance restarts Timer1 50 ms into one); Timer3's 50 ms runs beside.
// Nobody's ticks move: each timer keeps the phase of its own switching on.
TEST(TimerSchedule, SwitchingOnATimerStartsAFullIntervalAndMovesNoOtherTimersTicks)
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

        auto every = [](long long first, long long step, long long until) {
            std::vector<long long> at;
            for (long long t = first; t <= until; t += step)
                at.push_back(t);
            return at;
        };
        const long long end = offset + 2000;
        EXPECT_EQ(running.at, every(100, 100, end)) << what;
        EXPECT_EQ(late.at, every(offset + 100, 100, end)) << what;
        EXPECT_EQ(fast.at, every(50, 50, end)) << what;
    }
}

// Dues a little apart share the later one's wake-up; further apart, each
// has its own. A tick is never taken before its due nor moved past the slack,
// and the next ones keep the timer's own phase.
TEST(TimerSchedule, DuesWithinTheSlackShareTheLaterOnesWakeUpAndKeepTheirPhases)
{
    struct Case {
        long long secondOnAt;
        long long wakeUp;  // the first wake-up: a due, moved by at most the slack
        std::size_t served;
    };
    constexpr long long kSlack = 3;
    for (const Case& c : {Case{0, 100, 2}, Case{2, 102, 2}, Case{3, 103, 2}, Case{4, 100, 1}, Case{30, 100, 1}}) {
        const std::string what = "second switched on at " + std::to_string(c.secondOnAt);
        VirtualClock unused;
        Timer a(unused, 100, {}), b(unused, 100, {});
        TickSchedule schedule(1, kSlack);
        schedule.arm(a, 0);
        schedule.arm(b, c.secondOnAt);
        for (long long period = 0; period < 3; ++period) {
            const long long wake = schedule.nextDue();
            EXPECT_EQ(wake, c.wakeUp + 100 * period) << what;
            std::vector<Timer*> served;
            while (Timer* t = schedule.takeDue(wake))
                served.push_back(t);
            EXPECT_EQ(served.size(), c.served) << what;
            ASSERT_FALSE(served.empty()) << what;
            EXPECT_EQ(served[0], &a) << what;
            if (c.served == 1) {
                EXPECT_EQ(schedule.nextDue(), c.secondOnAt + 100 * (period + 1)) << what;
                EXPECT_EQ(schedule.takeDue(schedule.nextDue()), &b) << what;
            }
        }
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

namespace {

// What two timers did over a run of advances: "A@t", "B@t", and "|" where a
// test step came between two advances.
struct RestRun {
    RestRun(bool honour, int otherInterval)
        : resting(clock, 100,
                  [this] {
                      log.push_back("A@" + std::to_string(clock.nowMs()));
                      resting.rest();
                  }),
          other(clock, otherInterval, [this] { log.push_back("B@" + std::to_string(clock.nowMs())); })
    {
        clock.honourRest = honour;
    }
    VirtualClock clock;
    std::vector<std::string> log;
    Timer resting;
    Timer other;
};

// The ticks a resting timer may skip: those after its own resting tick with
// nothing else in between.
std::vector<std::string> withoutSkippable(const std::vector<std::string>& full)
{
    std::vector<std::string> kept;
    bool rests = false;
    for (const std::string& e : full) {
        const bool mine = e.starts_with("A@");
        if (!(mine && rests))
            kept.push_back(e);
        rests = mine || (rests && e != "|" && !e.starts_with("B@"));
    }
    return kept;
}

}  // namespace

// A resting timer skips exactly the ticks that come before anything else
// happens, and its next tick keeps its phase and its place behind a tick of
// the same moment: on random steps, with the other timer's interval equal to
// it, a multiple, a divisor and unrelated to it.
TEST(TimerSchedule, ARestingTimerSkipsOnlyTicksBeforeAnythingElseHappens)
{
    for (int otherInterval : {100, 200, 50, 70, 330}) {
        std::size_t skipped = 0;
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const std::string what = "other " + std::to_string(otherInterval) + " ms, seed " + std::to_string(seed);
            RestRun honoured(true, otherInterval), ticking(false, otherInterval);
            unsigned state = seed;
            auto next = [&state](int below) {
                state = state * 1103515245U + 12345U;
                return static_cast<int>((state >> 16) % static_cast<unsigned>(below));
            };
            for (int step = 0; step < 40; ++step) {
                const int ms = next(4) == 0 ? 1000 : next(260);
                const bool otherOn = next(5) != 0;
                for (RestRun* run : {&honoured, &ticking}) {
                    if (step == 0)
                        run->resting.setEnabled(true);
                    run->other.setEnabled(otherOn);
                    run->clock.advance(ms);
                    run->log.push_back("|");
                }
            }
            EXPECT_EQ(honoured.log, withoutSkippable(ticking.log)) << what;
            skipped += ticking.log.size() - honoured.log.size();
        }
        EXPECT_GT(skipped, 100U) << "other " << otherInterval << " ms";
    }
}

TEST(TimerSchedule, ARestingTimerWakesForNoTickUntilTheNextStep)
{
    VirtualClock clock;
    std::vector<long long> at;
    Timer* self = nullptr;
    Timer restingTimer(clock, 100, [&] {
        at.push_back(clock.nowMs());
        self->rest();
    });
    self = &restingTimer;
    restingTimer.setEnabled(true);
    clock.advance(1000);
    clock.advance(50);  // stirred at 1000: its next tick is 1100
    clock.advance(1000);
    EXPECT_EQ(at, (std::vector<long long>{100, 1100}));
    EXPECT_TRUE(restingTimer.enabled());
}
