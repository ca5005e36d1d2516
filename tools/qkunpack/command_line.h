#pragma once
// The qkunpack command: parses the arguments, runs "list", "test" or "extract" and
// turns every outcome into one of the documented exit codes.

#include "tools/common/exit_codes.h"
#include "tools/common/tool_command_line.h"

#include <ostream>
#include <string>
#include <vector>

// arguments excludes the program name. Never throws.
int RunUnpack(const std::vector<std::string>& arguments, Console& console);
