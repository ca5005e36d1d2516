/*
 * Takes a run from start-up through a chain of modal pages to its end. Start-up fills SetupState
 * before the backdrop window exists, because the window takes its size from there. Each page
 * leaves its outcome in SetupState.PageResult, where 1 means go on. A stop sets
 * SetupState.Aborted, which keeps later pages from opening and leads to one shared clean-up.
 */
#include "driver.h"

#include "backdrop.h"
#include "input_pages.h"
#include "integration/shortcut.h"
#include "integration/uninstall_entry.h"
#include "package/expansion_page.h"
#include "package/gathering_page.h"
#include "package/work_page.h"
#include "product_settings.h"
#include "setup_state.h"

#include <string>

static std::string ModuleDirectory(HINSTANCE instance)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(instance, path, sizeof path);
    std::string full(path);
    // Keeps the trailing backslash: "D:\\SETUP.EXE" gives "D:\\". Without a backslash, npos + 1
    // wraps to 0 and the result is empty.
    return full.substr(0, full.find_last_of('\\') + 1);
}

void FillSetupState(HINSTANCE instance)
{
    // Must come before the reset below, which overwrites the only pointers to the old blocks.
    ReleaseStreamBlocks();
    SetupState = {};
    SetupState.Instance = instance;
    SetupState.GroupName = ProductSettings.DefaultGroupName;
    SetupState.VolumeFile = ProductSettings.FirstVolumeFile;
    SetupState.SourceDir = ModuleDirectory(instance);
    SetupState.ReadBuffer = new std::uint8_t[StreamBlockAllocation];
    SetupState.WriteBuffer = new std::uint8_t[StreamBlockAllocation];
    SetupState.ByteSource = StagingFileReader;
    SetupState.ByteSink = MainFileWriter;
    SetupState.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    SetupState.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    GetWindowsDirectoryA(SetupState.WindowsDir, sizeof SetupState.WindowsDir);
}

void ReleaseStreamBlocks()
{
    delete[] SetupState.ReadBuffer;
    delete[] SetupState.WriteBuffer;
    // Null pointers make a second release harmless, since delete[] ignores null.
    SetupState.ReadBuffer = nullptr;
    SetupState.WriteBuffer = nullptr;
}

// The backdrop covers the screen from the start; it first paints in the first page's
// modal loop.
static void StartUp(HINSTANCE instance)
{
    FillSetupState(instance);
    WNDCLASSA backdropClass = {};
    backdropClass.style = CS_PARENTDC;
    backdropClass.lpfnWndProc = BackdropWndProc;
    backdropClass.lpszClassName = "QKSetUp";
    backdropClass.hInstance = instance;
    RegisterClassA(&backdropClass);
    SetupState.BackdropWnd =
        CreateWindowExA(0, "QKSetUp", "Installation", WS_POPUP | WS_VISIBLE, 0, 0, SetupState.ScreenWidth,
                        SetupState.ScreenHeight, nullptr, nullptr, instance, nullptr);
    SetupState.LogoBitmap = LoadBitmapA(instance, "logo");
}

bool RunPage(const char* templateName, DLGPROC procedure)
{
    HRSRC found = FindResourceA(SetupState.Instance, templateName, reinterpret_cast<LPCSTR>(RT_DIALOG));
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(SetupState.Instance, found);
    if (!loaded)
        return false;
    // A dialog that cannot be created gives 0 or -1, so callers that compare with 1 take it as not
    // accepted.
    SetupState.PageResult = static_cast<std::int32_t>(
        DialogBoxParamA(SetupState.Instance, templateName, SetupState.BackdropWnd, procedure, 0));
    FreeResource(loaded);
    return true;
}

// Runs a page whose missing template, like a result other than 1, stops the run.
static void RunRequiredPage(const char* templateName, DLGPROC procedure)
{
    if (!RunPage(templateName, procedure) || SetupState.PageResult != 1)
        SetupState.Aborted = true;
}

static void Integrate()
{
    // Cancelling the Group page only skips the shortcut; the uninstall entry and the launch offer
    // still follow.
    if (SetupState.PageResult == 1)
        CreateProgramShortcut();
    WriteUninstallEntry();
    OfferLaunch();
}

static void RunPageSequence()
{
    // Without a Main template the run ends here, with neither clean-up nor message.
    if (!RunPage("Main", MainPageProc))
        return;
    if (SetupState.PageResult != 1)
        SetupState.Aborted = true;

    // The licence page is optional: a missing template makes RunPage false and the run goes on,
    // while a result other than 1 stops it.
    if (!SetupState.Aborted && RunPage("License", LicensePageProc) && SetupState.PageResult != 1)
        SetupState.Aborted = true;
    if (!SetupState.Aborted)
        RunRequiredPage("IProgress", IProgressPageProc);
    if (!SetupState.Aborted)
        RunRequiredPage("Progress", ProgressPageProc);
    if (!SetupState.Aborted) {
        if (RunPage("Group", GroupPageProc))
            Integrate();
        else
            SetupState.Aborted = true;
    }
    // Tested once, after all the pages, so that every stop above reaches the same clean-up.
    if (SetupState.Aborted)
        AbortCleanUp();
}

void AbortCleanUp()
{
    RemoveCreatedFiles();
    MessageBoxA(SetupState.BackdropWnd, ProductSettings.AbortedText, ProductSettings.AppName, MB_OK);
}

int RunSetup(HINSTANCE instance)
{
    StartUp(instance);
    RunPageSequence();
    ReleaseStreamBlocks();
    return 0;
}
