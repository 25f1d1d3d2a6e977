#pragma once
#include "app/program.h"
#include "platform/toolkit/list_box.h"
#include "platform/toolkit/qt_list_box.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

namespace kelvro {

// The search window, shown modally from the main window. While the user
// types, the main playlist's display lines that hold the text in any letter
// case are listed as hits with their paths; a double-click plays a hit, and
// "Play this list" makes the hits the playlist.
class TFrmFindForm : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFindForm(Program& program);

    // Shows the window modally, centred on the screen; returns once it has
    // closed. The main display lines cannot change meanwhile, so they are
    // upper-cased once here rather than at every keystroke.
    void showSearch();

    // Creation and every showing: an empty hit list and an empty text.
    void FormCreate();
    void EdtFileNameChange();
    void LbxFileNameDblClick();
    void BtnPlayClick();

    Program& program;
    QPushButton* BtnPlay;
    QLineEdit* EdtFileName;
    QtListBox* LbxFileName;  // the hits: copies of main display lines
    StringList LbxDirName;   // the hits' paths, never shown

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The selected hit, or -1 when none is selected.
    int selectedHit() const;
    const std::vector<std::string>& upperMainLines();

    std::vector<std::string> upperLines_;
    bool linesTaken_ = false;
};

}  // namespace kelvro
