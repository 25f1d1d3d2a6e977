#include "platform/toolkit/qt_clock.h"

#include "platform/system/dispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace kelvro {

namespace {

constexpr long long kNsPerMs = 1'000'000;
// Dues this close together share one wake-up, the later one's.
constexpr long long kSlackNs = 2 * kNsPerMs;

bool isPaint(QEvent::Type type)
{
    return type == QEvent::UpdateRequest || type == QEvent::UpdateLater || type == QEvent::Paint;
}

}  // namespace

// Sees every event delivered on the GUI thread before its receiver does.
class QtClock::Stirrer : public QObject {
public:
    explicit Stirrer(QtClock& clock) : clock_(clock) { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // The clock's own wake-up stirs resting timers in its tick order. A
        // paint runs no handler: it only shows what a tick or handler did.
        if (receiver != &clock_.wakeUp_ && clock_.schedule_.anyResting() && !isPaint(event->type()))
            clock_.stir();
        return QObject::eventFilter(receiver, event);
    }

private:
    QtClock& clock_;
};

QtClock::QtClock() : schedule_(kNsPerMs, kSlackNs)
{
    elapsed_.start();
    wakeUp_.setTimerType(Qt::PreciseTimer);
    wakeUp_.setSingleShot(true);
    QObject::connect(&wakeUp_, &QTimer::timeout, &wakeUp_, [this] { wake(); });
}

QtClock::~QtClock() = default;

void QtClock::arm(Timer& t)
{
    schedule_.arm(t, elapsed_.nsecsElapsed());
    reschedule();
}

void QtClock::disarm(Timer& t)
{
    schedule_.disarm(t);
    reschedule();
}

void QtClock::forget(Timer& t)
{
    disarm(t);
}

void QtClock::rest(Timer& t, int ticks)
{
    // Without an application no event could stir it again.
    if (!QCoreApplication::instance())
        return;
    if (!stirrer_)
        stirrer_ = std::make_unique<Stirrer>(*this);
    schedule_.rest(t, ticks);
    reschedule();
}

void QtClock::stir()
{
    schedule_.stir(elapsed_.nsecsElapsed());
    reschedule();
}

void QtClock::reschedule()
{
    if (!schedule_.anyAwake()) {
        wakeUp_.stop();
        return;
    }
    // Rounded up: a precise QTimer never fires early, so neither does a tick.
    const long long wait = schedule_.nextDue() - elapsed_.nsecsElapsed();
    wakeUp_.start(static_cast<int>(std::max(0LL, (wait + kNsPerMs - 1) / kNsPerMs)));
}

void QtClock::wake()
{
    ++wakeUps_;
    // Each tick is rescheduled before it runs, so a tick that opens a modal
    // dialog leaves the clock running in the dialog's loop.
    while (Timer* t = schedule_.takeDue(elapsed_.nsecsElapsed())) {
        reschedule();
        guarded([t] { fire(*t); });
    }
    reschedule();
}

}  // namespace kelvro
