// The Win32 bodies of the file layer where they differ from the POSIX ones: File::Replace
// through MoveFileExA, over nothing, over a file and over a folder, in a folder of this
// run's own under the temporary folder. (Windows refuses to replace a file with the
// read-only attribute; Wine 8 replaces it, so that case is not tested here.)
#include "runtime/file_layer.h"
#include "tests/file_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct TempFolder {
    std::string Path;
    TempFolder()
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        Path = std::string(temp) + "qk-file-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(Path.c_str(), nullptr);
    }
    ~TempFolder()
    {
        for (const char* name : {"new", "fresh"})
            DeleteFileA(File(name).c_str());
        RemoveDirectoryA(File("folder").c_str());
        RemoveDirectoryA(Path.c_str());
    }
    std::string File(const std::string& name) const { return Path + "\\" + name; }
};
}  // namespace

TEST(FileLayerWin32, ReplaceTakesTheNameOverAFileOrNothing)
{
    TempFolder folder;
    WriteText(folder.File("new"), "new");
    ASSERT_EQ(File::TryReplace(folder.File("new"), folder.File("fresh")), File::Ok);
    EXPECT_EQ(ReadText(folder.File("fresh")), "new");
    EXPECT_FALSE(File::Exists(folder.File("new")));
    WriteText(folder.File("new"), "newer");
    File::Replace(folder.File("new"), folder.File("fresh"));
    EXPECT_EQ(ReadText(folder.File("fresh")), "newer");
    EXPECT_FALSE(File::Exists(folder.File("new")));
}

TEST(FileLayerWin32, ReplaceRefusesAFolderAndAMissingFile)
{
    TempFolder folder;
    WriteText(folder.File("new"), "new");
    ASSERT_TRUE(CreateDirectoryA(folder.File("folder").c_str(), nullptr));
    EXPECT_EQ(File::TryReplace(folder.File("new"), folder.File("folder")), File::AccessDenied);
    EXPECT_EQ(ReadText(folder.File("new")), "new");
    try {
        File::Replace(folder.File("missing"), folder.File("fresh"));
        FAIL() << "a missing file was renamed";
    } catch (const File::InOutError& error) {
        EXPECT_EQ(error.Code(), File::NotFound);
        EXPECT_EQ(error.Path(), folder.File("fresh"));
    }
}
