/*
 * Builds the fixed-size About window, shows it, and brings the main window forward when its button
 * is pressed. The button hides the window rather than destroying it, so one object serves repeated
 * showings and keeps its position between them. Centring therefore belongs to the first showing
 * alone, which shownBefore_ marks.
 */
#include "windows/frm_about.h"

#include "platform/toolkit/qt_controls.h"
#include "windows/frm_main.h"
#include "windows/window_style.h"

#include <QGuiApplication>
#include <QScreen>

namespace kelvro {

TFrmAbout::TFrmAbout(Program& p) : QDialog(nullptr), program(p)
{
    setUpFixedWindow(*this, "FrmAbout", "About", Qt::Tool | Qt::WindowStaysOnTopHint | kMenuAndMinimize, {547, 180});

    Label3 = new QLabel("Kelvro Player v.3.3.0", this);
    Label3->setObjectName("Label3");
    Label3->setGeometry(4, 2, 531, 79);
    QFont title("Z003");
    // Where the named face is not installed, the hint steers Qt towards another cursive one.
    title.setStyleHint(QFont::Cursive);
    title.setPixelSize(64);
    title.setItalic(true);
    Label3->setFont(title);
    QPalette red = Label3->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label3->setPalette(red);

    // No layout manages these labels, so each is sized to its text here; the dialog, as their
    // parent, deletes them.
    auto line = [this](const char* name, const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(name);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    Label1 = line("Label1", "A small player built around one playlist.", 16, 80);
    Label2 = line("Label2", "Numbered lines, double-click to play, Repeat and Shuffle.", 6, 96);
    Label4 = line("Label4", "Playlists are saved and loaded as plain text files.", 6, 114);
    Label7 = line("Label7", "Your playlist is kept for the next start.", 8, 160);

    Button1 = makeButton(this, "Close", {390, 78, 151, 97}, [this] { Button1Click(); });
    Button1->setObjectName("Button1");
    for (QLabel* l : {Label3, Label1, Label2, Label4, Label7})
        l->setFocusPolicy(Qt::NoFocus);
}

void TFrmAbout::showAndRaise()
{
    if (!shownBefore_) {
        // Set even when no primary screen is found, so centring is tried once and never moves a
        // window the user has placed.
        shownBefore_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

void TFrmAbout::Button1Click()
{
    hide();
    program.FrmMain->show();
    program.FrmMain->raise();
    program.FrmMain->activateWindow();
}

}  // namespace kelvro
