#include "work_page.h"

#include "placement.h"
#include "placement_journal.h"
#include "runtime/fatal_report.h"
#include "runtime/file_layer.h"
#include "setup/input_pages.h"
#include "setup/join_path.h"
#include "setup/product_settings.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"

static void OpenWorkPage(HWND page)
{
    SetWindowTextA(page, "Please Stand By...");
    ProgressMeter::SetUp(page);
    SetFocus(GetDlgItem(page, IDCANCEL));
    PostMessageA(page, StartWorkMessage, 0, 0);
}

// A posted message is taken before WM_PAINT, so the page, and the backdrop where the
// last page stood, would stay unpainted until the job first drains the queue; a job
// that ends within DrainInterval never does. The queue is drained once before the job.
static void PaintThenWork(HWND page, WorkProc work)
{
    DrainMessageQueue();
    work(page);
}

INT_PTR HandleWorkPageMessage(HWND page, UINT message, WPARAM wParam, WorkProc work)
{
    return GuardProcedure([&]() -> INT_PTR {
        switch (message) {
        case WM_INITDIALOG: OpenWorkPage(page); return FALSE;
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            if (LOWORD(wParam) == IDCANCEL && ConfirmExit())
                Proceed = 0;
            return FALSE;
        case WM_DESTROY: Proceed = 0; return FALSE;
        case StartWorkMessage: PaintThenWork(page, work); return TRUE;
        default: return FALSE;
        }
    });
}

void DrainMessageQueue()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void DrainWhenDue(DWORD& lastDrain)
{
    if (GetTickCount() - lastDrain < DrainInterval)
        return;
    DrainMessageQueue();
    lastDrain = GetTickCount();
}

static void DeleteIfCreated(const char* name, bool& created)
{
    const std::string path = JoinPath(SetupState.DestDir, name);
    if (created && File::Exists(path))
        File::Delete(path);
    created = false;
}

// The current directory is the destination, and a folder in use cannot be removed, so
// the run moves out of it first; RemoveDirectoryA leaves a folder that is not empty.
static void RemoveDestinationIfCreated()
{
    if (!SetupState.CreatedDestination)
        return;
    SetCurrentDirectoryA(SetupState.SourceDir.c_str());
    RemoveDirectoryA(SetupState.DestDir.c_str());
    SetupState.CreatedDestination = false;
}

static void UndoThisPlacement()
{
    if (SetupState.Placement.Path.empty())
        return;
    try {
        SettlePlacement(SetupState.Placement);
    } catch (const std::exception& error) {
        const std::string text = std::string("The files of the stopped installation could not all be restored: ") +
                                 error.what() + "\r\n\r\nRun Setup again to restore them.";
        MessageBoxA(SetupState.BackdropWnd, text.c_str(), ProductSettings.AppName, MB_OK | MB_ICONSTOP);
    }
    SetupState.Placement = {};
}

bool IsKeptMember(const FileEntry& entry)
{
    return PlacementOf(entry.Name) == Placement::KeptIfPresent &&
           File::Exists(JoinPath(SetupState.DestDir, entry.Name));
}

void RemoveCreatedFiles()
{
    DeleteIfCreated(ProductSettings.StagingFile, SetupState.CreatedStaging);
    UndoThisPlacement();
    RemoveDestinationIfCreated();
}
