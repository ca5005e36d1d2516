/*
 * Runs the sign command as a child process without a shell, with its output sent to standard
 * error, and waits for its end.
 */
#include "sign_command.h"

#include "tools/common/text_io.h"

#include <windows.h>

#include <vector>

int RunSignCommand(const std::string& command, const std::string& path)
{
    // A Windows path holds no '"', so the quotes keep it one argument.
    const std::wstring line = WideText(command + " \"" + path + "\"");
    // CreateProcessW may write into the command line it is given, so it gets a copy of its own,
    // ended by a null.
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // With this flag all three handles must be set, and the child must inherit handles (the TRUE
    // below) to use them.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(code) : -1;
}
