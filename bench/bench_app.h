#pragma once
// The Qt side of the benchmarks: waiting for the main window's first paint,
// and file dialogs answered by the benchmark instead of a person.
#include "app/program.h"
#include "app/startup.h"
#include "bench_util.h"
#include "platform/toolkit/dialogs.h"
#include "platform/system/dispatch.h"
#include "platform/media/gst_media_device.h"
#include "platform/media/media_engine.h"
#include "platform/toolkit/qt_clock.h"
#include "platform/toolkit/qt_list_box.h"

#include <QApplication>
#include <QEvent>
#include <QItemSelection>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Notices the first paint of any widget of the window named `windowName`.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QString windowName) : windowName_(std::move(windowName)) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool painted = false;
    long long firstPaintNs = 0;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!painted && e->type() == QEvent::Paint && o->isWidgetType()
            && static_cast<QWidget*>(o)->window()->objectName() == windowName_) {
            painted = true;
            firstPaintNs = nowNs();
        }
        return false;
    }

private:
    QString windowName_;
};

// Runs the event loop until the window has been painted and the posted events
// queued behind the paint have been handled; false on timeout.
inline bool runUntilPainted(PaintWatch& watch, int timeoutMs = 30000)
{
    bool done = false;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    deadline.start(timeoutMs);
    // A zero timer runs after the events already queued; re-arm it until the
    // paint has happened.
    std::function<void()> check = [&] {
        if (watch.painted) {
            done = true;
            QCoreApplication::exit(0);
        } else {
            QTimer::singleShot(1, check);
        }
    };
    QTimer::singleShot(0, check);
    QCoreApplication::exec();
    return done && !timedOut;
}

// Handles all posted and window-system events now queued (repaints included).
inline void drainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Every second line (the 2nd, 4th, ...) among the first `limit`, in one
// selection change: what a single extended-selection gesture amounts to.
inline void selectEverySecond(kelvro::QtListBox& list, int limit)
{
    QItemSelection sel;
    QAbstractItemModel* model = list.model();
    for (int i = 1; i < limit; i += 2)
        sel.append(QItemSelectionRange(model->index(i, 0)));
    list.selectionModel()->select(sel, QItemSelectionModel::Select);
}

// Confirms every file dialog with the paths set before the command.
class BenchDialogs : public kelvro::Dialogs {
public:
    std::vector<std::string> nextFiles;
    std::vector<std::string> errors;

    bool execute(kelvro::FileDialog& dialog) override
    {
        dialog.files = nextFiles;
        if (!nextFiles.empty())
            dialog.fileName = nextFiles.front();
        return !nextFiles.empty();
    }
    kelvro::MessageResult messageBox(const std::string&, const std::string&, kelvro::MessageButtons buttons,
                                     kelvro::MessageIcon) override
    {
        return buttons == kelvro::MessageButtons::YesNo ? kelvro::MessageResult::Yes : kelvro::MessageResult::Ok;
    }
    void showMessage(const std::string&) override {}
    void errorBox(const std::string& text) override
    {
        std::fprintf(stderr, "error box: %s\n", text.c_str());
        errors.push_back(text);
    }
    bool chooseColor(QColor&) override { return false; }
    void showModal(QDialog&) override {}
};

// The program inside the benchmark's own process, built as runProgram builds
// it (engine, application, real clock and device, the six windows), with the
// dialogs answered by the benchmark and the executable path given.
class InProcessProgram {
public:
    InProcessProgram(int& argc, char** argv, std::string executable)
        : engine_((kelvro::initMediaEngine(), 0)), app_(argc, argv),
          program(kelvro::Services{clock_, dialogs, [] { return std::make_unique<kelvro::GstMediaDevice>(); },
                                   [exe = std::move(executable)] { return exe; }})
    {
        kelvro::setUpApplication();
        kelvro::setErrorReporter([this](const std::string& text) { dialogs.errorBox(text); });
        program.createWindows();
    }
    ~InProcessProgram() { kelvro::setErrorReporter(nullptr); }
    InProcessProgram(const InProcessProgram&) = delete;
    InProcessProgram& operator=(const InProcessProgram&) = delete;

private:
    int engine_;  // the media engine starts before the application
    QApplication app_;
    kelvro::QtClock clock_;

public:
    BenchDialogs dialogs;
    kelvro::Program program;
};

}  // namespace bench
