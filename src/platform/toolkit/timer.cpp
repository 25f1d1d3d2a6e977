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

void TickSchedule::arm(Timer& t, long long now)
{
    disarm(t);
    entries_.push_back({&t, now + static_cast<long long>(t.interval()) * unitsPerMs_, ++order_, false});
}

void TickSchedule::disarm(Timer& t)
{
    std::erase_if(entries_, [&t](const Entry& e) { return e.timer == &t; });
}

long long TickSchedule::nextDue() const
{
    return std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.due < b.due;
    })->due;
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

void TickSchedule::joinLater(Entry& e)
{
    for (const Entry& o : entries_) {
        if (&o != &e && intervalOf(o) == intervalOf(e) && o.due > e.due && o.due - e.due <= slack_)
            e.due = o.due;
    }
}

void TickSchedule::postponeEarlier(const Entry& e, long long now)
{
    for (Entry& o : entries_) {
        if (&o != &e && o.ticked && intervalOf(o) == intervalOf(e) && o.due > now && o.due < e.due)
            o.due = e.due;
    }
}

Timer* TickSchedule::takeDue(long long now)
{
    auto it = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (it == entries_.end() || it->due > now)
        return nullptr;
    const bool first = !it->ticked;
    it->due = nextTickOf(*it, now);
    it->order = ++order_;
    it->ticked = true;
    joinLater(*it);
    if (first)
        postponeEarlier(*it, now);
    return it->timer;
}

}  // namespace kelvro
