#pragma once
// The look every window shares: the window font and the program's icon.
#include <QFont>
#include <QImage>
#include <QSize>
#include <Qt>

class QKeyEvent;
class QWidget;

namespace kelvro {

// The sans window font, 11 px.
QFont windowFont();
// Sets the window font, the button-face background and the icon.
void applyWindowLook(QWidget& window);
// The program's note icon, size x size pixels.
QImage programIconImage(int size);

// Title-bar buttons of the fixed-frame windows.
inline constexpr Qt::WindowFlags kMenuAndMinimize = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                    Qt::WindowCloseButtonHint;
// ... and of the main window's sizeable frame.
inline constexpr Qt::WindowFlags kMenuMinimizeAndMaximize = kMenuAndMinimize | Qt::WindowMaximizeButtonHint;

// Outer sizes of the main window as its size rules count them: the window's
// own size with the menu bar taken out, plus the fixed frame implied by the
// standard layout (410 x 460 outer around a 402 x 407 area below the menu).
// Whatever frame a window manager draws, or none under Xvfb, the rules that
// compare sizes with numbers then hold alike.
inline constexpr int kOuterFrameWidth = 410 - 402;
inline constexpr int kOuterFrameHeight = 460 - 407;
QSize outerSizeOf(QSize belowMenu);
// The main window's outer size in standard mode.
inline constexpr QSize kMainStandardOuterSize(410, 460);
QSize belowMenuSizeFor(QSize outer);

// Qt's dialogs close on Escape, while the program's windows close only by
// their close box: true when `event` was that key and has been taken.
bool takeCancelKey(QKeyEvent& event);

// A window of fixed size with the common look, its name and caption.
void setUpFixedWindow(QWidget& window, const char* name, const char* caption, Qt::WindowFlags flags, QSize client);

}  // namespace kelvro
