#pragma once
// The spine of the run: start-up, the fixed sequence of modal pages, the abort
// clean-up and the end of the program.

#include <windows.h>

// Runs the whole installation; returns the exit code of a normal end (0).
int RunSetup(HINSTANCE instance);

// Runs one page by the page contract: false when its template cannot be found or
// loaded; otherwise the dialog's result is in SetupState.PageResult.
bool RunPage(const char* templateName, DLGPROC procedure);

// Removes the staging file and the main program file that this run created in
// DestDir, then tells the user the installation was stopped.
void AbortCleanUp();
