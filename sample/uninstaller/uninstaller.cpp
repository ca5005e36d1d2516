// UnInstal.Exe: removes the installation of Quillmark it was installed with. The
// installation's destination is the folder this program lives in. It removes a file
// only while the file holds the bytes Setup placed there, and reports success only
// once every file it removes is gone; until then its uninstall entry and the
// uninstaller itself stay, so that it can be run again.
#include "installed_items.h"
#include "self_removal.h"

#include "package/placement_journal.h"
#include "package/product_names.h"
#include "runtime/dll_search.h"
#include "runtime/fatal_report.h"
#include "runtime/file_layer.h"
#include "setup/join_path.h"

#include <windows.h>

#include <string>
#include <vector>

static const char Caption[] = "Uninstall Quillmark";

static void Tell(const std::string& text, UINT icon)
{
    MessageBoxA(nullptr, text.c_str(), Caption, MB_OK | icon);
}

static std::string OwnPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    char longPath[MAX_PATH] = {};
    const DWORD length = GetLongPathNameA(path, longPath, sizeof longPath);
    return length > 0 && length < sizeof longPath ? longPath : path;
}

static std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\r\n" + line;
    return text;
}

static bool AskToRemove(const std::string& destination)
{
    const std::string question = std::string("Do you want to remove ") + ProductName + " from " + destination +
                                 "?\r\n\r\nIts libraries and templates (the .LIB and .DTP files) are kept.";
    return MessageBoxA(nullptr, question.c_str(), Caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Why a file cannot be removed, by the error number of the file layer or of Win32
// (the two agree on the numbers named here).
static std::string RemovalProblem(int code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED: return "access is denied: the file is read-only, or this account may not change it";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "a program is using it";
    default: return File::ErrorText(code);
    }
}

// The box that names a file that cannot be removed and why; true for Retry.
static bool AskToRetry(const std::string& path, int code)
{
    const std::string text = std::string("A file of ") + ProductName + " cannot be removed:\r\n" + path + "\r\n(" +
                             RemovalProblem(code) +
                             ")\r\n\r\nClose the program that uses it, or make it writable, and choose Retry. "
                             "Cancel stops here: the entry in the list of installed programs and the "
                             "uninstaller stay, so that you can finish the removal later.";
    return MessageBoxA(nullptr, text.c_str(), Caption, MB_RETRYCANCEL | MB_ICONWARNING | MB_DEFBUTTON1) == IDRETRY;
}

// Why the file is still there after an attempt to delete it, or 0 once it is gone.
// Wine's DeleteFileA succeeds even where the file system then refuses to remove the
// file (an immutable file); Windows takes a file that another program holds open
// for deletion as gone, and removes it when that program closes it.
static int DeleteProblem(const std::string& path)
{
    const bool deleted = DeleteFileA(path.c_str()) != 0;
    const DWORD error = deleted ? ERROR_ACCESS_DENIED : GetLastError();
    return File::Exists(path) ? static_cast<int>(error) : 0;
}

// Deletes the file, asking Retry or Cancel while it cannot be; false on Cancel.
static bool DeleteAsking(const std::string& path)
{
    for (int problem; (problem = DeleteProblem(path)) != 0;)
        if (!AskToRetry(path, problem))
            return false;
    return true;
}

enum class Removal { Removed, Changed, Unchecked, Cancelled };

// Removes the file while it holds the bytes Setup placed; one that does not, or
// whose bytes the table cannot tell, stays.
static Removal RemovePlaced(const PlacedFile& file)
{
    if (!file.CrcKnown)
        return Removal::Unchecked;
    for (;;) {
        try {
            if (!File::Exists(file.Path))
                return Removal::Removed;
            if (!HoldsBytesOf(file.Path, file.Size, file.Crc))
                return Removal::Changed;
            return DeleteAsking(file.Path) ? Removal::Removed : Removal::Cancelled;
        } catch (const File::InOutError& error) {
            if (!AskToRetry(file.Path, error.Code()))
                return Removal::Cancelled;
        }
    }
}

// What the removal kept, by kind.
struct KeptFiles {
    std::vector<std::string> Changed;
    std::vector<std::string> Unchecked;
};

// Removes the shortcuts and the files, the main program last; false when the user
// cancelled at a file that could not be removed.
static bool RemoveItems(const InstalledItems& items, KeptFiles& kept)
{
    for (const std::string& shortcut : items.Shortcuts)
        if (!DeleteAsking(shortcut))
            return false;
    for (const PlacedFile& file : items.Files) {
        switch (RemovePlaced(file)) {
        case Removal::Removed: break;
        case Removal::Changed: kept.Changed.push_back(file.Path); break;
        case Removal::Unchecked: kept.Unchecked.push_back(file.Path); break;
        case Removal::Cancelled: return false;
        }
    }
    return true;
}

static std::string RemovedText(const InstalledItems& items, const KeptFiles& kept)
{
    std::string text = std::string(ProductName) + " has been removed.";
    if (!items.Libraries.empty())
        text += "\r\n\r\nIts libraries and templates were kept:" + Lines(items.Libraries);
    if (!kept.Changed.empty())
        text += "\r\n\r\nThese files were kept, since they were changed after the installation:" + Lines(kept.Changed);
    if (!kept.Unchecked.empty())
        text += "\r\n\r\nThese files were kept, since the uninstaller has no checksum to tell whether they were "
                "changed after the installation:" +
                Lines(kept.Unchecked);
    return text;
}

static int Uninstall()
{
    const std::string self = OwnPath();
    const std::string destination = self.substr(0, self.find_last_of('\\'));
    // A Setup run killed while it placed the files left its journal here: the
    // installation is finished or undone from it first, so that one is found below.
    try {
        RecoverInterruptedPlacement(JoinPath(destination, JournalFileName));
    } catch (const Exception& error) {
        Tell("An interrupted installation in " + destination + " cannot be finished or undone:\r\n" + error.what() +
                 "\r\n\r\nNothing was removed.",
             MB_ICONSTOP);
        return 1;
    }

    if (!CarriesPackageTrailer(self)) {
        Tell("This uninstaller carries no list of the installed files: the installation medium was made by a "
             "tool that does not add one. It cannot tell which files to remove.\r\n\r\nNothing was removed.",
             MB_ICONSTOP);
        return 1;
    }
    FileTable table;
    try {
        table = ReadOwnTable(self);
    } catch (const Exception& error) {
        Tell("The list of installed files cannot be read from " + self + ":\r\n" + error.what() +
                 "\r\n\r\nNothing was removed.",
             MB_ICONSTOP);
        return 1;
    }

    const InstalledItems items = FindInstalledItems(self, table);
    if (!InstalledHere(items)) {
        Tell(std::string(ProductName) + " is not installed in " + destination +
                 ": the list of installed programs does not name this uninstaller, and there is no " + MainProgramName +
                 " there that Setup installed.\r\n\r\nNothing was removed.",
             MB_ICONINFORMATION);
        return 1;
    }
    if (!AskToRemove(destination))
        return 0;

    KeptFiles kept;
    if (!RemoveItems(items, kept)) {
        Tell(std::string(ProductName) +
                 " has not been removed completely: some of its files are still there.\r\n\r\nIts entry in the "
                 "list of installed programs and the uninstaller stay; run the uninstaller again to finish.",
             MB_ICONWARNING);
        return 1;
    }
    if (items.UninstallEntry && !RemoveUninstallEntry()) {
        Tell(std::string("The entry of ") + ProductName + " in the list of installed programs could not be removed.",
             MB_ICONWARNING);
        return 1;
    }
    Tell(RemovedText(items, kept), MB_ICONINFORMATION);
    if (items.UninstallerIsMember)
        RemoveAfterExit(self);
    return 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    LimitDllSearchToSystem();
    return GuardProcedure([commandLine] {
        const std::string arguments(commandLine);
        const std::string finish(FinishSwitch);
        if (arguments.compare(0, finish.size(), finish) == 0) {
            FinishRemoval(arguments.substr(finish.size()));
            return 0;
        }
        CoInitialize(nullptr);
        return Uninstall();
    });
}
