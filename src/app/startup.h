#pragma once
// Program entry: the toolkit, the title, the six windows, the message loop.

namespace kelvro {

int runProgram(int argc, char** argv);

}  // namespace kelvro
