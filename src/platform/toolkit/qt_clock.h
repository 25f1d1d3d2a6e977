#pragma once
// Real time: one precise QTimer on the GUI thread wakes for every Timer due,
// so that ticks due within two milliseconds share a wake-up. A resting timer
// wakes nobody: any event the GUI thread handles stirs it first, since only
// a handler can change what its tick reads.
#include "platform/toolkit/timer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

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
    void rest(Timer& t, int ticks) override;

private:
    class Stirrer;
    void wake();
    void reschedule();
    void stir();
    QElapsedTimer elapsed_;
    QTimer wakeUp_;
    TickSchedule schedule_;
    std::unique_ptr<Stirrer> stirrer_;
    int wakeUps_ = 0;
};

}  // namespace kelvro
