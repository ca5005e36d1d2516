#pragma once
// The gathering page: reads the trailer and joins the volumes into the staging file.

#include <windows.h>

#include <cstdint>

constexpr std::int32_t PackedSize = 1330000;  // the expected total size of the volumes

// Reads the package trailer of the running setup executable into SetupState: opens the
// executable for reading only (others may read it), reads its trailer, closes it, and
// refuses a table with any fault of FindPackageFaults (PackageError) before anything
// is written. Fills SetupState.FileTable and ExpandedSize. File failures raise
// File::InOutError.
void ReadFileTable();

// Ends with 1 when every volume is in the staging file, 0 when the user cancelled.
// A failed file operation removes the staging file and goes to the fatal report.
INT_PTR CALLBACK IProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
