#pragma once
// Program entry: the toolkit, the title, the six windows, the message loop.

namespace kelvro {

int runProgram(int argc, char** argv);

// The application settings every run of the windows needs (the title; the
// program ends with the main window, not with the last window).
void setUpApplication();

}  // namespace kelvro
