#include "windows/frm_progress_sort.h"

#include "windows/window_style.h"

namespace kelvro {

TFrmProgressSort::TFrmProgressSort(Program& p) : QDialog(nullptr), program(p)
{
    setObjectName("FrmProgressSort");
    applyWindowLook(*this);
    setWindowTitle("Sorting list");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(436, 64);
    move(203, 140);
}

}  // namespace kelvro
