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
    FileHandle executable =
        OpenFile(RunningExecutable(), FileDisposition::OpenExisting, FileAccess::ReadOnly, FileShare::Read);
    ReadTrailer(executable, SetupState.ExpandedSize, SetupState.FileTable);
    CloseFile(executable);
    CheckPackage(SetupState.FileTable, SetupState.ExpandedSize);
}
