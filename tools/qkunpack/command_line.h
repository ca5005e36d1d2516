#pragma once
// The qkunpack command: parses the arguments, runs "list", "test" or "extract" and
// turns every outcome into one of the documented exit codes.

#include "tools/common/exit_codes.h"

#include <ostream>
#include <string>
#include <vector>

struct Console {
    std::ostream& Out;
    std::ostream& Err;
    bool Progress;  // draw progress bars on err (a terminal)
};

// arguments excludes the program name. Never throws.
int RunUnpack(const std::vector<std::string>& arguments, Console& console);
