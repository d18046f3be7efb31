/*
 * The process's entry point, which only forwards to Ruvix::main and exits with its result.
 */
#include "app/Ruvix.h"

int main(int argc, char** argv)
{
    return Ruvix::main(argc, argv);
}
