/*
 * Starts a dbus-daemon as a child process, reads the address it prints and hands out named
 * connections to it, which the destructor drops before it kills the daemon. A failed or slow start
 * leaves the address empty.
 */
#include "support/private_bus.h"

#include <QtTest/QTest>

namespace kelvro::test {

PrivateBus::PrivateBus(const QString& address)
{
    QStringList args {"--session", "--nofork", "--print-address=1", "--nopidfile"};
    if (!address.isEmpty())
        args << "--address=" + address;
    daemon_.start("dbus-daemon", args);
    if (!daemon_.waitForStarted(5000))
        return;
    // The address comes as one line on standard output; qWaitFor keeps the event loop running
    // meanwhile.
    if (!QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 5000))
        return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace kelvro::test
