#pragma once
// Timers of the main window. Switching on a timer that is off starts a full
// interval; switching on one that is already on changes nothing. Ticks are
// driven by a Clock: the Qt clock in the program, a virtual one in tests.
#include <functional>

namespace kelvro {

class Timer;

class Clock {
public:
    virtual ~Clock() = default;
    virtual long long nowMs() const = 0;

protected:
    friend class Timer;
    virtual void arm(Timer& t) = 0;     // first tick one interval from now
    virtual void disarm(Timer& t) = 0;
    virtual void forget(Timer& t) = 0;  // the timer is being destroyed
    static void fire(Timer& t);
};

class Timer {
public:
    Timer(Clock& clock, int intervalMs, std::function<void()> onTick);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    int interval() const { return intervalMs_; }

private:
    friend class Clock;
    Clock& clock_;
    int intervalMs_;
    std::function<void()> onTick_;
    bool enabled_ = false;
};

}  // namespace kelvro
