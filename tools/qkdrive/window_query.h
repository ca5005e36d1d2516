#pragma once
// Queries on the windows of another process, safe against a busy or hung target:
// every message sent to it has a timeout.

#include <windows.h>

#include <string>
#include <vector>

// Top-level windows of the process, in z-order; only the visible ones unless asked.
std::vector<HWND> ProcessWindows(DWORD processId, bool visibleOnly);

// The caption of a top-level window (kept by the window manager; sends nothing).
std::string CaptionOf(HWND window);

// The text of a control by WM_GETTEXT; false when the target did not answer in time.
bool ReadControlText(HWND control, std::string& text);

// WM_SETTEXT; false when the target did not answer in time or refused.
bool WriteControlText(HWND control, const std::string& text);

std::string ClassOf(HWND window);

// The window that has the keyboard focus in the thread of the given window, or null.
HWND FocusedWindowOf(HWND window);

// True when neither the window nor any of its children waits for a WM_PAINT.
bool IsPainted(HWND window);

// One line per window of the process: handle, caption, class, visibility, owner;
// with the controls of each visible one. For failure reports.
std::string DescribeProcessWindows(DWORD processId);

// TEXT in double quotes, with CR, LF, quotes and backslashes escaped as in scenarios.
std::string Quoted(const std::string& text);
