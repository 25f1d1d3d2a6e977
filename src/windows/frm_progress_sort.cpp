#include "windows/frm_progress_sort.h"

#include "platform/toolkit/qt_controls.h"
#include "windows/window_style.h"

namespace kelvro {

TFrmProgressSort::TFrmProgressSort(Program& p) : QDialog(nullptr), program(p)
{
    // No title-bar buttons at all.
    setUpFixedWindow(*this, "FrmProgressSort", "Sorting list", Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint,
                     {436, 64});
    move(203, 140);
    // It comes and goes within one command: the keyboard stays with the playlist.
    setAttribute(Qt::WA_ShowWithoutActivating);

    Gauge1 = new Gauge(this);
    Gauge1->setObjectName("Gauge1");
    Gauge1->setGeometry(2, 26, 433, 37);

    Label1 = new QLabel("Sorting...", this);
    Label1->setObjectName("Label1");
    QFont f = windowFont();
    f.setPixelSize(16);
    Label1->setFont(f);
    Label1->setGeometry(6, 2, 63, 20);
}

void TFrmProgressSort::showWorking(const std::string& label)
{
    show();
    Label1->setText(toQString(label));
    Label1->adjustSize();  // the label widens to fit its text
    Label1->resize(std::max(Label1->width(), 63), std::max(Label1->height(), 20));
    exposeNow(*this);
    repaint();
}

}  // namespace kelvro
