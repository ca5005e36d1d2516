/*
 * Finds the running program's own path and has its trailer read into the shared SetupState.
 */
#include "read_file_table.h"

#include "setup/setup_state.h"

static std::string RunningExecutable()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

void ReadFileTable()
{
    ReadPackageTrailer(RunningExecutable(), SetupState.ExpandedSize, SetupState.FileTable);
}
