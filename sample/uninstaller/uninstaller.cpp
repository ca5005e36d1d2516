// UnInstal.Exe: removes the installation of Quillmark it was installed with. The
// installation's destination is the folder this program lives in.
#include "installed_items.h"
#include "self_removal.h"

#include "runtime/dll_search.h"
#include "runtime/fatal_report.h"
#include "runtime/file_layer.h"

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

static bool AskToRemove(const std::string& destination)
{
    const std::string question = std::string("Do you want to remove ") + ProductName + " from " + destination +
                                 "?\r\n\r\nYour own .LIB and .DTP files are kept.";
    return MessageBoxA(nullptr, question.c_str(), Caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Deletes the files; gives back those that are still there.
static std::vector<std::string> RemoveFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> left;
    for (const std::string& path : paths)
        if (!DeleteFileA(path.c_str()) && File::Exists(path))
            left.push_back(path);
    return left;
}

static std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\r\n" + line;
    return text;
}

static int Uninstall()
{
    const std::string self = OwnPath();
    const std::string destination = self.substr(0, self.find_last_of('\\'));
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
    if (NothingToRemove(items)) {
        Tell(std::string("There is nothing to remove: ") + ProductName + " is not installed in " + destination + ".",
             MB_ICONINFORMATION);
        return 0;
    }
    if (!AskToRemove(destination))
        return 0;

    std::vector<std::string> left = RemoveFiles(items.Shortcuts);
    for (const std::string& path : RemoveFiles(items.Files))
        left.push_back(path);
    if (!left.empty()) {
        Tell("These files could not be removed:" + Lines(left) + "\r\n\r\nClose " + ProductName +
                 " and run the uninstaller again.",
             MB_ICONWARNING);
        return 1;
    }
    if (items.UninstallEntry && !RemoveUninstallEntry()) {
        Tell(std::string("The entry of ") + ProductName + " in the list of installed programs could not be removed.",
             MB_ICONWARNING);
        return 1;
    }

    std::string done = std::string(ProductName) + " has been removed.";
    if (!items.KeptFiles.empty())
        done += "\r\n\r\nYour own files were kept:" + Lines(items.KeptFiles);
    Tell(done, MB_ICONINFORMATION);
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
