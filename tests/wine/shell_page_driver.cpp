/*
 * Runs one dialog page at a time and acts on it from inside its modal loop. RunPageWith stores the
 * page's procedure and the action in globals, because the dialog and timer callbacks take no
 * context of their own here, and DrivingProc forwards messages to that procedure. Meanwhile a
 * timer looks for the exit question and answers it, even while the action itself waits in that
 * box. The globals make nested runs impossible.
 */
#include "shell_page_driver.h"

#include "setup/setup_state.h"

#include <vector>

namespace {

DLGPROC PageUnderTest;
std::function<void(HWND)> Action;
PageRun CurrentRun;
int Answer;

constexpr UINT ActMessage = WM_APP;
constexpr UINT CloseMessage = WM_APP + 1;

BOOL CALLBACK FindQuestion(HWND window, LPARAM found)
{
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (IsWindowVisible(window) && std::string(className) == "#32770" && TextOf(window) == "Exit Quillmark") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The timer belongs to the thread, not to a window, so a message box's own loop dispatches it too.
// The answer is posted, which lets this callback return before the box closes.
void CALLBACK AnswerTimer(HWND, UINT, UINT_PTR, DWORD)
{
    HWND question = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindQuestion, reinterpret_cast<LPARAM>(&question));
    if (!question || Answer == 0)
        return;
    ++CurrentRun.Questions;
    CurrentRun.QuestionText = TextOf(GetDlgItem(question, 0xFFFF));
    CurrentRun.QuestionOwned = GetWindow(question, GW_OWNER) != nullptr;
    PostMessageA(question, WM_COMMAND, MAKEWPARAM(Answer, BN_CLICKED), 0);
}

INT_PTR CALLBACK DrivingProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == ActMessage) {
        Action(page);
        PostMessageA(page, CloseMessage, 0, 0);  // reaches the page only if it is still open
        return TRUE;
    }
    if (message == CloseMessage) {
        EndDialog(page, StillOpen);
        return TRUE;
    }
    const INT_PTR result = PageUnderTest(page, message, wParam, lParam);
    // Posted, not sent, so the action starts from the modal loop after the page has finished
    // initializing.
    if (message == WM_INITDIALOG)
        PostMessageA(page, ActMessage, 0, 0);
    return result;
}

}  // namespace

void AnswerQuestionsWith(int answer)
{
    Answer = answer;
}

PageRun RunPageWith(const char* templateName, DLGPROC procedure, const std::function<void(HWND)>& act)
{
    PageUnderTest = procedure;
    Action = act;
    CurrentRun = PageRun{};
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, AnswerTimer);
    CurrentRun.Result = DialogBoxParamA(SetupState.Instance, templateName, nullptr, DrivingProc, 0);
    KillTimer(nullptr, timer);
    // The answer lasts for one run; a later page that asks needs AnswerQuestionsWith again.
    Answer = 0;
    return CurrentRun;
}

void Press(HWND page, int id)
{
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

std::string TextOf(HWND window)
{
    std::vector<char> text(GetWindowTextLengthA(window) + 1);
    GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}
