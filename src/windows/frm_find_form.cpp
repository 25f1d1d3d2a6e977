#include "windows/frm_find_form.h"

#include "windows/window_style.h"

namespace kelvro {

TFrmFindForm::TFrmFindForm(Program& p) : QDialog(nullptr), program(p)
{
    setUpFixedWindow(*this, "FrmFindForm", "Search", Qt::Dialog | Qt::WindowStaysOnTopHint | kMenuAndMinimize,
                     {415, 320});
    LbxFileName = new QtListBox(this, false);
    LbxFileName->setObjectName("LbxFileName");
    LbxFileName->setAccessibleName("Hits");
    LbxFileName->setGeometry(3, 56, 411, 261);
}

}  // namespace kelvro
