#pragma once
// The spine of the run: start-up, the fixed sequence of modal pages, the abort
// clean-up and the end of the program.

#include <windows.h>

// Runs the whole installation; returns the exit code of a normal end (0).
int RunSetup(HINSTANCE instance);

// Puts SetupState at the start of a run of instance, as the start-up does before the
// backdrop exists: every field at its first value, SourceDir, the two stream blocks,
// the byte source and sink, the screen's size and WindowsDir. The blocks of an earlier
// fill are released first, so the tests start each case with it.
void FillSetupState(HINSTANCE instance);

// Releases the two stream blocks of SetupState.
void ReleaseStreamBlocks();

// Runs one page by the page contract: false when its template cannot be found or
// loaded; otherwise the dialog's result is in SetupState.PageResult.
bool RunPage(const char* templateName, DLGPROC procedure);

// Removes the staging file and the main program file that this run created in
// DestDir, then tells the user the installation was stopped.
void AbortCleanUp();
