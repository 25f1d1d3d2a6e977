#pragma once
#include "app/program.h"

#include <QColor>
#include <QDialog>
#include <QSpinBox>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvro {

// A number field whose value only its arrows, the Up and Down keys and the
// mouse wheel change, one step at a time; typing into it is refused with a
// beep.
class SpinEdit : public QSpinBox {
public:
    explicit SpinEdit(QWidget* parent);
    // Every way of stepping comes here; none moves more than one step.
    void stepBy(int steps) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Font size and colour of both playlists, the main one and the search
// window's; shown modally. Nothing set here outlives the run.
class TFrmFontControl : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFontControl(Program& program);
    void FormCreate();
    void FontSizeChange();
    void Button1Click();  // "Choose"
    void Button2Click();  // "Apply"

    Program& program;
    QLabel* Label1;
    SpinEdit* FontSize;
    QPushButton* Button1;
    QLineEdit* Edit1;
    QGroupBox* GroupBox1;
    QPushButton* Button2;
    // The colour dialog keeps its colour between uses; a cancel leaves it.
    struct ColorDialog {
        QColor color = Qt::black;
    } ColorDialog1;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kelvro
