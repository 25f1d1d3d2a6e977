#pragma once
// The look every window shares: the window font and the program's icon.
#include <QFont>
#include <QSize>
#include <Qt>

class QWidget;

namespace kelvro {

// The sans window font, 11 px.
QFont windowFont();
// Sets the window font, the button-face background and the icon.
void applyWindowLook(QWidget& window);

// Title-bar buttons of the fixed-frame windows.
inline constexpr Qt::WindowFlags kMenuAndMinimize = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                    Qt::WindowCloseButtonHint;

// A window of fixed size with the common look, its name and caption.
void setUpFixedWindow(QWidget& window, const char* name, const char* caption, Qt::WindowFlags flags, QSize client);

}  // namespace kelvro
