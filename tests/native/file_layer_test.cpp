#include "runtime/file_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/qk-file-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string File(const std::string& name) const { return path + "/" + name; }
};

}  // namespace

TEST(FileLayer, ErrorTextsByNumber)
{
    const struct { int code; const char* text; } cases[] = {
        {2, "File not found"},          {3, "Invalid filename"},
        {4, "Too many open files"},     {5, "File access denied"},
        {100, "Read beyond end of file"}, {101, "Disk full"},
        {32, "I/O error 32"},           {131, "I/O error 131"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileErrorText(c.code), c.text);
}

TEST(FileLayer, ErrorsNameTheFailureAndTheFile)
{
    TempDir dir;
    const std::string missing = dir.File("missing.001");
    try {
        OpenFile(missing, FileDisposition::OpenExisting, FileAccess::ReadWrite, FileShare::Read);
        FAIL() << "opened a missing file";
    } catch (const InOutError& error) {
        EXPECT_EQ(error.Code(), FileNotFound);
        EXPECT_EQ(std::string(error.what()), "File not found: " + missing);
    }
    FileHandle ignored;
    EXPECT_EQ(TryOpenFile(dir.File("no/such/dir"), FileDisposition::CreateAlways, FileAccess::ReadWrite,
                          FileShare::Read, ignored),
              FileNotFound);
}

TEST(FileLayer, ExactReadsAndShortReads)
{
    TempDir dir;
    const std::string path = dir.File("data");
    FileHandle out = OpenFile(path, FileDisposition::CreateAlways, FileAccess::ReadWrite, FileShare::Read);
    WriteExactly(out, "abcdef", 6);
    EXPECT_EQ(FileSize(out), 6);
    SeekFile(out, 3);
    TruncateFile(out);
    CloseFile(out);

    FileHandle in = OpenFile(path, FileDisposition::OpenExisting, FileAccess::ReadOnly, FileShare::Read);
    char buffer[8] = {};
    EXPECT_EQ(ReadFile(in, buffer, 8), 3u);
    EXPECT_TRUE(AtEndOfFile(in));
    EXPECT_EQ(ReadFile(in, buffer, 8), 0u);
    SeekFile(in, 1);
    EXPECT_FALSE(AtEndOfFile(in));
    try {
        ReadExactly(in, buffer, 3);
        FAIL() << "a short read passed";
    } catch (const InOutError& error) {
        EXPECT_EQ(error.Code(), ReadBeyondEnd);
    }
    EXPECT_THROW(SeekFile(in, -1), InOutError);
    CloseFile(in);
}

TEST(FileLayer, ExistenceIsForFilesOnly)
{
    TempDir dir;
    EXPECT_FALSE(FileExists(dir.path));
    EXPECT_FALSE(FileExists(dir.File("x")));
    FileHandle f = OpenFile(dir.File("x"), FileDisposition::CreateAlways, FileAccess::WriteOnly, FileShare::None);
    CloseFile(f);
    EXPECT_TRUE(FileExists(dir.File("x")));
    EXPECT_TRUE(DeleteFileAt(dir.File("x")));
    EXPECT_FALSE(DeleteFileAt(dir.File("x")));
}

TEST(FileLayer, ReadOnlyFileCannotBeOpenedForWriting)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write to any file";
    TempDir dir;
    FileHandle f = OpenFile(dir.File("ro"), FileDisposition::CreateAlways, FileAccess::WriteOnly, FileShare::None);
    CloseFile(f);
    chmod(dir.File("ro").c_str(), 0444);
    FileHandle g;
    EXPECT_EQ(TryOpenFile(dir.File("ro"), FileDisposition::OpenExisting, FileAccess::ReadWrite, FileShare::Read, g),
              FileAccessDenied);
}

TEST(FileLayer, AFullDiskIsReportedAsDiskFull)
{
    FileHandle full;
    ASSERT_EQ(TryOpenFile("/dev/full", FileDisposition::OpenExisting, FileAccess::WriteOnly, FileShare::None, full),
              FileOk);
    try {
        WriteExactly(full, "x", 1);
        FAIL() << "a write to a full disk passed";
    } catch (const InOutError& error) {
        EXPECT_EQ(error.Code(), DiskFull);
        EXPECT_EQ(std::string(error.what()), "Disk full: /dev/full");
    }
    CloseFile(full);
}
