/*
 * Marks the program's start before Run(), whose result becomes the exit code.
 */
#include "module1.h"

int main(int argc, char *argv[])
{
    Module1::MarkProgramStart();
    return Module1::Run(argc, argv);
}
