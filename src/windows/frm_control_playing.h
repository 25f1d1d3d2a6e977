#pragma once
#include "app/program.h"
#include "platform/toolkit/qt_controls.h"

#include <QDialog>

namespace kelvro {

// The control panel beside the main window: Play, Pause, Stop, Next and the
// time label that the marquee timer fills.
class TFrmControlPlaying : public QDialog {
    Q_OBJECT
public:
    explicit TFrmControlPlaying(Program& program);
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

    Program& program;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QtLabel* Label1;
    bool Paused = false;
    bool PanelStarted = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kelvro
