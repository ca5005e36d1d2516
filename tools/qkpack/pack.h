#pragma once
// The qkpack command: parses the arguments, checks the inputs, writes the medium,
// reads it back, and turns every outcome into one of the documented exit codes
// (tools/common/tool_failure.h). pack_options.cpp says what it does and how it is
// called.

#include "tools/common/tool_command_line.h"

#include <string>
#include <vector>

// arguments excludes the program name. The summary goes to console.Out, what is left
// out and the warnings and errors to console.Err, progress to console.Err when
// console.Progress. Never throws.
int RunQkpack(const std::vector<std::string>& arguments, Console& console);
