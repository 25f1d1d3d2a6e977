#pragma once
// Qt's own dialogs run a modal loop of their own: a test acts on one from a
// timer once it is up.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace kelvro::test {

// Runs `act` on the modal dialog of type Dialog once it is up; act must close
// it. With no such dialog within five seconds the test fails and whatever
// modal window is up is closed, so that the caller's modal run ends.
template <class Dialog>
void whenModalShows(std::function<void(Dialog&)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ticks = 0, act = std::move(act)]() mutable {
        auto* dlg = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        const bool up = dlg && dlg->isVisible();
        if (!up && ++ticks < 500)
            return;
        poll->stop();
        poll->deleteLater();
        if (!up) {
            ADD_FAILURE() << "no " << Dialog::staticMetaObject.className() << " within five seconds";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        act(*dlg);
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dlg->reject();
        }
    });
    poll->start();
}

}  // namespace kelvro::test
