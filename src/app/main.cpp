/*
 * Passes the arguments to runProgram and makes its result the exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv)
{
    return kelvro::runProgram(argc, argv);
}
