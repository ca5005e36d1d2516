// A small program for the tests of the UI driver, with two modes:
//
//   driver_probe fatal PATH   shows the red popup (below), then opens the missing
//                             file PATH inside GuardProcedure, so the fatal report
//                             ("Application Error") ends the run
//   driver_probe dialog       a red 64x48 popup of class "QKProbe" at 0, 0 owns the
//                             dialog "Probe" (edit 100 holding "start", OK, Cancel,
//                             a disabled button 3); OK asks "Probe Answer" (Yes/No,
//                             owned by the dialog) with the edit's text; the exit
//                             code is the answer (6 Yes, 7 No), or 2 for Cancel
#include "runtime/fatal_report.h"
#include "runtime/file_layer.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

INT_PTR CALLBACK ProbeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    return GuardProcedure([&]() -> INT_PTR {
        if (message == WM_INITDIALOG) {
            SetDlgItemTextA(dialog, 100, "start");
            return TRUE;
        }
        if (message != WM_COMMAND)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            char text[256] = {};
            GetDlgItemTextA(dialog, 100, text, sizeof text);
            EndDialog(dialog, MessageBoxA(dialog, text, "Probe Answer", MB_YESNO | MB_ICONQUESTION));
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return FALSE;
    });
}

LRESULT CALLBACK OwnerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardProcedure([&] { return DefWindowProcA(window, message, wParam, lParam); });
}

HWND CreateProbeOwner(HINSTANCE instance)
{
    WNDCLASSA ownerClass = {};
    ownerClass.lpfnWndProc = OwnerWndProc;
    ownerClass.hInstance = instance;
    ownerClass.hbrBackground = CreateSolidBrush(RGB(255, 0, 0));
    ownerClass.lpszClassName = "QKProbe";
    RegisterClassA(&ownerClass);
    return CreateWindowExA(0, "QKProbe", "Probe Owner", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr, instance,
                           nullptr);
}

int RunDialog(HINSTANCE instance)
{
    HWND owner = CreateProbeOwner(instance);
    return static_cast<int>(DialogBoxParamA(instance, "Probe", owner, ProbeDialogProc, 0));
}

int OpenMissingFile(HINSTANCE instance, const std::string& path)
{
    CreateProbeOwner(instance);
    File::Handle file = File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    File::Close(file);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return GuardProcedure([&] {
        if (__argc == 3 && std::string(__argv[1]) == "fatal")
            return OpenMissingFile(instance, __argv[2]);
        return RunDialog(instance);
    });
}
