// The one mapping of qkpack and qkunpack from what ends a run to its exit code and
// message.

#include "tools/common/interrupts.h"
#include "tools/common/tool_failure.h"

#include "package/package_format.h"
#include "runtime/file_layer.h"
#include "tools/qkpack/signing.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <system_error>

namespace {

// Each case throws from its own function, so that types with no common base, even a plain int, fit
// in one table and take the same path through FailureOf.
TEST(ToolFailure, EachErrorEndsTheToolWithItsExitCode)
{
    const struct {
        const char* What;
        std::function<void()> Raise;
        // Several kinds of failure share ExitFileError, among them memory running out and a thrown
        // int, so for those the message tells them apart.
        ExitCode Code;
        // The text after the mapping, which can differ from the text thrown: a PackageError gains
        // a leading sentence and has its byte E9 turned into C3 A9, and bad_alloc gains "internal
        // error: ".
        std::string Message;
        // True for both kinds of command line error, the project's own and that of CLI11.
        bool Usage;
    } cases[] = {
        {"an error with its own code", [] { throw ToolError(ExitDoesNotFit, "too big"); }, ExitDoesNotFit, "too big",
         false},
        {"a failed sign command", [] { throw SignError("the sign command failed"); }, ExitSignFailed,
         "the sign command failed", false},
        {"a command line that cannot be followed", [] { throw UsageError("no file selected"); }, ExitUsage,
         "no file selected", true},
        {"a command line CLI11 refuses", [] { throw CLI::ValidationError("no member given"); }, ExitUsage,
         "no member given", true},
        {"an interrupt", [] { throw Interrupted(); }, ExitInterrupted, "interrupted; nothing half-written is left",
         false},
        // The member names a package error quotes are Windows-1252; the tools write UTF-8.
        {"a table that cannot be", [] { throw PackageError("member \"Caf\xE9.txt\" runs past the end"); }, ExitBadInput,
         "The installation package is damaged: member \"Caf\xC3\xA9.txt\" runs past the end", false},
        {"a file that cannot be read", [] { throw File::InOutError(File::NotFound, "in/Gone.dat"); }, ExitFileError,
         File::InOutError(File::NotFound, "in/Gone.dat").what(), false},
        {"another error of the project's", [] { throw Exception("cannot make the output folder out"); }, ExitFileError,
         "cannot make the output folder out", false},
        {"a file system error",
         [] {
             // The wording of what() is left to the standard library, so the expected message
             // comes from a second exception built from the same arguments.
             throw std::filesystem::filesystem_error("cannot list", "in",
                                                     std::make_error_code(std::errc::permission_denied));
         },
         ExitFileError,
         std::filesystem::filesystem_error("cannot list", "in", std::make_error_code(std::errc::permission_denied))
             .what(),
         false},
        {"memory running out", [] { throw std::bad_alloc(); }, ExitFileError,
         std::string("internal error: ") + std::bad_alloc().what(), false},
        {"something that is no exception", [] { throw 42; }, ExitFileError, "internal error", false},
    };
    for (const auto& c : cases) {
        // No case expects ExitOk or an empty message, so a Raise that threw nothing would fail the
        // comparisons below.
        ToolFailure failure{ExitOk, "", false};
        try {
            c.Raise();
        } catch (...) {
            // This has to run inside the handler, as std::current_exception gives a null pointer
            // once the handler is left.
            failure = FailureOf(std::current_exception());
        }
        EXPECT_EQ(failure.Code, c.Code) << c.What;
        EXPECT_EQ(failure.Message, c.Message) << c.What;
        EXPECT_EQ(failure.Usage, c.Usage) << c.What;
    }
}

}  // namespace
