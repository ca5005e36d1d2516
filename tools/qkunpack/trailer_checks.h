#pragma once
// The consistency of a trailer beyond what the setup program itself relies on.

#include "medium.h"

// Faults: everything FindPackageFaults names, an empty main program, names Windows
// cannot create or that collide (letter case ignored, the main program included).
// Warnings: members that do not form one contiguous run from the main program's end
// to the expanded size (the setup program still places them).
void CheckTrailer(const FileTable& table, std::int32_t expandedSize, Findings& findings);

// Why Windows would not create a file of this plain name, or empty when it would.
std::string WindowsNameProblem(const std::string& name);
