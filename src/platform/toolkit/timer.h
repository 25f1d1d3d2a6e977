#pragma once
// Timers of the main window. Switching on a timer that is off starts a full
// interval; switching on one that is already on changes nothing. Ticks are
// driven by a Clock: the Qt clock in the program, a virtual one in tests.
#include <functional>
#include <vector>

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
    // t's coming ticks would change nothing until something else runs: a
    // clock may skip them, never one after another handler has run. With
    // `ticks` above 0, only that many: the one after them runs in any case.
    virtual void rest(Timer& t, int ticks) { (void)t, (void)ticks; }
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
    // From a tick: until another event or tick, the next ticks would change
    // nothing, so the clock need not wake for them. The timer stays on.
    void rest();
    // The same for at most the next `ticks` ticks (1 or more): what they
    // would read moves on by itself, and only the one after them could
    // change something.
    void restFor(int ticks);

private:
    friend class Clock;
    Clock& clock_;
    int intervalMs_;
    std::function<void()> onTick_;
    bool enabled_ = false;
};

// When each armed timer ticks next. Every timer keeps its own phase: one
// switched on ticks first exactly one interval later, then every interval,
// skipping the ticks missed while the thread was busy; nobody else's ticks
// move it. Dues within `slack` of the earliest share one wake-up, the latest
// of theirs: a tick is never brought forward and moved later by at most the
// slack. Times are in any unit, `unitsPerMs` to the millisecond.
//
// A resting timer needs no wake-up: its ticks are skipped, keeping its phase,
// until another timer's tick is taken or stir() reports something else; the
// ticks it would have had before that point would have changed nothing. A
// rest for a number of ticks also ends by itself, with the tick after them,
// and ticks that share the wake-up it was asked in leave it standing.
class TickSchedule {
public:
    TickSchedule(long long unitsPerMs, long long slack) : unitsPerMs_(unitsPerMs), slack_(slack) {}
    void arm(Timer& t, long long now);
    void disarm(Timer& t);
    // ticks > 0: at most that many of its coming ticks are skipped.
    void rest(Timer& t, int ticks = 0);
    bool anyResting() const;
    // Something other than a tick ran at `now`: resting timers wake, their
    // ticks up to `now` skipped.
    void stir(long long now);
    bool anyAwake() const;
    // When to wake next; there must be a timer awake.
    long long nextDue() const;
    // The timer due first at or before `now`, already rescheduled, or none.
    Timer* takeDue(long long now);

private:
    struct Entry {
        Timer* timer;
        long long due;
        long long order;
        bool resting;
        long long restEnds;  // the tick that ends a rest by itself; kNever for none
        long long restBegan;  // the due of the tick that asked for it
    };
    static constexpr long long kNever = -1;
    // When the entry next needs a wake-up; kNever while it rests for good.
    static long long wakeOf(const Entry& e) { return e.resting ? e.restEnds : e.due; }
    long long intervalOf(const Entry& e) const;
    long long nextTickOf(const Entry& e, long long now) const;
    long long unitsPerMs_;
    long long slack_;
    long long order_ = 0;
    long long lastTaken_ = 0;  // the due of the tick taken last
    std::vector<Entry> entries_;
};

}  // namespace kelvro
