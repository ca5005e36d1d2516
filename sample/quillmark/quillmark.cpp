// Quillmark.Exe, the sample product's main program: one window titled "Quillmark"
// that shows the folder the program runs from (in its static control 100).
#include <windows.h>

#include <string>

static std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path);
    // The folder keeps its final backslash: C:\Quill\Quillmark.Exe gives C:\Quill\. With no
    // backslash, npos + 1 wraps to 0 and the result is empty.
    return full.substr(0, full.find_last_of('\\') + 1);
}

static LRESULT CALLBACK QuillmarkWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        // Puts WM_QUIT in the queue, which ends the message loop in WinMain; without it the
        // process would outlive its window.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static void AddLabel(HWND window, HINSTANCE instance, const std::string& text, int y, int id)
{
    // For a child window the menu parameter carries the control's id.
    CreateWindowExA(0, "STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 12, y, 450, 20, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = QuillmarkWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour used as a class brush must be passed as its number plus 1, so that colour 0
    // is not taken for no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "QuillmarkMain";
    RegisterClassA(&windowClass);

    HWND window = CreateWindowExA(0, "QuillmarkMain", "Quillmark", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  480, 120, nullptr, nullptr, instance, nullptr);
    AddLabel(window, instance, "Quillmark runs from:", 12, 101);
    AddLabel(window, instance, ProgramFolder(), 36, 100);
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    // Stops at 0 for WM_QUIT and also at -1, which GetMessageA returns on an error.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
