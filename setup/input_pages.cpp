#include "input_pages.h"

#include "destination_pattern.h"
#include "join_path.h"
#include "package/placement_journal.h"
#include "package/product_names.h"
#include "product_settings.h"
#include "runtime/fatal_report.h"
#include "setup_state.h"

constexpr int DestinationField = 104;  // Main page
constexpr int GroupField = 102;        // Group page
constexpr DWORD AgreementBoxStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY;

void CentreOnScreen(HWND window)
{
    RECT bounds;
    GetWindowRect(window, &bounds);
    const int x = SetupState.ScreenWidth / 2 - (bounds.right - bounds.left) / 2;
    const int y = SetupState.ScreenHeight / 2 - (bounds.bottom - bounds.top) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

bool ConfirmExit()
{
    const std::string caption = std::string("Exit ") + ProductSettings.AppName;
    return MessageBoxA(nullptr, ProductSettings.ConfirmExitText, caption.c_str(), MB_YESNO) == IDYES;
}

// DestDir becomes the full path of the directory entered, so that "C:" or "C:QKREL"
// (relative to drive C's current directory) name a real folder for the rest of the run
// and in the uninstall entry. Whether this call created the folder is kept for the
// clean-up.
bool EnterDestination(const std::string& path)
{
    const bool created = CreateDirectoryA(path.c_str(), nullptr) != 0;  // fails harmlessly when it exists
    if (!SetCurrentDirectoryA(path.c_str())) {
        if (created)
            RemoveDirectoryA(path.c_str());
        return false;
    }
    char full[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryA(sizeof full, full);
    SetupState.DestDir = length > 0 && length < sizeof full ? std::string(full) : path;
    SetupState.CreatedDestination = created;
    RecoverInterruptedPlacement(JoinPath(SetupState.DestDir, JournalFileName));
    return true;
}

// The text of an edit field through a 255-character buffer: at most 254 characters.
static std::string ReadField(HWND page, int id)
{
    char text[255] = {};
    SendDlgItemMessageA(page, id, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

static void Focus(HWND page, int id)
{
    SetFocus(GetDlgItem(page, id));
}

static void CancelWhenConfirmed(HWND page)
{
    if (ConfirmExit())
        EndDialog(page, 0);
}

// What each page does when it opens and on its two commands.
struct PageActions {
    void (*Open)(HWND page);
    void (*Accept)(HWND page);  // command 1
    void (*Cancel)(HWND page);  // command 2
};

// The message handling all three pages share: commands by the low word of wParam
// (WM_SYSCOMMAND alike), the page ended with 0 when its window is destroyed, and
// FALSE for every message.
static INT_PTR HandlePageMessage(const PageActions& actions, HWND page, UINT message, WPARAM wParam)
{
    return GuardProcedure([&]() -> INT_PTR {
        switch (message) {
        case WM_INITDIALOG: actions.Open(page); break;
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            if (LOWORD(wParam) == IDOK)
                actions.Accept(page);
            else if (LOWORD(wParam) == IDCANCEL)
                actions.Cancel(page);
            break;
        case WM_DESTROY: EndDialog(page, 0); break;
        }
        return FALSE;
    });
}

static void OpenMainPage(HWND page)
{
    SetupState.DestDir = SetupState.SourceDir;
    SetWindowTextA(page, "Destination Directory");
    SetDlgItemTextA(page, DestinationField, ProductSettings.DefaultDestination);
    CentreOnScreen(page);
    Focus(page, DestinationField);
}

// The typed text is kept in DestDir even when it is rejected; a text of the wrong
// form beeps, one that cannot be entered keeps the page open without a sound.
static void AcceptDestination(HWND page)
{
    const std::string text = ReadField(page, DestinationField);
    SetupState.DestDir = text;
    if (!IsDestinationPattern(text)) {
        MessageBeep(0);
        return;
    }
    if (EnterDestination(text))
        EndDialog(page, 1);
}

static void OpenLicensePage(HWND page)
{
    RECT client;
    GetClientRect(page, &client);
    CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", ProductSettings.AgreementText, AgreementBoxStyle, 10, 10,
                    client.right - 20, client.bottom - 90, page, nullptr, SetupState.Instance, nullptr);
    CentreOnScreen(page);
    Focus(page, IDOK);
}

static void AcceptAgreement(HWND page)
{
    EndDialog(page, 1);
}

static void OpenGroupPage(HWND page)
{
    SetWindowTextA(page, "Program Group");
    CentreOnScreen(page);
    SetDlgItemTextA(page, GroupField, SetupState.GroupName.c_str());
    Focus(page, IDOK);
}

static void AcceptGroupName(HWND page)
{
    SetupState.GroupName = ReadField(page, GroupField);
    EndDialog(page, 1);
}

static void CancelGroupPage(HWND page)
{
    EndDialog(page, 0);
}

INT_PTR CALLBACK MainPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    static const PageActions actions{OpenMainPage, AcceptDestination, CancelWhenConfirmed};
    return HandlePageMessage(actions, page, message, wParam);
}

INT_PTR CALLBACK LicensePageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    static const PageActions actions{OpenLicensePage, AcceptAgreement, CancelWhenConfirmed};
    return HandlePageMessage(actions, page, message, wParam);
}

INT_PTR CALLBACK GroupPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    static const PageActions actions{OpenGroupPage, AcceptGroupName, CancelGroupPage};
    return HandlePageMessage(actions, page, message, wParam);
}
