#pragma once
// Real time: one precise QTimer on the GUI thread wakes for every Timer due,
// so that timers of equal interval tick in the same wake-up.
#include "platform/toolkit/timer.h"

#include <QElapsedTimer>
#include <QTimer>

namespace kelvro {

class QtClock : public Clock {
public:
    QtClock();
    ~QtClock() override;
    long long nowMs() const override { return elapsed_.elapsed(); }
    int wakeUps() const { return wakeUps_; }

protected:
    void arm(Timer& t) override;
    void disarm(Timer& t) override;
    void forget(Timer& t) override;

private:
    void wake();
    void reschedule();
    QElapsedTimer elapsed_;
    QTimer wakeUp_;
    TickSchedule schedule_;
    int wakeUps_ = 0;
};

}  // namespace kelvro
