// qkunpack: lists, tests and extracts a Quillmark installation medium.
#include "command_line.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    try {
        CatchInterrupts();
        Console console{std::cout, std::cerr, StandardErrorIsTerminal()};
        const int code = RunUnpack(std::vector<std::string>(argv + 1, argv + argc), console);
        std::cout.flush();
        if (std::cout)
            return code;
        std::cerr << "qkunpack: cannot write to standard output: " << std::strerror(errno) << "\n";
        return ExitFileError;
    } catch (const std::exception& error) {
        std::cerr << "qkunpack: " << error.what() << "\n";
        return ExitFileError;
    }
}
