#include "platform/toolkit/timer.h"

#include <algorithm>

namespace kelvro {

void Clock::fire(Timer& t)
{
    if (t.enabled_ && t.onTick_)
        t.onTick_();
}

Timer::Timer(Clock& clock, int intervalMs, std::function<void()> onTick)
    : clock_(clock), intervalMs_(intervalMs), onTick_(std::move(onTick))
{
}

Timer::~Timer()
{
    clock_.forget(*this);
}

void Timer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on)
        clock_.arm(*this);
    else
        clock_.disarm(*this);
}

void Timer::rest()
{
    if (enabled_)
        clock_.rest(*this);
}

void TickSchedule::arm(Timer& t, long long now)
{
    disarm(t);
    entries_.push_back({&t, now + static_cast<long long>(t.interval()) * unitsPerMs_, ++order_, false});
}

void TickSchedule::rest(Timer& t)
{
    for (Entry& e : entries_)
        if (e.timer == &t)
            e.resting = true;
}

bool TickSchedule::anyResting() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.resting; });
}

bool TickSchedule::anyAwake() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.resting; });
}

void TickSchedule::stir(long long now)
{
    for (Entry& e : entries_) {
        if (!e.resting)
            continue;
        if (e.due <= now)
            e.due += ((now - e.due) / intervalOf(e) + 1) * intervalOf(e);
        e.resting = false;
    }
}

void TickSchedule::disarm(Timer& t)
{
    std::erase_if(entries_, [&t](const Entry& e) { return e.timer == &t; });
}

long long TickSchedule::nextDue() const
{
    long long earliest = 0;
    bool found = false;
    for (const Entry& e : entries_) {
        if (!e.resting && (!found || e.due < earliest)) {
            earliest = e.due;
            found = true;
        }
    }
    long long wake = earliest;
    for (const Entry& e : entries_)
        if (!e.resting && e.due <= earliest + slack_)
            wake = std::max(wake, e.due);
    return wake;
}

long long TickSchedule::intervalOf(const Entry& e) const
{
    return static_cast<long long>(e.timer->interval()) * unitsPerMs_;
}

long long TickSchedule::nextTickOf(const Entry& e, long long now) const
{
    // Like a repeating timer: keep the phase, skip ticks missed while busy.
    const long long next = e.due + intervalOf(e);
    return next > now ? next : now + intervalOf(e);
}

Timer* TickSchedule::takeDue(long long now)
{
    auto it = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        if (a.resting != b.resting)
            return !a.resting;
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (it == entries_.end() || it->resting || it->due > now)
        return nullptr;
    // Another timer's tick is about to run: resting ones wake, skipping the
    // ticks before it. Nothing has ticked since they rested, so at an equal
    // due they come after it in order.
    stir(it->due - 1);
    it->due = nextTickOf(*it, now);
    it->order = ++order_;
    return it->timer;
}

}  // namespace kelvro
