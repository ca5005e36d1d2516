/*
 * Looks up the current user's programs folder in the registry; a value of another type or too long
 * for the buffer also gives an empty string.
 */
#include "programs_folder.h"

#include <windows.h>

#include <cstring>

std::string ProgramsFolder()
{
    HKEY folders = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\microsoft\\windows\\currentversion\\explorer\\Shell Folders", 0,
                      KEY_READ, &folders) != ERROR_SUCCESS)
        return {};
    char folder[MAX_PATH + 1] = {};  // one more than asked for: stored data may lack its NUL
    DWORD type = 0;
    DWORD size = MAX_PATH;
    const LONG read = RegQueryValueExA(folders, "programs", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
    RegCloseKey(folders);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // size now holds the stored byte count; strnlen drops a stored NUL and otherwise stops at
    // size.
    return std::string(folder, strnlen(folder, size));
}
