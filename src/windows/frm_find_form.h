#pragma once
#include "app/program.h"
#include "platform/list_box.h"
#include "platform/qt_list_box.h"

#include <QDialog>

namespace kelvro {

// The search window, shown modally from the main window.
class TFrmFindForm : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFindForm(Program& program);
    Program& program;
    QtListBox* LbxFileName;  // the hits: copies of main display lines
    StringList LbxDirName;   // the hits' paths, never shown
};

}  // namespace kelvro
