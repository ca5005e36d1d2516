// POSIX: arguments and terminals are bytes, UTF-8 text as the tools hold it.
#include "tools/common/text_io.h"

std::vector<std::string> ToolArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

void ConnectStandardStreams() {}
