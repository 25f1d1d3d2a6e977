// The Qt clock in real time: a timer switched on waits a full interval, and
// the others keep their own ticks.
#include "platform/toolkit/qt_clock.h"
#include "support/sanitizers.h"

#include <QTest>
#include <algorithm>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kelvro;

namespace {

struct Tick {
    long long atMs;
    int wakeUp;
};

}  // namespace

TEST(QtClockTest, SwitchingOnStartsAFullIntervalAndLeavesTheOtherTimersTicksInPlace)
{
    QtClock clock;
    std::vector<Tick> first, second;
    Timer a(clock, 100, [&] { first.push_back({clock.nowMs(), clock.wakeUps()}); });
    Timer b(clock, 100, [&] { second.push_back({clock.nowMs(), clock.wakeUps()}); });
    const long long aOnAt = clock.nowMs();
    a.setEnabled(true);
    long long bOnAt = -1;
    QTimer::singleShot(130, [&] {
        bOnAt = clock.nowMs();
        b.setEnabled(true);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.size() >= 6; }, 5000 * test::kSanitizerSlowdown));

    // Like a repeating timer, a tick late on a busy machine does not delay
    // the next; none comes before its time counted from the switch.
    EXPECT_GE(second[0].atMs - bOnAt, 100);
    for (auto [ticks, onAt] : {std::pair{&first, aOnAt}, std::pair{&second, bOnAt}})
        for (std::size_t i = 0; i < ticks->size(); ++i)
            EXPECT_GE((*ticks)[i].atMs - onAt, 100 * static_cast<long long>(i + 1)) << "tick " << i;
    // Their dues lie some 30 ms apart, beyond what one wake-up may gather:
    // the first timer was not moved onto the second's. Only wake-ups late by
    // that much on a busy machine serve both.
    std::size_t shared = 0;
    for (std::size_t i = 1; i < second.size(); ++i) {
        const int w = second[i].wakeUp;
        if (std::any_of(first.begin(), first.end(), [w](const Tick& t) { return t.wakeUp == w; }))
            ++shared;
    }
    EXPECT_LT(shared, second.size() - 1) << "every later tick of the second timer shared a wake-up with the first";
}

// A resting timer wakes the thread for nothing; the first event handled
// after it rested brings its ticks back, on their old phase.
TEST(QtClockTest, ARestingTimerWakesNobodyUntilAnEventThenKeepsItsPhase)
{
    QtClock clock;
    std::vector<long long> ticks;
    Timer* self = nullptr;
    Timer a(clock, 100, [&] {
        ticks.push_back(clock.nowMs());
        if (ticks.size() == 1)
            self->rest();
    });
    self = &a;
    // The event: a timer of Qt's own, set before anything rests.
    std::size_t ticksBeforeEvent = 0;
    int wakeUpsBeforeEvent = -1;
    long long eventAt = -1;
    QTimer event;
    event.setSingleShot(true);
    QObject::connect(&event, &QTimer::timeout, [&] {
        ticksBeforeEvent = ticks.size();
        wakeUpsBeforeEvent = clock.wakeUps();
        eventAt = clock.nowMs();
    });
    const long long onAt = clock.nowMs();
    a.setEnabled(true);
    event.start(450);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 5000 * test::kSanitizerSlowdown));

    ASSERT_GE(eventAt, 0);
    EXPECT_EQ(ticksBeforeEvent, 1U);
    EXPECT_EQ(wakeUpsBeforeEvent, 1);
    // Then ticks come again in the slots they had, never earlier.
    const long long slot = (eventAt - onAt) / 100 * 100 + 100;
    EXPECT_GE(ticks[1] - onAt, slot);
    EXPECT_GE(ticks[2] - onAt, slot + 100);
}
