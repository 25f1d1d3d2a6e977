#pragma once
#include "app/program.h"

#include <QDialog>

namespace kelvro {

// The small progress window of "Randomize list".
class TFrmProgressSort : public QDialog {
    Q_OBJECT
public:
    explicit TFrmProgressSort(Program& program);
    Program& program;
};

}  // namespace kelvro
