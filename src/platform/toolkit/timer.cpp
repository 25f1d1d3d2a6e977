#include "platform/toolkit/timer.h"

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

}  // namespace kelvro
