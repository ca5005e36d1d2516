// qkunpack: lists, tests and extracts a Quillmark installation medium.
#include "command_line.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"
#include "tools/common/text_io.h"
#include "tools/common/tool_failure.h"

#include <iostream>

// Sets up interrupt handling and the standard streams before the command runs, then returns the
// exit code that WithOutputWritten makes of RunUnpack's result.
int main(int argc, char** argv)
{
    CatchInterrupts();
    ConnectStandardStreams();
    Console console{std::cout, std::cerr, StandardErrorIsTerminal()};
    return WithOutputWritten("qkunpack", RunUnpack(ToolArguments(argc, argv), console), console);
}
