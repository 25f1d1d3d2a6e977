#include "windows/frm_find_form.h"

#include "windows/window_style.h"

namespace kelvro {

TFrmFindForm::TFrmFindForm(Program& p) : QDialog(nullptr), program(p)
{
    setObjectName("FrmFindForm");
    applyWindowLook(*this);
    setWindowTitle("Search");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(415, 320);
}

}  // namespace kelvro
