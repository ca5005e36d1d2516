#include "dll_search.h"

#include <windows.h>

// Looked up rather than imported, so that the program still starts on a Windows 7
// without the update that brought it.
static void SetDefaultDllDirectoriesIfPresent(DWORD directories)
{
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (found == nullptr)
        return;
    // Through the generic function type, which GCC accepts as a cast between any two.
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
    setDefaultDllDirectories(directories);
}

void LimitDllSearchToSystem()
{
    SetDefaultDllDirectoriesIfPresent(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}
