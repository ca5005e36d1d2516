/*
 * Answers message boxes with a given caption from a timer on the calling thread, which fires while
 * a box runs its own message loop. Each text found is recorded and handed to the callback, whose
 * result is the button to press.
 */
#include "box_answerer.h"

namespace {

struct Answering {
    std::string Caption;
    BoxAnswer Answer;
    std::vector<std::string> Texts;
    UINT_PTR Timer = 0;
} Boxes;

std::string WindowText(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

BOOL CALLBACK FindBox(HWND window, LPARAM found)
{
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    // #32770 is the window class of dialogs, message boxes included; hidden ones are passed over,
    // so an answered box is not met again.
    if (IsWindowVisible(window) && std::string(className) == "#32770" && WindowText(window) == Boxes.Caption) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK AnswerTimer(HWND, UINT, UINT_PTR, DWORD)
{
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
    if (!box)
        return;
    // 0xFFFF is the control that holds a message box's text.
    const std::string text = WindowText(GetDlgItem(box, 0xFFFF));
    Boxes.Texts.push_back(text);
    const int button = Boxes.Answer(text);
    ShowWindow(box, SW_HIDE);  // answered once, though its close is still queued
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

}  // namespace

void AnswerBoxesWith(const std::string& caption, const BoxAnswer& answer)
{
    // Ends an earlier run first, dropping its timer and texts.
    StopAnsweringBoxes();
    Boxes.Caption = caption;
    Boxes.Answer = answer;
    Boxes.Timer = SetTimer(nullptr, 0, 10, AnswerTimer);
}

std::vector<std::string> StopAnsweringBoxes()
{
    if (Boxes.Timer)
        KillTimer(nullptr, Boxes.Timer);
    Boxes.Timer = 0;
    // Taken out before the state is cleared, or the texts would be lost.
    std::vector<std::string> texts = std::move(Boxes.Texts);
    Boxes = {};
    return texts;
}
