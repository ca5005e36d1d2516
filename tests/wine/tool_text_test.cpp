// The tools' Windows layer under Wine: the file layer and the tools' paths with UTF-8
// paths (qk_utf8_paths), names that the ANSI code page lacks included, and UTF-8 text
// that reaches a console through WriteConsoleW as written, a character cut between
// two writes included.
#include "runtime/file_layer.h"
#include "tests/file_text.h"
#include "tools/common/text_io.h"
#include "tools/common/tool_paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string Utf8Of(const std::wstring& wide)
{
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    return text;
}

// A folder of this run's own under the temporary folder, named "Café ✓" (a letter of
// Windows-1252 and one no ANSI code page has), and its name in UTF-16.
struct Utf8Folder {
    std::wstring Wide;
    std::string Path;
    Utf8Folder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        Wide = std::wstring(temp) + L"qk-caf\u00e9 \u2713-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(Wide.c_str(), nullptr);
        Path = Utf8Of(Wide);
    }
    ~Utf8Folder()
    {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((Wide + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") {
                    DeleteFileW((Wide + L"\\" + name).c_str());
                    RemoveDirectoryW((Wide + L"\\" + name).c_str());
                }
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(Wide.c_str());
    }
    bool HasEntry(const std::wstring& name) const
    {
        return GetFileAttributesW((Wide + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
};

const char* const Name = "Z\xC3\xB6\xC3\xAB \xE2\x9C\x93.txt";  // "Zöë ✓.txt"
const wchar_t* const WideName = L"Z\u00f6\u00eb \u2713.txt";
}  // namespace

TEST(ToolFilesWin32, EveryFileCallTakesAUtf8Path)
{
    Utf8Folder folder;
    const std::string path = folder.Path + "\\" + Name;
    WriteText(path, "text");
    EXPECT_TRUE(folder.HasEntry(WideName));
    EXPECT_TRUE(File::Exists(path));
    EXPECT_FALSE(File::IsLink(path));
    EXPECT_EQ(ReadText(path), "text");

    const std::string moved = folder.Path + "\\Caf\xC3\xA9.txt";
    ASSERT_EQ(File::TryMove(path, moved), File::Ok);
    EXPECT_TRUE(folder.HasEntry(L"Caf\u00e9.txt"));
    EXPECT_FALSE(folder.HasEntry(WideName));
    WriteText(path, "newer");
    ASSERT_EQ(File::TryReplace(path, moved), File::Ok);
    EXPECT_EQ(ReadText(moved), "newer");
    EXPECT_EQ(File::TryDelete(moved), File::Ok);
    EXPECT_FALSE(File::Exists(moved));
}

// "Caf\xE9" is Windows-1252, no UTF-8: refused, and nothing is made under any name.
TEST(ToolFilesWin32, BytesThatAreNoUtf8AreAnInvalidFilename)
{
    Utf8Folder folder;
    File::Handle file;
    EXPECT_EQ(File::TryOpen(folder.Path + "\\Caf\xE9.txt", File::Disposition::CreateNew, File::Access::WriteOnly,
                            File::Share::None, file),
              File::InvalidFilename);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(File::Exists(folder.Path + "\\Caf\xE9.txt"));
    EXPECT_FALSE(folder.HasEntry(L"Caf\u00e9.txt"));
}

// The paths the tools look up through std::filesystem.
TEST(ToolFilesWin32, ToolPathsTakeUtf8)
{
    Utf8Folder folder;
    const std::string sub = JoinToolPath(folder.Path, Name);
    MakeFolder(sub);
    EXPECT_TRUE(folder.HasEntry(WideName));
    EXPECT_TRUE(IsFolder(sub));
    EXPECT_TRUE(SomethingAt(sub));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(folder.Path)))
        names.push_back(PathText(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{Name});
}

TEST(ToolConsoleWin32, Utf8TextReachesTheConsoleAsWritten)
{
    // A console of the test's own (Wine starts a program without a terminal on a
    // console that has no screen buffer).
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    CONSOLE_SCREEN_BUFFER_INFO before;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &before));
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    ConnectStandardStreams();
    std::cout << "Caf\xC3" << std::flush;  // the rest of "é" comes with the next write
    std::cout << "\xA9 \xE2\x9C\x93!" << std::flush;
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    EXPECT_TRUE(std::cout.good());

    const std::wstring expected = L"Caf\u00e9 \u2713!";
    std::wstring shown(expected.size(), L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(console, &shown[0], static_cast<DWORD>(shown.size()),
                                            before.dwCursorPosition, &read));
    EXPECT_EQ(shown.substr(0, read), expected);
    CloseHandle(console);
}
