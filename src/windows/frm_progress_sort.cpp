#include "windows/frm_progress_sort.h"

#include "windows/window_style.h"

namespace kelvro {

TFrmProgressSort::TFrmProgressSort(Program& p) : QDialog(nullptr), program(p)
{
    // No title-bar buttons at all.
    setUpFixedWindow(*this, "FrmProgressSort", "Sorting list", Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint,
                     {436, 64});
    move(203, 140);
}

}  // namespace kelvro
