#pragma once
// Holds off the desktop's idle suspend while a track plays. Asks the desktop
// portal first (Inhibit with the suspend flag, released by closing its
// request); where no portal answers, the power manager's
// org.freedesktop.PowerManagement.Inhibit, then a GNOME-family session
// manager's Inhibit with the suspend flag. The screen saver's inhibition is
// left out on purpose: music needs no lit screen.
//
// Whether a track plays is asked whenever the event loop is about to wait, as
// the media keys announce their changes; every call is asynchronous, so a slow
// desktop never holds the window. At most one inhibition exists at a time: a
// release goes out before the next request on the same connection, and an
// answer that comes back after playback stopped is released at once.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace kelvro {

class SleepInhibitor : public QObject {
public:
    SleepInhibitor(QDBusConnection bus, std::function<bool()> playing);
    // Releases what is held. A request still unanswered is dropped: the
    // desktop lets go of it when the program leaves the bus.
    ~SleepInhibitor() override;

    // Compares what is held with what playback wants, and asks or releases.
    void update();

    // An inhibition granted and not yet released.
    bool held() const { return heldWay_ >= 0; }

private:
    void ask(int way, int tried);
    void release();

    QDBusConnection bus_;
    std::function<bool()> playing_;
    bool asking_ = false;
    bool refused_ = false;  // every way failed: not asked again until playback stops
    int firstWay_ = 0;      // the way that answered last is tried first
    int heldWay_ = -1;
    QString handle_;  // the portal's request
    uint cookie_ = 0;  // a power or session manager's inhibition
};

}  // namespace kelvro
