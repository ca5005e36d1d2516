// qkdrive: starts a Windows program and drives its windows as a person would,
// following a scenario file; see tests/scenarios/ for examples.
//
//     qkdrive [--shots DIR] [--signals DIR] [--timeout SECONDS] [--poll MS] [--set NAME=VALUE]...
//             SCENARIO -- PROGRAM [ARGS...]
//
// Every step is logged with the milliseconds since start. Exit code 0 when every
// step passed; 1 with the failing step (file:line) and the windows of the program
// otherwise, after which a program still running is ended. Every wait has a timeout.
// A step that waits looks again every 25 ms, or every MS milliseconds (1 to 1000) of
// --poll: a benchmark that times the program from the log polls finer, so that the
// step after a wait starts nearer to the moment the awaited window appeared.
//
// Steps (the current window is the one found by the last wait; timeouts default to
// --timeout, 30 s):
//   wait CAPTION [SECONDS]        expect-text ID TEXT      expect-text-starts ID TEXT
//   set-text ID TEXT              press ID                 key Return|Escape|Tab|C
//   type TEXT                     close                    wait-gone [SECONDS]
//   expect-no-window CAPTION SECONDS                       expect-owner CLASS|none
//   expect-focus ID               expect-icon ID [stop|question|exclamation|information]
//   expect-enabled CAPTION yes|no shot NAME [now]          expect-pixel X Y RRGGBB
//   expect-exit CODE [SECONDS]    sleep MS
//   wait-file PATH [SECONDS]      wait-no-file PATH [SECONDS]
//   signal NAME                   wait-signal NAME [SECONDS]
//
// PATH is a Windows path; a relative one is taken from qkdrive's current directory.
// "${NAME}" in an argument is the VALUE of --set NAME=VALUE, taken as it is (no
// escapes), so a scenario file serves runs that differ in a path or a text.
//
// Signals pass between qkdrive and the test script that runs it, through the
// --signals folder (default: the current directory): "signal NAME" makes the file
// NAME there; "wait-signal NAME" waits for that file and removes it, so a name can
// be signalled again. The script does the same from its side (tests/e2e/lib.sh).
//
// Input is posted, never sent: a click or key that opens a modal box in the program
// would otherwise block the driver until that box closes.
#include "scenario.h"
#include "screen.h"
#include "window_query.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr DWORD DefaultPollMs = 25;

// The run of one scenario on one started program.
struct Session {
    PROCESS_INFORMATION Program = {};
    DWORD StartTick = GetTickCount();
    DWORD DefaultTimeoutMs = 30000;
    DWORD PollMs = DefaultPollMs;
    std::string ShotsDir = ".";
    std::string SignalsDir = ".";
    HWND Current = nullptr;
    std::string CurrentCaption;
};

// A step that did not hold; the message says what was expected and what was seen.
struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Log(const Session& session, const char* format, ...)
{
    std::printf("%7lu ms  ", static_cast<unsigned long>(GetTickCount() - session.StartTick));
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
}

long ParseNumber(const std::string& text, int base, const char* what)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, base);
    if (text.empty() || *end != '\0')
        throw StepFailure(std::string("bad ") + what + " " + Quoted(text));
    return value;
}

// The timeout of a step: its optional SECONDS argument at index, else the default.
DWORD TimeoutArg(const Session& session, const Step& step, std::size_t index)
{
    if (step.Args.size() <= index)
        return session.DefaultTimeoutMs;
    char* end = nullptr;
    const double seconds = std::strtod(step.Args[index].c_str(), &end);
    if (*end != '\0' || seconds < 0)
        throw StepFailure("bad SECONDS " + Quoted(step.Args[index]));
    return static_cast<DWORD>(seconds * 1000);
}

bool ProgramEnded(const Session& session)
{
    return WaitForSingleObject(session.Program.hProcess, 0) == WAIT_OBJECT_0;
}

DWORD ExitCodeOf(const Session& session)
{
    DWORD code = 0;
    GetExitCodeProcess(session.Program.hProcess, &code);
    return code;
}

// Calls done() every poll interval of the session until it holds or timeoutMs have passed.
bool PollUntil(const Session& session, DWORD timeoutMs, const std::function<bool()>& done)
{
    const DWORD start = GetTickCount();
    while (true) {
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(session.PollMs);
    }
}

HWND FindProgramWindow(const Session& session, const std::string& caption)
{
    for (HWND window : ProcessWindows(session.Program.dwProcessId, true))
        if (CaptionOf(window) == caption)
            return window;
    return nullptr;
}

HWND CurrentWindow(const Session& session)
{
    if (!session.Current)
        throw StepFailure("no current window: no 'wait' step before this one");
    if (!IsWindow(session.Current))
        throw StepFailure("the current window " + Quoted(session.CurrentCaption) + " no longer exists");
    return session.Current;
}

BOOL CALLBACK MatchControlId(HWND child, LPARAM context)
{
    auto& search = *reinterpret_cast<std::pair<int, HWND>*>(context);
    if ((GetDlgCtrlID(child) & 0xFFFF) == (search.first & 0xFFFF)) {
        search.second = child;
        return FALSE;
    }
    return TRUE;
}

// Control ID of the current window. Ids compare on their low 16 bits, as dialog
// templates store them, so 65535 also finds a control whose id reads back as -1.
HWND ControlOf(const Session& session, const std::string& idText)
{
    HWND window = CurrentWindow(session);
    const int id = static_cast<int>(ParseNumber(idText, 10, "control ID"));
    HWND control = GetDlgItem(window, id);
    if (!control) {
        std::pair<int, HWND> search(id, nullptr);
        EnumChildWindows(window, MatchControlId, reinterpret_cast<LPARAM>(&search));
        control = search.second;
    }
    if (!control)
        throw StepFailure("window " + Quoted(session.CurrentCaption) + " has no control " + idText);
    return control;
}

std::string TextOf(HWND control)
{
    std::string text;
    if (!ReadControlText(control, text))
        throw StepFailure("the program did not answer WM_GETTEXT");
    return text;
}

// Waits until the control's text passes the test; fails showing the last text seen.
void ExpectText(Session& session, const Step& step, bool wholeText)
{
    HWND control = ControlOf(session, step.Args[0]);
    const std::string& expected = step.Args[1];
    std::string seen;
    const bool matched = PollUntil(session, session.DefaultTimeoutMs, [&] {
        if (!ReadControlText(control, seen))
            return false;
        return wholeText ? seen == expected : seen.compare(0, expected.size(), expected) == 0;
    });
    if (!matched)
        throw StepFailure("control " + step.Args[0] + " has text " + Quoted(seen));
}

// The control that has the focus in the current window, or the window itself.
HWND FocusTarget(const Session& session)
{
    HWND window = CurrentWindow(session);
    HWND focus = FocusedWindowOf(window);
    if (focus && (focus == window || IsChild(window, focus)))
        return focus;
    return window;
}

void PostChar(HWND target, unsigned char c)
{
    PostMessageA(target, WM_CHAR, c, 1);
}

// A named key goes down and up; the program's own TranslateMessage makes the
// WM_CHAR where a real keystroke would give one, and the dialog manager sees the
// WM_KEYDOWN of Return, Escape and Tab as it sees a typed one.
void PostNamedKey(HWND target, UINT key)
{
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, 0)) << 16;
    PostMessageA(target, WM_KEYDOWN, key, scan | 1);
    PostMessageA(target, WM_KEYUP, key, scan | 1 | 0xC0000000);
}

void StepWait(Session& session, const Step& step)
{
    const std::string& caption = step.Args[0];
    HWND found = nullptr;
    PollUntil(session, TimeoutArg(session, step, 1), [&] {
        found = FindProgramWindow(session, caption);
        return found || ProgramEnded(session);
    });
    if (!found) {
        if (ProgramEnded(session))
            throw StepFailure("the program ended with exit code " + std::to_string(ExitCodeOf(session)) +
                              " before a window " + Quoted(caption) + " appeared");
        throw StepFailure("no window " + Quoted(caption) + " appeared");
    }
    session.Current = found;
    session.CurrentCaption = caption;
}

void StepExpectText(Session& session, const Step& step)
{
    ExpectText(session, step, true);
}

void StepExpectTextStarts(Session& session, const Step& step)
{
    ExpectText(session, step, false);
}

void StepSetText(Session& session, const Step& step)
{
    HWND control = ControlOf(session, step.Args[0]);
    if (!WriteControlText(control, step.Args[1]))
        throw StepFailure("control " + step.Args[0] + " did not take the text");
    const std::string seen = TextOf(control);
    if (seen != step.Args[1])
        throw StepFailure("control " + step.Args[0] + " holds " + Quoted(seen) + " after WM_SETTEXT");
}

// BM_CLICK, posted to the button, is a click in the button's own thread: it
// focuses the button and notifies the owner with WM_COMMAND/BN_CLICKED. It works
// alike for dialog buttons and the buttons of message boxes under Wine 8. A
// button that a person could not click (hidden or disabled) fails the step.
void StepPress(Session& session, const Step& step)
{
    HWND button = ControlOf(session, step.Args[0]);
    const bool usable = PollUntil(session, session.DefaultTimeoutMs,
                                  [&] { return IsWindowVisible(button) && IsWindowEnabled(button); });
    if (!usable)
        throw StepFailure("button " + step.Args[0] + " is " + (IsWindowVisible(button) ? "disabled" : "hidden"));
    PostMessageA(button, BM_CLICK, 0, 0);
}

void StepKey(Session& session, const Step& step)
{
    static const std::map<std::string, UINT> namedKeys = {
        {"Return", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB}};
    HWND target = FocusTarget(session);
    const std::string& name = step.Args[0];
    auto named = namedKeys.find(name);
    if (named != namedKeys.end())
        PostNamedKey(target, named->second);
    else if (name.size() == 1)
        PostChar(target, static_cast<unsigned char>(name[0]));
    else
        throw StepFailure("unknown key " + Quoted(name) + " (Return, Escape, Tab or one character)");
}

void StepType(Session& session, const Step& step)
{
    HWND target = FocusTarget(session);
    for (char c : step.Args[0])
        PostChar(target, static_cast<unsigned char>(c));
}

void StepClose(Session& session, const Step&)
{
    PostMessageA(CurrentWindow(session), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void StepWaitGone(Session& session, const Step& step)
{
    if (!session.Current)
        throw StepFailure("no current window: no 'wait' step before this one");
    HWND window = session.Current;
    if (!PollUntil(session, TimeoutArg(session, step, 0), [&] { return !IsWindow(window); }))
        throw StepFailure("window " + Quoted(session.CurrentCaption) + " is still there");
}

void StepExpectNoWindow(Session& session, const Step& step)
{
    const std::string& caption = step.Args[0];
    PollUntil(session, TimeoutArg(session, step, 1),
              [&] { return FindProgramWindow(session, caption) || ProgramEnded(session); });
    if (FindProgramWindow(session, caption))
        throw StepFailure("a window " + Quoted(caption) + " appeared");
}

bool IsFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsAnything(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void StepWaitFile(Session& session, const Step& step)
{
    const std::string& path = step.Args[0];
    if (!PollUntil(session, TimeoutArg(session, step, 1), [&] { return IsFile(path); }))
        throw StepFailure(IsAnything(path) ? Quoted(path) + " is a folder, not a file"
                                           : "no file " + Quoted(path) + " appeared");
}

void StepWaitNoFile(Session& session, const Step& step)
{
    const std::string& path = step.Args[0];
    if (!PollUntil(session, TimeoutArg(session, step, 1), [&] { return !IsAnything(path); }))
        throw StepFailure(Quoted(path) + " is still there");
}

std::string SignalPath(const Session& session, const std::string& name)
{
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos)
        throw StepFailure("a signal name is a plain file name, not " + Quoted(name));
    return session.SignalsDir + "\\" + name;
}

void StepSignal(Session& session, const Step& step)
{
    const std::string path = SignalPath(session, step.Args[0]);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw StepFailure("cannot make the signal file " + path + " (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(file);
}

void StepWaitSignal(Session& session, const Step& step)
{
    const std::string path = SignalPath(session, step.Args[0]);
    if (!PollUntil(session, TimeoutArg(session, step, 1), [&] { return IsFile(path); }))
        throw StepFailure("no signal " + Quoted(step.Args[0]) + " came");
    DeleteFileA(path.c_str());
}

void StepExpectOwner(Session& session, const Step& step)
{
    HWND owner = GetWindow(CurrentWindow(session), GW_OWNER);
    const std::string seen = owner ? ClassOf(owner) : "none";
    if (seen != step.Args[0])
        throw StepFailure("the owner of " + Quoted(session.CurrentCaption) + " is " +
                          (owner ? "of class " + Quoted(seen) : std::string("none")));
}

void StepExpectFocus(Session& session, const Step& step)
{
    HWND control = ControlOf(session, step.Args[0]);
    HWND focus = nullptr;
    if (!PollUntil(session, session.DefaultTimeoutMs, [&] { return (focus = FocusedWindowOf(control)) == control; })) {
        const std::string seen = focus
                                     ? "control " + std::to_string(GetDlgCtrlID(focus)) + " of class " + ClassOf(focus)
                                     : std::string("no window");
        throw StepFailure("the focus is on " + seen);
    }
}

constexpr DWORD SettleLimitMs = 5000;

// Waits, for at most SettleLimitMs, until the program has painted its windows.
void WaitForPaintedWindows(const Session& session)
{
    PollUntil(session, SettleLimitMs, [&] {
        for (HWND window : ProcessWindows(session.Program.dwProcessId, true))
            if (!IsPainted(window))
                return false;
        return true;
    });
}

// Waits until the program has painted its windows and the picture has stopped
// changing, for at most SettleLimitMs: a page that keeps drawing is shot as it is.
void WaitForSettledScreen(const Session& session)
{
    WaitForPaintedWindows(session);
    unsigned long last = ScreenChecksum();
    const bool settled = PollUntil(session, SettleLimitMs, [&] {
        Sleep(100);
        const unsigned long now = ScreenChecksum();
        const bool same = now == last;
        last = now;
        return same;
    });
    if (!settled)
        Log(session, "  the screen is still changing");
}

// "shot NAME now" does not wait for the picture to settle: for a page that is busy
// and soon gone, such as a work page.
void StepShot(Session& session, const Step& step)
{
    if (step.Args.size() == 1)
        WaitForSettledScreen(session);
    else if (step.Args[1] == "now")
        WaitForPaintedWindows(session);
    else
        throw StepFailure("expected now, not " + Quoted(step.Args[1]));
    const std::string path = session.ShotsDir + "\\" + step.Args[0] + ".bmp";
    if (!SaveScreenBitmap(path))
        throw StepFailure("cannot save the screen as " + path);
    Log(session, "  saved %s", path.c_str());
}

// The system icon that an icon control shows: of the message box icons, the one
// whose picture differs least from the control's pixels.
std::string IconShown(HWND control)
{
    static const std::pair<const char*, LPCSTR> icons[] = {{"stop", IDI_HAND},
                                                           {"question", IDI_QUESTION},
                                                           {"exclamation", IDI_EXCLAMATION},
                                                           {"information", IDI_ASTERISK}};
    RECT area;
    GetWindowRect(control, &area);
    std::string best = "unknown";
    long fewest = -1;
    for (const auto& icon : icons) {
        const long differing = IconDifference(area, LoadIconA(nullptr, icon.second));
        if (differing >= 0 && (fewest < 0 || differing < fewest)) {
            fewest = differing;
            best = icon.first;
        }
    }
    return best;
}

// expect-icon ID [stop|question|exclamation|information]
void StepExpectIcon(Session& session, const Step& step)
{
    HWND control = ControlOf(session, step.Args[0]);
    DWORD_PTR icon = 0;
    if (!SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon))
        throw StepFailure("the program did not answer STM_GETICON");
    if (!icon || !IsWindowVisible(control))
        throw StepFailure("control " + step.Args[0] + " shows no icon");
    if (step.Args.size() < 2)
        return;
    std::string shown;
    if (!PollUntil(session, session.DefaultTimeoutMs, [&] {
            WaitForSettledScreen(session);
            return (shown = IconShown(control)) == step.Args[1];
        }))
        throw StepFailure("control " + step.Args[0] + " shows the " + shown + " icon");
}

void StepExpectEnabled(Session& session, const Step& step)
{
    const std::string& caption = step.Args[0];
    const std::string& state = step.Args[1];
    if (state != "yes" && state != "no")
        throw StepFailure("expected yes or no, not " + Quoted(state));
    HWND window = FindProgramWindow(session, caption);
    if (!window)
        throw StepFailure("no window " + Quoted(caption));
    const bool wanted = state == "yes";
    if (!PollUntil(session, session.DefaultTimeoutMs, [&] { return (IsWindowEnabled(window) != FALSE) == wanted; }))
        throw StepFailure("window " + Quoted(caption) + " is " + (wanted ? "disabled" : "enabled"));
}

void StepExpectPixel(Session& session, const Step& step)
{
    const int x = static_cast<int>(ParseNumber(step.Args[0], 10, "X"));
    const int y = static_cast<int>(ParseNumber(step.Args[1], 10, "Y"));
    const long expected = ParseNumber(step.Args[2], 16, "colour RRGGBB");
    long seen = -1;
    if (!PollUntil(session, session.DefaultTimeoutMs, [&] { return (seen = ScreenPixel(x, y)) == expected; })) {
        char text[64];
        std::snprintf(text, sizeof text, "the pixel at %d, %d is %06lX", x, y, seen);
        throw StepFailure(text);
    }
}

void StepExpectExit(Session& session, const Step& step)
{
    const long expected = ParseNumber(step.Args[0], 10, "exit code");
    if (WaitForSingleObject(session.Program.hProcess, TimeoutArg(session, step, 1)) != WAIT_OBJECT_0)
        throw StepFailure("the program is still running");
    const DWORD code = ExitCodeOf(session);
    if (code != static_cast<DWORD>(expected))
        throw StepFailure("the program ended with exit code " + std::to_string(code));
}

void StepSleep(Session&, const Step& step)
{
    Sleep(static_cast<DWORD>(ParseNumber(step.Args[0], 10, "MS")));
}

struct StepKind {
    std::size_t MinArgs;
    std::size_t MaxArgs;
    void (*Run)(Session&, const Step&);
};

const std::map<std::string, StepKind>& StepKinds()
{
    static const std::map<std::string, StepKind> kinds = {
        {"wait", {1, 2, StepWait}},
        {"expect-text", {2, 2, StepExpectText}},
        {"expect-text-starts", {2, 2, StepExpectTextStarts}},
        {"set-text", {2, 2, StepSetText}},
        {"press", {1, 1, StepPress}},
        {"key", {1, 1, StepKey}},
        {"type", {1, 1, StepType}},
        {"close", {0, 0, StepClose}},
        {"wait-gone", {0, 1, StepWaitGone}},
        {"expect-no-window", {2, 2, StepExpectNoWindow}},
        {"wait-file", {1, 2, StepWaitFile}},
        {"wait-no-file", {1, 2, StepWaitNoFile}},
        {"signal", {1, 1, StepSignal}},
        {"wait-signal", {1, 2, StepWaitSignal}},
        {"expect-owner", {1, 1, StepExpectOwner}},
        {"expect-focus", {1, 1, StepExpectFocus}},
        {"shot", {1, 2, StepShot}},
        {"expect-pixel", {3, 3, StepExpectPixel}},
        {"expect-icon", {1, 2, StepExpectIcon}},
        {"expect-enabled", {2, 2, StepExpectEnabled}},
        {"expect-exit", {1, 2, StepExpectExit}},
        {"sleep", {1, 1, StepSleep}},
    };
    return kinds;
}

// Checks every step's verb and argument count before anything runs.
void CheckSteps(const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        auto kind = StepKinds().find(step.Verb);
        if (kind == StepKinds().end())
            throw std::runtime_error(step.Where + ": unknown step '" + step.Verb + "'");
        if (step.Args.size() < kind->second.MinArgs || step.Args.size() > kind->second.MaxArgs)
            throw std::runtime_error(step.Where + ": wrong number of arguments for '" + step.Verb + "'");
    }
}

std::string StepText(const Step& step)
{
    std::string text = step.Verb;
    for (const std::string& arg : step.Args)
        text += " " + Quoted(arg);
    return text;
}

// One argument quoted as the C run-time splits a command line: backslashes are
// doubled only where they stand before a quote.
std::string CommandLineArgument(const std::string& word)
{
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

std::string CommandLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + CommandLineArgument(word);
    return line;
}

void StartProgram(Session& session, const std::vector<std::string>& command)
{
    std::string line = CommandLine(command);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &session.Program))
        throw std::runtime_error("cannot start " + line + " (error " + std::to_string(GetLastError()) + ")");
    Log(session, "started %s, process %lu", line.c_str(), static_cast<unsigned long>(session.Program.dwProcessId));
}

void ReportFailure(Session& session, const Step& step, const std::string& message)
{
    Log(session, "FAILED %s: %s: %s", step.Where.c_str(), StepText(step).c_str(), message.c_str());
    std::printf("  current window: %s\n", session.Current ? Quoted(session.CurrentCaption).c_str() : "none");
    if (ProgramEnded(session)) {
        std::printf("  the program has ended, exit code %lu\n", static_cast<unsigned long>(ExitCodeOf(session)));
        return;
    }
    std::printf("  windows of the program:\n%s", DescribeProcessWindows(session.Program.dwProcessId).c_str());
    TerminateProcess(session.Program.hProcess, 255);
    WaitForSingleObject(session.Program.hProcess, 5000);
    std::printf("  the program was ended\n");
}

bool RunSteps(Session& session, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        Log(session, "%s: %s", step.Where.c_str(), StepText(step).c_str());
        try {
            StepKinds().at(step.Verb).Run(session, step);
        } catch (const StepFailure& failure) {
            ReportFailure(session, step, failure.what());
            return false;
        }
    }
    Log(session, "passed%s", ProgramEnded(session) ? "" : "; the program is still running");
    return true;
}

struct Options {
    std::string Scenario;
    std::vector<std::string> Command;
    std::string ShotsDir = ".";
    std::string SignalsDir = ".";
    std::map<std::string, std::string> Values;
    DWORD TimeoutMs = 30000;
    DWORD PollMs = DefaultPollMs;
};

const char* const Usage = "usage: qkdrive [--shots DIR] [--signals DIR] [--timeout SECONDS] [--poll MS] "
                          "[--set NAME=VALUE]... SCENARIO -- PROGRAM [ARGS...]";

// NAME=VALUE of --set.
void AddValue(Options& options, const std::string& assignment)
{
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
        throw std::runtime_error("--set takes NAME=VALUE, not " + assignment);
    options.Values[assignment.substr(0, equals)] = assignment.substr(equals + 1);
}

// MS of --poll: whole milliseconds, 1 to 1000.
DWORD PollMsOf(const std::string& text)
{
    char* end = nullptr;
    const long ms = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || ms < 1 || ms > 1000)
        throw std::runtime_error("--poll takes whole milliseconds from 1 to 1000, not " + text);
    return static_cast<DWORD>(ms);
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--shots" || arg == "--signals" || arg == "--timeout" || arg == "--poll" || arg == "--set") &&
            i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--shots")
                options.ShotsDir = value;
            else if (arg == "--signals")
                options.SignalsDir = value;
            else if (arg == "--set")
                AddValue(options, value);
            else if (arg == "--poll")
                options.PollMs = PollMsOf(value);
            else
                options.TimeoutMs = static_cast<DWORD>(std::strtod(value.c_str(), nullptr) * 1000);
        } else if (options.Scenario.empty() && arg.compare(0, 2, "--") != 0) {
            options.Scenario = arg;
        } else {
            throw std::runtime_error("unexpected argument " + arg);
        }
    }
    for (++i; i < argc; ++i)
        options.Command.push_back(argv[i]);
    if (options.Scenario.empty() || options.Command.empty() || options.TimeoutMs == 0)
        throw std::runtime_error(Usage);
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Session session;
    try {
        const Options options = ParseOptions(argc, argv);
        std::vector<Step> steps = ReadScenario(options.Scenario);
        ExpandVariables(steps, options.Values);
        CheckSteps(steps);
        session.DefaultTimeoutMs = options.TimeoutMs;
        session.PollMs = options.PollMs;
        session.ShotsDir = options.ShotsDir;
        session.SignalsDir = options.SignalsDir;
        StartProgram(session, options.Command);
        return RunSteps(session, steps) ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("qkdrive: %s\n", error.what());
        if (session.Program.hProcess && !ProgramEnded(session))
            TerminateProcess(session.Program.hProcess, 255);
        return 1;
    }
}
