#pragma once
// Where the Start-menu shortcuts of the current user live.

#include <string>

// The value "programs" under HKEY_CURRENT_USER\...\explorer\Shell Folders, as stored
// (environment references are not expanded); empty when the key or value is missing.
std::string ProgramsFolder();
