/*
 * Blocks on a message box, then ends the process.
 */
#include "fatal_report.h"

#include <windows.h>

void ReportFatalError(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    ExitProcess(1);
}
