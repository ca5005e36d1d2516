#pragma once
// The qkunpack command: parses the arguments, runs "list", "test" or "extract" and
// turns every outcome into one of the documented exit codes.

#include <ostream>
#include <string>
#include <vector>

enum ExitCode : int {
    ExitOk = 0,          // done; for "test", the medium is sound
    ExitDamaged = 1,     // the medium has faults (each one line); nothing extracted
    ExitUsage = 2,       // the command line is wrong, or --only matches no file
    ExitFileError = 3,   // a file could not be read or written
    ExitExists = 4,      // extract: a file is in the way (--force replaces files)
    ExitInterrupted = 130,
};

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool progress;  // draw progress bars on err (a terminal)
};

// arguments excludes the program name. Never throws.
int RunUnpack(const std::vector<std::string>& arguments, Console& console);

extern const char* const UsageText;
