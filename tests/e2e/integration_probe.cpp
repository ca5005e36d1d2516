// The integration steps outside the page sequence, for the end-to-end tests:
//
//   integration_probe finish DESTDIR
//       WriteUninstallEntry and OfferLaunch as the driver calls them after the Group
//       page, inside GuardProcedure as in WinMain.
//   integration_probe lock-uninstall-key
//       makes the uninstall key unwritable for as long as the prefix's wineserver
//       runs: its access list then grants only reading, deleting and changing the
//       access list, so opening it with full access fails.
//   integration_probe shortcut DESTDIR GROUP
//       CreateProgramShortcut with DESTDIR as the current directory.
//   integration_probe wait-window CAPTION SECONDS
//       exit code 0 once a visible top-level window of any program has the caption,
//       1 when none has appeared in time.
//   integration_probe close-window CAPTION SECONDS
//       asks such a window to close and waits until it is gone (0), else 1.
//   integration_probe short-name PATH
//       prints the last part of the short (8.3) name that Windows gives the file.
//   integration_probe                  (no arguments, as the launch starts it)
//       the stand-in main program: writes launched.txt into its current directory,
//       holding its own path and the current directory, one a line.
#include "integration/shortcut.h"
#include "integration/uninstall_entry.h"
#include "runtime/fatal_report.h"
#include "setup/setup_state.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char UninstallKey[] = "Software\\microsoft\\windows\\currentversion\\uninstall";

void MakeUninstallKeyUnwritable()
{
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    alignas(DWORD) BYTE aclBytes[256];
    auto* acl = reinterpret_cast<ACL*>(aclBytes);
    InitializeAcl(acl, sizeof aclBytes, ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | DELETE | WRITE_DAC, everyone);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
    FreeSid(everyone);
    RegCloseKey(key);
}

HWND FindVisible(const char* caption)
{
    HWND window = FindWindowA(nullptr, caption);
    return window && IsWindowVisible(window) ? window : nullptr;
}

// Polls until found(caption) is what is wanted or the time is up.
template <typename Condition> int WaitFor(Condition condition, const char* seconds)
{
    const DWORD end = GetTickCount() + static_cast<DWORD>(std::atoi(seconds)) * 1000;
    while (!condition()) {
        if (static_cast<int>(GetTickCount() - end) >= 0)
            return 1;
        Sleep(50);
    }
    return 0;
}

int StandInMainProgram()
{
    char self[MAX_PATH] = {};
    char current[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    GetCurrentDirectoryA(sizeof current, current);
    FILE* out = std::fopen("launched.txt", "w");
    if (!out)
        return 1;
    std::fprintf(out, "%s\n%s\n", self, current);
    std::fclose(out);
    return 0;
}

int Run(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 1)
        return StandInMainProgram();
    if (command == "lock-uninstall-key" && argc == 2) {
        MakeUninstallKeyUnwritable();
        return 0;
    }
    if (command == "finish" && argc == 3) {
        SetupState.DestDir = argv[2];
        WriteUninstallEntry();
        OfferLaunch();
        return 0;
    }
    if (command == "shortcut" && argc == 4) {
        SetupState.DestDir = argv[2];
        SetupState.GroupName = argv[3];
        SetCurrentDirectoryA(argv[2]);
        CreateProgramShortcut();
        return 0;
    }
    if (command == "short-name" && argc == 3) {
        char alias[MAX_PATH] = {};
        if (GetShortPathNameA(argv[2], alias, sizeof alias) == 0)
            return 1;
        const std::string path(alias);
        std::printf("%s\n", path.substr(path.find_last_of('\\') + 1).c_str());
        return 0;
    }
    if (command == "wait-window" && argc == 4)
        return WaitFor([&] { return FindVisible(argv[2]) != nullptr; }, argv[3]);
    if (command == "close-window" && argc == 4) {
        if (HWND window = FindVisible(argv[2]))
            PostMessageA(window, WM_CLOSE, 0, 0);
        return WaitFor([&] { return FindWindowA(nullptr, argv[2]) == nullptr; }, argv[3]);
    }
    return 2;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return GuardProcedure([] { return Run(__argc, __argv); });
}
