#include "app/program.h"

#include "windows/frm_about.h"
#include "windows/frm_control_playing.h"
#include "windows/frm_find_form.h"
#include "windows/frm_font_control.h"
#include "windows/frm_main.h"
#include "windows/frm_progress_sort.h"

#include "platform/system/error.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

namespace kelvro {

Program::Program(Services s) : services(std::move(s)) {}

Program::~Program()
{
    // Later windows may refer to earlier ones; take them down in reverse.
    FrmFontControl.reset();
    FrmProgressSort.reset();
    FrmControlPlaying.reset();
    FrmAbout.reset();
    FrmFindForm.reset();
    FrmMain.reset();
}

void Program::createWindows()
{
    FrmMain = std::make_unique<TFrmMain>(*this);
    FrmFindForm = std::make_unique<TFrmFindForm>(*this);
    FrmAbout = std::make_unique<TFrmAbout>(*this);
    FrmControlPlaying = std::make_unique<TFrmControlPlaying>(*this);
    FrmProgressSort = std::make_unique<TFrmProgressSort>(*this);
    FrmFontControl = std::make_unique<TFrmFontControl>(*this);
}

void Program::quit()
{
    // exit() rather than quit(): quit() would close the windows and so run
    // the main window's close handler.
    QCoreApplication::exit(0);
}

void Program::takeHandOvers(bool on) const
{
    if (handOvers)
        handOvers(on);
}

int Program::closeOnSignal()
{
    if (!FrmMain)
        return 1;
    try {
        FrmMain->FormClose();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvroplay: %s\n", errorBoxText(e.what()).c_str());
        return 1;
    }
    return 0;
}

}  // namespace kelvro
