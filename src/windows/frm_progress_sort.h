#pragma once
#include "app/program.h"
#include "platform/toolkit/gauge.h"

#include <QDialog>
#include <QLabel>

namespace kelvro {

// The small progress window of "Randomize list".
class TFrmProgressSort : public QDialog {
    Q_OBJECT
public:
    explicit TFrmProgressSort(Program& program);
    // Shows the window with this label and draws it at once, for a handler
    // that does not return to the event loop until it has finished.
    void showWorking(const std::string& label);

    Program& program;
    Gauge* Gauge1;
    QLabel* Label1;
};

}  // namespace kelvro
