#pragma once
// The one mapping of qkpack and qkunpack from what ends a run to its exit code and
// message: every error either tool lets escape, a command line that CLI11 refuses and
// an interrupt all come here.

#include "tools/common/exit_codes.h"
#include "tools/common/tool_command_line.h"

#include <exception>
#include <string>

struct ToolFailure {
    ExitCode Code;
    std::string Message;  // what the tool writes after "tool: ", each line with its
                          // control characters written out (PrintableText): a
                          // message names paths and names as they were given
    bool Usage;           // a command line that cannot be followed: where to read more follows
};

// What the error raised ends the tool with (never ExitOk):
// - ToolError: its own code; UsageError and CLI11's parse errors: ExitUsage;
// - Interrupted: ExitInterrupted;
// - PackageError (a table or trailer that cannot be): ExitBadInput, with the member
//   names it quotes turned from Windows-1252 into UTF-8;
// - File::InOutError, any other Exception of this project's, and the errors of
//   std::filesystem: ExitFileError;
// - anything else (out of memory, a fault of the tool's own): ExitFileError, as an
//   internal error.
ToolFailure FailureOf(const std::exception_ptr& error);

// The exit code once the tool's output has been flushed: output that could not be
// written is a failure of its own (ExitFileError, unless the run failed already),
// said on console.Err as "tool: cannot write to standard output: why".
int WithOutputWritten(const char* tool, int code, Console& console);
