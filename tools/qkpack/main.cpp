// qkpack: builds the installation medium of Quillmark Setup (pack.h).
#include "pack.h"

#include "tools/common/interrupts.h"
#include "tools/common/progress.h"
#include "tools/common/text_io.h"
#include "tools/common/tool_failure.h"

#include <iostream>

int main(int argc, char** argv)
{
    CatchInterrupts();
    ConnectStandardStreams();
    Console console{std::cout, std::cerr, StandardErrorIsTerminal()};
    return WithOutputWritten("qkpack", RunQkpack(ToolArguments(argc, argv), console), console);
}
