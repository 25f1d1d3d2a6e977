#include "windows/frm_font_control.h"

#include "platform/dispatch.h"
#include "platform/text.h"
#include "windows/frm_main.h"
#include "windows/window_style.h"

#include <QLabel>

namespace kelvro {

TFrmFontControl::TFrmFontControl(Program& p) : QDialog(nullptr), program(p)
{
    setUpFixedWindow(*this, "FrmFontControl", "Font", Qt::Dialog | kMenuAndMinimize, {210, 130});
    move(195, 110);
    auto* label = new QLabel("Font size in playlist:", this);
    label->move(3, 3);
    label->adjustSize();
    FontSize = new QSpinBox(this);
    FontSize->setObjectName("FontSize");
    FontSize->setGeometry(115, 3, 86, 22);
    FontSize->setRange(6, 23);
    FontSize->setValue(6);
    connect(FontSize, &QSpinBox::valueChanged, this, [this] { guarded([this] { FontSizeChange(); }); });
    guarded([this] { FormCreate(); });
}

void TFrmFontControl::FormCreate()
{
    FontSize->setValue(10);
}

void TFrmFontControl::FontSizeChange()
{
    const int s = FontSize->value();
    QtListBox& list = *program.FrmMain->LbxFileName;
    list.setFontSize(s);
    int m = 0;
    for (const std::string& line : list.lines())
        m = std::max(m, charLength(line));
    const int w = list.width();
    const int text = (s - 2) * m;
    list.setHorizontalExtent(text > w ? text + 5 : 0);
    if (s > 12 && text > w)
        list.setHorizontalExtent(text - 58);
    if (s >= 18 && text > w)
        list.setHorizontalExtent(text - 120);
}

}  // namespace kelvro
