/*
 * Lets the uninstaller delete its own file by way of a temporary copy of itself. RemoveAfterExit
 * runs in the original: it makes the copy, starts it with an inherited process handle and returns,
 * after which the original must end soon. FinishRemoval runs in the copy: it waits on that handle,
 * compares the two files, and then deletes the original and its folder. The two agree on the
 * command line's layout, so a change to one needs the same change in the other.
 */
#include "self_removal.h"

#include "runtime/file_layer.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

static std::string ModulePath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

static std::string TemporaryCopyPath()
{
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    // GetTempPathA ends its result with a backslash, so the name follows directly. The process id
    // keeps runs at the same time apart.
    return std::string(folder) + "QkUn" + std::to_string(GetCurrentProcessId()) + ".exe";
}

bool RemoveAfterExit(const std::string& uninstallerPath)
{
    const std::string copy = TemporaryCopyPath();
    if (!CopyFileA(uninstallerPath.c_str(), copy.c_str(), FALSE))
        return false;
    // TRUE makes the handle inheritable, so that the copy keeps its own file open until it ends.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    // A file opened for deletion on close can be opened again only by those who share deletion.
    HANDLE doomed = CreateFileA(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited,
                                OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (doomed == INVALID_HANDLE_VALUE) {
        // No handle with deletion on close exists yet, so the copy must be deleted by name.
        DeleteFileA(copy.c_str());
        return false;
    }
    // A real handle is needed, since the pseudo-handle of GetCurrentProcess would mean the copy
    // itself over there. An inherited handle keeps its value, so its number can travel on the
    // command line.
    HANDLE self = OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId());
    std::string command = "\"" + copy + "\" " + FinishSwitch + " " +
                          std::to_string(reinterpret_cast<std::uintptr_t>(self)) + " \"" + uninstallerPath + "\"";
    // The copy starts in the temporary folder: a process's current folder cannot be removed, and
    // the uninstaller's folder is to go.
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    const bool ok =
        CreateProcessA(copy.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &started);
    if (ok) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    CloseHandle(doomed);  // the copy holds the last handle now; without it the file goes at once
    if (self)
        CloseHandle(self);
    return ok;
}

// The whole content of a file, or nothing when it cannot be read. Every kind of
// sharing is allowed: the copy's own file is held open for deletion on close.
static std::vector<char> FileBytes(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::vector<char> bytes(GetFileSize(file, nullptr));
    DWORD read = 0;
    // A short read counts as failure, so a partly read file is never compared.
    if (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
        bytes.clear();
    CloseHandle(file);
    return bytes;
}

// Deletes path, waiting a little for a file that is still held by the ending process.
static void DeleteWhenFree(const std::string& path)
{
    // Up to 50 attempts, 100 ms apart, about 5 seconds in all. A file that no longer exists ends
    // the wait too.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (DeleteFileA(path.c_str()) || !File::Exists(path))
            return;
        Sleep(100);
    }
}

void FinishRemoval(const std::string& arguments)
{
    char* rest = nullptr;
    // strtoul skips the leading space and leaves rest after the digits: from 212
    // "C:\Quill\UnInstal.Exe" it takes 212, and the path is what lies between the first and last
    // quote.
    const auto handle = std::strtoul(arguments.c_str(), &rest, 10);
    std::string path(rest);
    const std::size_t open = path.find('"');
    const std::size_t close = path.rfind('"');
    if (open == std::string::npos || close <= open)
        return;
    path = path.substr(open + 1, close - open - 1);

    HANDLE uninstaller = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
    // If the uninstaller has not ended within 60 seconds, its file stays.
    if (WaitForSingleObject(uninstaller, 60000) != WAIT_OBJECT_0)
        return;
    CloseHandle(uninstaller);
    const std::vector<char> original = FileBytes(path);
    // The test for empty must come first: two files that cannot be read would both give nothing
    // and so compare as equal.
    if (original.empty() || original != FileBytes(ModulePath()))
        return;
    DeleteWhenFree(path);
    // RemoveDirectoryA removes only an empty folder, so libraries or changed files that were kept
    // also keep the folder.
    RemoveDirectoryA(path.substr(0, path.find_last_of('\\')).c_str());
}
