// qkpack: builds the installation medium of Quillmark Setup (pack.h).
#include "pack.h"

#include "tools/common/interrupts.h"
#include "tools/common/progress.h"
#include "tools/common/tool_failure.h"

#include <iostream>

int main(int argc, char** argv)
{
    CatchInterrupts();
    Console console{std::cout, std::cerr, StandardErrorIsTerminal()};
    return WithOutputWritten("qkpack", RunQkpack(std::vector<std::string>(argv + 1, argv + argc), console), console);
}
