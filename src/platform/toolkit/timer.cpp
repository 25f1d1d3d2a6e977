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
        clock_.rest(*this, 0);
}

void Timer::restFor(int ticks)
{
    if (enabled_ && ticks > 0)
        clock_.rest(*this, ticks);
}

void TickSchedule::arm(Timer& t, long long now)
{
    disarm(t);
    entries_.push_back({&t, now + static_cast<long long>(t.interval()) * unitsPerMs_, ++order_, false, kNever, 0});
}

void TickSchedule::rest(Timer& t, int ticks)
{
    for (Entry& e : entries_) {
        if (e.timer != &t)
            continue;
        e.resting = true;
        // e.due is already the coming tick: it and the ticks-1 after it are skipped.
        e.restEnds = ticks > 0 ? e.due + ticks * intervalOf(e) : kNever;
        e.restBegan = lastTaken_;
    }
}

bool TickSchedule::anyResting() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.resting; });
}

bool TickSchedule::anyAwake() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return wakeOf(e) != kNever; });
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
        if (wakeOf(e) != kNever && (!found || wakeOf(e) < earliest)) {
            earliest = wakeOf(e);
            found = true;
        }
    }
    long long wake = earliest;
    for (const Entry& e : entries_)
        if (wakeOf(e) != kNever && wakeOf(e) <= earliest + slack_)
            wake = std::max(wake, wakeOf(e));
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
        const bool aWakes = wakeOf(a) != kNever;
        if (aWakes != (wakeOf(b) != kNever))
            return aWakes;
        return wakeOf(a) != wakeOf(b) ? wakeOf(a) < wakeOf(b) : a.order < b.order;
    });
    if (it == entries_.end() || wakeOf(*it) == kNever || wakeOf(*it) > now)
        return nullptr;
    // A rest that ends by itself ends with this tick, on its own phase.
    if (it->resting) {
        it->due = it->restEnds;
        it->resting = false;
    }
    // Another timer's tick is about to run: resting ones wake, skipping the
    // ticks before it. Nothing has ticked since they rested, so at an equal
    // due they come after it in order. A rest asked in this same wake-up
    // stands: ticks that share a wake-up run as one moment, and a timer
    // resting for a number of ticks rests on what moves by itself.
    for (Entry& e : entries_) {
        if (!e.resting || (e.restEnds != kNever && e.restBegan >= it->due - slack_))
            continue;
        if (e.due <= it->due - 1)
            e.due += ((it->due - 1 - e.due) / intervalOf(e) + 1) * intervalOf(e);
        e.resting = false;
    }
    lastTaken_ = it->due;
    it->due = nextTickOf(*it, now);
    it->order = ++order_;
    return it->timer;
}

}  // namespace kelvro
