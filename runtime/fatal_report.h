#pragma once
// The report of an unhandled error: one task-modal stop box without owner, caption
// "Application Error", whose text names the failure; then the process ends with
// exit code 1, without any clean-up.
//
// C++ exceptions must not unwind through Win32 frames, so every window procedure,
// dialog procedure and entry point wraps its body in GuardProcedure, which turns an
// escaping exception into this report at the boundary.

#include <exception>
#include <string>

[[noreturn]] void ReportFatalError(const std::string& text);

template <typename Body> auto GuardProcedure(Body&& body) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        ReportFatalError("Out of memory");
    } catch (const std::exception& error) {
        ReportFatalError(error.what());
    } catch (...) {
        ReportFatalError("Unknown error");
    }
}
