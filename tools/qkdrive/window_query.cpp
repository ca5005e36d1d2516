/*
 * Finds the top-level windows and controls of another process, reads and sets their texts, and
 * turns them into a report. The enumeration callbacks get their result container through the
 * LPARAM and append to it. Control texts travel by SendMessageTimeoutA, so a target that doesn't
 * answer costs a bounded wait and a false result. DescribeProcessWindows builds on the other
 * queries.
 */
#include "window_query.h"

#include <cstdio>

namespace {

// Counts per message: ReadControlText sends two, so it can wait up to about 4000 ms in all.
constexpr UINT AnswerTimeoutMs = 2000;

struct WindowSearch {
    DWORD ProcessId;
    bool VisibleOnly;
    std::vector<HWND> Found;
};

// Returning TRUE keeps EnumWindows going; FALSE would end the search at this window.
BOOL CALLBACK CollectWindow(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search.ProcessId && (!search.VisibleOnly || IsWindowVisible(window)))
        search.Found.push_back(window);
    return TRUE;
}

// EnumChildWindows also descends into children of children, so controls nested in panels arrive
// here too.
BOOL CALLBACK CollectChild(HWND window, LPARAM context)
{
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

std::string HandleText(HWND window)
{
    char text[32];
    // Window handles have 32 significant bits even in a 64-bit process, so the narrowing loses
    // nothing; 0x1a2b prints as 00001a2b.
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
    return text;
}

std::string DescribeControls(HWND window)
{
    std::vector<HWND> children;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
    std::string out;
    for (HWND child : children) {
        std::string text;
        if (!ReadControlText(child, text))
            text = "(no answer)";
        out += "      control " + std::to_string(GetDlgCtrlID(child)) + " class " + ClassOf(child) + " " +
               Quoted(text) + (IsWindowVisible(child) ? "" : " hidden") + (IsWindowEnabled(child) ? "" : " disabled") +
               "\n";
    }
    return out;
}

}  // namespace

std::vector<HWND> ProcessWindows(DWORD processId, bool visibleOnly)
{
    WindowSearch search{processId, visibleOnly, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

std::string CaptionOf(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

bool ReadControlText(HWND control, std::string& text)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, AnswerTimeoutMs, &length))
        return false;
    // WM_GETTEXT counts the terminating null in the size it is given: a length of 5 needs 6 bytes.
    std::string buffer(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&buffer[0]), SMTO_ABORTIFHUNG,
                             AnswerTimeoutMs, &copied))
        return false;
    // The text may change between the two messages, so the smaller count wins; the assignment
    // below then stops at the first null byte.
    buffer.resize(copied < length ? copied : length);
    text = buffer.c_str();
    return true;
}

bool WriteControlText(HWND control, const std::string& text)
{
    DWORD_PTR result = 0;
    // Two conditions: the call itself must succeed in time, and the target's own answer in result
    // must be nonzero.
    return SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                               AnswerTimeoutMs, &result) &&
           result;
}

bool IsPainted(HWND window)
{
    // With a null rectangle this just asks whether an update region exists; FALSE leaves the
    // background unerased.
    if (GetUpdateRect(window, nullptr, FALSE))
        return false;
    std::vector<HWND> children;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children)
        if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE))
            return false;
    return true;
}

std::string ClassOf(HWND window)
{
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

HWND FocusedWindowOf(HWND window)
{
    GUITHREADINFO info = {};
    // GetGUIThreadInfo fails unless cbSize is set first.
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

std::string DescribeProcessWindows(DWORD processId)
{
    std::string out;
    // Hidden windows are listed as well, but without their controls.
    for (HWND window : ProcessWindows(processId, false)) {
        HWND owner = GetWindow(window, GW_OWNER);
        out += "    window " + HandleText(window) + " " + Quoted(CaptionOf(window)) + " class " + ClassOf(window) +
               (IsWindowVisible(window) ? " visible" : " hidden") + " owner " +
               (owner ? HandleText(owner) + " class " + ClassOf(owner) : std::string("none")) + "\n";
        if (IsWindowVisible(window))
            out += DescribeControls(window);
    }
    return out.empty() ? "    (no windows)\n" : out;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // For example, a"b followed by a line feed becomes "a\"b\n" with the backslashes written out.
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}
