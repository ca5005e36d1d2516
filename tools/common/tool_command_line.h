#pragma once
// The command-line layer of qkpack and qkunpack, on CLI11: "--opt=value" and
// "--opt value", "--" before arguments that start with "-", --help for the tool and
// for each command, --version with the project's version number, and the usage on a
// bare call.

#include "tools/common/exit_codes.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

// Where a tool writes: its output, its messages, and whether progress bars are drawn
// on Err (a terminal).
struct Console {
    std::ostream& Out;
    std::ostream& Err;
    bool Progress;
};

// The project's version number ("1.0.0"), the one the CMake project carries.
extern const char* const ToolVersion;

// A tool's command line: its name, what it does, --version, and a footer after the
// options (typically more text and the exit codes).
void PrepareToolApp(CLI::App& app, const std::string& footer);

// Parses the arguments (without the program name). Returns -1 when the tool is to go
// on; otherwise the exit code, once it has printed what the call asked for: the help
// of the tool or of a command, or the version (0), the usage for a bare call (2), or
// the error and where to read more (the code FailureOf gives a parse error: 2).
int ParseToolArguments(CLI::App& app, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// What a UsageError raised after parsing prints: "tool: message" and where to read more.
void ReportUsageError(const CLI::App& app, const std::string& message, std::ostream& err);
