#pragma once
// Real time: each Timer ticks through a precise QTimer on the GUI thread.
#include "platform/toolkit/timer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <map>
#include <memory>

namespace kelvro {

class QtClock : public Clock {
public:
    QtClock();
    ~QtClock() override;
    long long nowMs() const override { return elapsed_.elapsed(); }

protected:
    void arm(Timer& t) override;
    void disarm(Timer& t) override;
    void forget(Timer& t) override;

private:
    QElapsedTimer elapsed_;
    std::map<Timer*, std::unique_ptr<QTimer>> timers_;
};

}  // namespace kelvro
