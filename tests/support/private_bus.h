#pragma once
// A dbus-daemon of the test's own, so that tests never touch the desktop's
// session bus.
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kelvro::test {

class PrivateBus {
public:
    // `address` empty: the daemon picks a socket; else it listens there
    // (e.g. "unix:path=/some/folder/bus").
    explicit PrivateBus(const QString& address = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool up() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A connection of this name to the bus, closed with the bus.
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace kelvro::test
