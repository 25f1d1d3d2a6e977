// The main window's two layouts and its reaction to a new size.
#include "playlist/display.h"
#include "windows/frm_main.h"
#include "windows/window_style.h"

#include <QWindow>

namespace kelvro {

namespace {

constexpr int kEnhancedMinOuterHeight = 500;
constexpr int kEnhancedMinOuterWidth = 420;

}  // namespace

// The title-bar buttons change in place: setWindowFlags would hide the window
// and lose its activation. A frame change that rebuilds a native window drops
// the list's selection and extent, and the switches are built to restore
// both; dropping them here gives the same end state.
void TFrmMain::setMaximizeButton(bool on)
{
    if (windowFlags().testFlag(Qt::WindowMaximizeButtonHint) == on)
        return;
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowMaximizeButtonHint, on);
    overrideWindowFlags(flags);
    if (QWindow* native = windowHandle())
        native->setFlags(flags);
    LbxFileName->clearSelection();
    LbxFileName->setHorizontalExtent(0);
}

// Measures the lines itself; MaxLineLength stays as it is. An empty list, or
// one whose longest line fits, keeps its extent.
void TFrmMain::runExtentPass()
{
    if (LbxFileName->count() == 0)
        return;
    const int longest = longestLength(LbxFileName->lines());
    if (auto e = extentIfWider(LbxFileName->fontSize(), longest, LbxFileName->width()))
        LbxFileName->setHorizontalExtent(*e);
}

void TFrmMain::BtnExtendedClick()
{
    Timer1->setEnabled(false);
    // Qt's fixed frame is a maximum equal to the minimum: lift it first, so
    // that the new minimum grows the window at once.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumOuterHeight(kEnhancedMinOuterHeight);
    setMinimumOuterWidth(kEnhancedMinOuterWidth);
    const bool hasLines = LbxFileName->count() > 0;
    if (hasLines)
        fields.SavedIndex = LbxFileName->itemIndex();
    LbxFileName->setFillsParent(true);
    LbxFileName->raise();
    setMaximizeButton(true);
    N11->setEnabled(true);
    runExtentPass();
    if (hasLines)
        LbxFileName->setSelected(fields.SavedIndex, true);
}

void TFrmMain::N11Click()
{
    Timer1->setEnabled(true);
    setMinimumOuterHeight(kMainStandardOuterSize.height());
    setMinimumOuterWidth(kMainStandardOuterSize.width());
    const bool hasLines = LbxFileName->count() > 0;
    if (hasLines)
        fields.SavedIndex = LbxFileName->itemIndex();
    N11->setEnabled(false);
    // Restored first, so that no restore to the size from before maximizing
    // can follow the new size.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    setOuterSize(kMainStandardOuterSize);
    setFixedSize(size());
    // Filling left the list at the client area's top-left corner.
    LbxFileName->setFillsParent(false);
    LbxFileName->resize(401, 209);
    setMaximizeButton(false);
    runExtentPass();
    if (hasLines)
        LbxFileName->setSelected(fields.SavedIndex, true);
}

void TFrmMain::FormResize()
{
    LbxFileName->repaintNow();
    const int s = LbxFileName->fontSize();
    const int w = LbxFileName->width();
    const int text = (s - 2) * program.MaxLineLength;
    if (s > 12 && text > w)
        LbxFileName->setHorizontalExtent(text - 58);
    if (s > 18 && text > w)
        LbxFileName->setHorizontalExtent(text - 120);
}

}  // namespace kelvro
