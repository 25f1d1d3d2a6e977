#pragma once
// The look every window shares: the window font and the program's icon.
#include <QFont>

class QWidget;

namespace kelvro {

// The sans window font, 11 px.
QFont windowFont();
// Sets the window font, the button-face background and the icon.
void applyWindowLook(QWidget& window);

}  // namespace kelvro
