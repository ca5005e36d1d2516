#pragma once
// What the two work pages (gathering and expansion) share: their dialog procedure's
// message handling, the queue draining that keeps them responsive, and the removal
// of the files a failed run leaves half-written.

#include "package/package_format.h"

#include <windows.h>

// One work page's job, run in the handler of StartWorkMessage. It ends the dialog.
using WorkProc = void (*)(HWND page);

// The messages of a work page: WM_INITDIALOG sets the caption "Please Stand By...",
// sets up the meter, focuses Cancel and posts StartWorkMessage; Cancel (WM_COMMAND or
// WM_SYSCOMMAND with the low word 2) clears Proceed when ConfirmExit answers yes;
// WM_DESTROY clears Proceed; StartWorkMessage drains the queue once, which paints the
// page, then runs work and gives TRUE. Exceptions go to the fatal report.
INT_PTR HandleWorkPageMessage(HWND page, UINT message, WPARAM wParam, WorkProc work);

// Dispatches every queued message of the thread (no dialog keyboard handling);
// WM_QUIT is taken from the queue and dropped.
void DrainMessageQueue();

// Draining costs a PeekMessageA call (~40 us under Wine), more than a block of work;
// the work pages look at the clock once per 2048-byte block and drain once this many
// milliseconds have passed since the last drain, so that a click is answered within
// about 15 ms.
constexpr DWORD DrainInterval = 15;

// Drains the queue when DrainInterval has passed since lastDrain (the GetTickCount of
// the page's last drain, or of its start), and then sets lastDrain.
void DrainWhenDue(DWORD& lastDrain);

// True for a .LIB or .DTP member whose file is in DestDir already: it stays as it is.
bool IsKeptMember(const FileEntry& entry);

// What a failed work page or an aborted run must not leave behind: the staging file
// when this run created it, this run's placement undone (every file it wrote removed,
// every file it replaced restored), then DestDir itself when this run created it and
// it is empty. A placement that cannot be undone is reported in a box and its journal
// stays, so that the next run of Setup, or the uninstaller, undoes it.
void RemoveCreatedFiles();
