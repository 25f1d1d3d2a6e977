#include "windows/frm_control_playing.h"

#include "platform/system/dispatch.h"
#include "playback/panel.h"
#include "windows/frm_main.h"
#include "windows/window_style.h"

#include <QKeyEvent>

namespace kelvro {

TFrmControlPlaying::TFrmControlPlaying(Program& p) : QDialog(nullptr), program(p)
{
    // A normal window kept above, not a tool window: window managers give a
    // tool window no minimize box and no taskbar entry.
    setUpFixedWindow(*this, "FrmControlPlaying", "Playing", Qt::Window | Qt::WindowStaysOnTopHint | kMenuAndMinimize,
                     {231, 75});
    Button1 = makeButton(this, "Play", {2, 2, 75, 25}, [this] { Button1Click(); });
    Button2 = makeButton(this, "Pause", {78, 2, 75, 25}, [this] { Button2Click(); });
    Button3 = makeButton(this, "Stop", {154, 2, 75, 25}, [this] { Button3Click(); });
    Button4 = makeButton(this, "Next", {2, 28, 227, 25}, [this] { Button4Click(); });
    Button1->setObjectName("Button1");
    Button2->setObjectName("Button2");
    Button3->setObjectName("Button3");
    Button4->setObjectName("Button4");
    Label1 = new QtLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(4, 54, 224, 17);
    // Fixed, a new text asks nothing of the window's layout: it is set every second.
    Label1->setFixedSize(Label1->size());
    Label1->setAlignment(Qt::AlignCenter);
    // The text itself is the accessible name, so readers hear the time.
    Label1->setAccessibleDescription("Time");
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Button4);
    QWidget::setTabOrder(Button4, Button3);
    guarded([this] { FormCreate(); });
}

void TFrmControlPlaying::keyPressEvent(QKeyEvent* event)
{
    if (!takeCancelKey(*event))
        QDialog::keyPressEvent(event);
}

void TFrmControlPlaying::FormCreate()
{
    show();
    const QRect main = program.FrmMain->frameGeometry();
    move(main.left() + main.width(), main.top());
}

void TFrmControlPlaying::Button1Click()
{
    PlaybackHost h = program.FrmMain->playbackHost();
    panelPlay(h, Paused, PanelStarted);
}

void TFrmControlPlaying::Button2Click()
{
    PlaybackHost h = program.FrmMain->playbackHost();
    panelPause(h, Paused);
}

void TFrmControlPlaying::Button3Click()
{
    PlaybackHost h = program.FrmMain->playbackHost();
    panelStop(h, Paused);
}

void TFrmControlPlaying::Button4Click()
{
    PlaybackHost h = program.FrmMain->playbackHost();
    panelNext(h);
}

}  // namespace kelvro
