#include "shortcut.h"

#include "programs_folder.h"
#include "setup/join_path.h"
#include "setup/product_settings.h"
#include "setup/setup_state.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>

// Saves the link under path. The path is converted into 255 UTF-16 units; a longer
// one does not fit and leaves the name empty, so that nothing is saved.
static void SaveLink(IShellLinkA* link, const std::string& path)
{
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
        return;
    WCHAR name[255] = {};
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, name, 255) == 0)
        name[0] = L'\0';
    file->Save(name, FALSE);
    file->Release();
}

void CreateProgramShortcut()
{
    const std::string programs = ProgramsFolder();
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return;
    const std::string& destination = SetupState.DestDir;
    link->SetPath(JoinPath(destination, ProductSettings.MainProgramFile).c_str());
    link->SetWorkingDirectory(destination.c_str());
    link->SetShowCmd(SW_SHOWNORMAL);
    SaveLink(link, JoinPath(programs, SetupState.GroupName + ".LNK"));
    link->Release();
}
