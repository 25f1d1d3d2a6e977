#pragma once
#include "app/program.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace kelvro {

// The About window: stays on top, reappears where it was left.
class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(Program& program);
    void showAndRaise();
    void Button1Click();

    Program& program;
    QLabel* Label3;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label7;
    QPushButton* Button1;

private:
    bool shownBefore_ = false;
};

}  // namespace kelvro
