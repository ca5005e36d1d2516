#pragma once
// Reads the package trailer of the running setup executable into SetupState.

// Opens the executable for reading only (others may read it), reads its trailer,
// closes it, and refuses a table with any fault of FindPackageFaults (PackageError)
// before anything is written. Fills SetupState.FileTable and ExpandedSize. File
// failures raise File::InOutError.
void ReadFileTable();
