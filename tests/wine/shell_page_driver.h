#pragma once
// Runs a page of the setup program from its template in the test executable, as the
// driver does, and acts on it from inside its modal loop, as a person would.

#include <windows.h>

#include <functional>
#include <string>

// What a page returns when it was still open after the action and the test closed it.
constexpr INT_PTR StillOpen = 42;

struct PageRun {
    INT_PTR Result = -2;
    int Questions = 0;           // exit questions asked
    std::string QuestionText;    // of the last one
    bool QuestionOwned = false;  // the last one had an owner window
};

// Answers every "Exit Quillmark" question of this thread with answer (IDYES, IDNO),
// or leaves it open when answer is 0.
void AnswerQuestionsWith(int answer);

// Opens the page and calls act(page) once it is shown. A page that is still open
// after act ends with StillOpen.
PageRun RunPageWith(const char* templateName, DLGPROC procedure, const std::function<void(HWND)>& act);

// Presses a button as a click does.
void Press(HWND page, int id);
std::string TextOf(HWND window);
