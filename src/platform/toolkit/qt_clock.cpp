#include "platform/toolkit/qt_clock.h"

#include "platform/system/dispatch.h"

namespace kelvro {

QtClock::QtClock()
{
    elapsed_.start();
}

QtClock::~QtClock() = default;

void QtClock::arm(Timer& t)
{
    auto& q = timers_[&t];
    if (!q) {
        q = std::make_unique<QTimer>();
        q->setTimerType(Qt::PreciseTimer);
        QObject::connect(q.get(), &QTimer::timeout, q.get(), [&t] { guarded([&t] { fire(t); }); });
    }
    q->start(t.interval());
}

void QtClock::disarm(Timer& t)
{
    auto it = timers_.find(&t);
    if (it != timers_.end())
        it->second->stop();
}

void QtClock::forget(Timer& t)
{
    timers_.erase(&t);
}

}  // namespace kelvro
