#pragma once
// A running program cannot delete its own file. The uninstaller starts a copy of
// itself from the temporary folder, opened with FILE_FLAG_DELETE_ON_CLOSE and
// inherited by the copy, and ends; the copy waits for it to end, deletes it and its
// folder if that is then empty, and ends in turn, whereupon the system deletes the
// copy with the last handle to it.

#include <string>

// The command-line switch that makes the uninstaller the finishing copy.
constexpr char FinishSwitch[] = "/finish";

// Starts the finishing copy for the uninstaller at path; false if it cannot be started.
bool RemoveAfterExit(const std::string& uninstallerPath);

// The finishing copy's work, given the rest of its command line: the handle of the
// uninstaller's process and the uninstaller's path. The file is deleted only if it
// is identical to the copy, so a hand-made command line cannot delete anything else.
void FinishRemoval(const std::string& arguments);
