/*
 * Turns whatever exception ends a run into an exit code and a printable message, by raising it
 * again and letting the handlers sort it by type. FailureOf then cleans the text line by line.
 * WithOutputWritten is the separate last check that standard output took everything.
 */
#include "tool_failure.h"

#include "package/file_names.h"
#include "package/package_format.h"
#include "package/windows_1252.h"
#include "tools/common/interrupts.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>

// The first matching handler wins, so derived types stand before their bases: Interrupted is an
// Exception and would otherwise end as ExitFileError. The pointer must hold an exception, as
// rethrowing a null one is undefined.
static ToolFailure FailureAsRaised(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ToolError& failure) {
        return {failure.Code(), failure.what(), false};
    } catch (const UsageError& failure) {
        return {ExitUsage, failure.what(), true};
    } catch (const CLI::ParseError& failure) {
        return {ExitUsage, failure.what(), true};
    } catch (const Interrupted&) {
        return {ExitInterrupted, "interrupted; nothing half-written is left", false};
    } catch (const PackageError& failure) {
        return {ExitBadInput, Windows1252ToUtf8(failure.what()), false};
    } catch (const Exception& failure) {  // File::InOutError among them
        return {ExitFileError, failure.what(), false};
    } catch (const std::filesystem::filesystem_error& failure) {
        return {ExitFileError, failure.what(), false};
    } catch (const std::exception& failure) {
        return {ExitFileError, std::string("internal error: ") + failure.what(), false};
    } catch (...) {
        return {ExitFileError, "internal error", false};
    }
}

// The text with the control characters of each line written out (PrintableText).
static std::string PrintableLines(const std::string& text)
{
    std::string lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // PrintableText gets the pieces between line feeds, so the message's own line breaks
        // survive.
        lines += PrintableText(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        lines += '\n';
        start = end + 1;
    }
}

ToolFailure FailureOf(const std::exception_ptr& error)
{
    ToolFailure failure = FailureAsRaised(error);
    failure.Message = PrintableLines(failure.Message);
    return failure;
}

int WithOutputWritten(const char* tool, int code, Console& console)
{
    console.Out.flush();
    // Tested after the flush, since buffered output may fail only then; an earlier failed write
    // still shows in the stream's state.
    if (console.Out)
        return code;
    console.Err << tool << ": cannot write to standard output: " << std::strerror(errno) << "\n";
    // A run that failed with 1 keeps 1; only a successful one changes.
    return code == ExitOk ? ExitFileError : code;
}
