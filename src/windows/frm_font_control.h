#pragma once
#include "app/program.h"

#include <QDialog>
#include <QSpinBox>

namespace kelvro {

// Font size and colour of both playlists; shown modally.
class TFrmFontControl : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFontControl(Program& program);
    void FormCreate();
    void FontSizeChange();

    Program& program;
    QSpinBox* FontSize;
};

}  // namespace kelvro
