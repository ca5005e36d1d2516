#pragma once
// The exit codes of qkpack and qkunpack: one list, each number with one meaning in
// both tools, the error that carries its own exit code, and the one error for a
// command line that cannot be followed. tool_failure.h maps every error to its code.

#include "runtime/exception.h"

enum ExitCode : int {
    ExitOk = 0,           // done; for "qkunpack test", the medium is sound
    ExitBadInput = 1,     // qkunpack: the medium is damaged; qkpack: the inputs cannot
                          // make a medium (names, counts, sizes, the setup executable)
    ExitUsage = 2,        // the command line is wrong (qkunpack: or selects no file)
    ExitFileError = 3,    // a file could not be read or written (or an internal error)
    ExitInTheWay = 4,     // a file is in the way (--force replaces or passes over it)
    ExitDoesNotFit = 5,   // qkpack: the medium does not fit the volumes the setup reads
    ExitCheckFailed = 6,  // qkpack: the written medium does not read back as meant
    ExitSignFailed = 7,   // qkpack: the sign command failed, or changed more than a signature
    ExitInterrupted = 130,
};

// The text both tools put in their --help.
extern const char* const ExitCodesHelp;

// A failure that ends the tool with the exit code it names.
class ToolError : public Exception {
public:
    ToolError(ExitCode code, const std::string& message) : Exception(message), code_(code) {}
    ExitCode Code() const { return code_; }

private:
    ExitCode code_;
};

// A command line that cannot be followed (ExitUsage).
class UsageError : public Exception {
public:
    using Exception::Exception;
};
