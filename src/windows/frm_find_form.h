#pragma once
#include "app/program.h"

#include <QDialog>

namespace kelvro {

// The search window, shown modally from the main window.
class TFrmFindForm : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFindForm(Program& program);
    Program& program;
};

}  // namespace kelvro
