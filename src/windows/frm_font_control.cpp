/*
 * Lets the user set the playlist's font size and colour, applying both to the main list and to the
 * search window's hits. A size takes effect at once through the spin box's change signal, which
 * also recomputes the main list's horizontal extent. A colour takes two steps: choosing one only
 * updates ColorDialog1 and the sample text, and Button2 then copies it to the lists. The main and
 * search windows must exist before this one is constructed, because the constructor already
 * applies a size to them.
 */
#include "windows/frm_font_control.h"

#include "platform/system/dispatch.h"
#include "platform/toolkit/qt_controls.h"
#include "playlist/display.h"
#include "windows/frm_find_form.h"
#include "windows/frm_main.h"
#include "windows/window_style.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

namespace kelvro {

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent)
{
    // Read-only on the spin box itself would disable the arrows too.
    lineEdit()->setReadOnly(true);
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        QSpinBox::keyPressEvent(event);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        event->accept();  // no ten-step jumps
        return;
    default:
        break;
    }
    // Anything that would edit the number is refused with a beep: a typed digit, for example, has
    // printable text. Copy shortcuts carry no printable text and match neither Paste nor Cut, so
    // they go on to Qt.
    const bool edits = !event->text().isEmpty() && event->text().at(0).isPrint();
    if (edits || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
        event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
        QApplication::beep();
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

// Limits each request to one step in its direction: 10 becomes 1, -3 becomes -1, and 0 stays 0.
void SpinEdit::stepBy(int steps)
{
    // Qt asks for ten with Ctrl held (keys, arrows and wheel alike) and for
    // several when one wheel event carries several notches.
    QSpinBox::stepBy(std::clamp(steps, -1, 1));
}

TFrmFontControl::TFrmFontControl(Program& p) : QDialog(nullptr), program(p)
{
    setUpFixedWindow(*this, "FrmFontControl", "Font", Qt::Dialog | kMenuAndMinimize, {210, 130});
    move(195, 110);
    Label1 = new QLabel("Font size in playlist:", this);
    Label1->setObjectName("Label1");
    Label1->move(3, 3);
    Label1->adjustSize();
    FontSize = new SpinEdit(this);
    FontSize->setObjectName("FontSize");
    FontSize->setAccessibleName("Font size in playlist");
    FontSize->setGeometry(115, 3, 86, 22);
    FontSize->setRange(6, 23);
    FontSize->setSingleStep(1);
    FontSize->setValue(6);
    Label1->setBuddy(FontSize);

    // The group's frame lies under the three controls drawn over it.
    GroupBox1 = new QGroupBox("Font color", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(3, 31, 205, 96);
    GroupBox1->setFocusPolicy(Qt::NoFocus);
    Button1 = makeButton(this, "Choose", {8, 49, 194, 25}, [this] { Button1Click(); });
    Button1->setObjectName("Button1");
    Edit1 = new QLineEdit("This is new font color", this);
    Edit1->setObjectName("Edit1");
    Edit1->setAccessibleName("Font color sample");
    Edit1->setReadOnly(true);
    Edit1->setGeometry(7, 103, 196, 21);
    Button2 = makeButton(this, "Apply", {9, 76, 192, 25}, [this] { Button2Click(); });
    Button2->setObjectName("Button2");
    QWidget::setTabOrder(FontSize, Button1);
    QWidget::setTabOrder(Button1, Edit1);
    QWidget::setTabOrder(Edit1, Button2);

    // Connected after the range and starting value are set, so those raise no change; FormCreate()
    // comes last because its change must reach the handler.
    connect(FontSize, &QSpinBox::valueChanged, this, [this] { guarded([this] { FontSizeChange(); }); });
    guarded([this] { FormCreate(); });
}

void TFrmFontControl::keyPressEvent(QKeyEvent* event)
{
    if (!takeCancelKey(*event))
        QDialog::keyPressEvent(event);
}

void TFrmFontControl::FormCreate()
{
    // Differs from the constructor's starting value of 6, so the signal fires and size 10 is
    // applied to both lists. If the box already holds 10, nothing is emitted.
    FontSize->setValue(10);
}

void TFrmFontControl::FontSizeChange()
{
    const int s = FontSize->value();
    QtListBox& list = *program.FrmMain->LbxFileName;
    list.setFontSize(s);
    // Only the font changes here; the hit list's extent is worked out again at the next change of
    // the search text.
    program.FrmFindForm->LbxFileName->setFontSize(s);
    // Unlike the main window's rules: no + 5 in the first test, and − 120
    // from 18 up.
    const int text = (s - 2) * longestLength(list.lines());
    const int w = list.width();
    // Later calls replace earlier ones: size 18, 50 characters and width 300 give a text of 800,
    // so the extent is set to 805, then 742, then 680. At size 12 the same line gives 500 and
    // stays at 505.
    list.setHorizontalExtent(text > w ? text + 5 : 0);
    if (s > 12 && text > w)
        list.setHorizontalExtent(text - 58);
    if (s >= 18 && text > w)
        list.setHorizontalExtent(text - 120);
}

void TFrmFontControl::Button1Click()
{
    // Confirmed or cancelled alike: a cancel leaves the dialog's colour.
    program.services.dialogs.chooseColor(ColorDialog1.color);
    // Only the sample takes the colour at this point; the lists keep theirs until Button2 is
    // pressed.
    QPalette palette = Edit1->palette();
    palette.setColor(QPalette::Text, ColorDialog1.color);
    Edit1->setPalette(palette);
    Edit1->repaint();
}

void TFrmFontControl::Button2Click()
{
    // Uses whatever colour ColorDialog1 holds, so pressing this without choosing first applies its
    // current value.
    for (QtListBox* list : {program.FrmMain->LbxFileName, program.FrmFindForm->LbxFileName}) {
        list->setFontColor(ColorDialog1.color);
        list->repaintNow();
    }
}

}  // namespace kelvro
