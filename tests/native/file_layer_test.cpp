/*
 * Checks the error codes, texts and exceptions of the file functions, and what they leave on disk,
 * against the real file system. Tests that need files make a TempDir first and build their paths
 * with it, so they share no state and can run in any order. Failures come in two forms: the Try
 * functions return a code, while their plain counterparts throw an InOutError carrying a code and
 * a path. Handles are closed explicitly before a file is reopened or its mode changed.
 */
#include "runtime/file_layer.h"
#include "tests/file_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns its folder from construction to destruction. Keep it a single local object: a copy would
// remove the same folder when it goes out of scope.
struct TempDir {
    std::string Path;
    TempDir()
    {
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/qk-file-XXXXXX";
        Path = mkdtemp(pattern);
    }
    // Removes whatever a test left behind, so tests need not delete their own files.
    ~TempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
    std::string File(const std::string& name) const { return Path + "/" + name; }
};

}  // namespace

TEST(FileLayer, ErrorTextsByNumber)
{
    // Codes with words of their own, then two without, which fall back to the number: 32 gives
    // "I/O error 32".
    const struct {
        int Code;
        const char* Text;
    } cases[] = {
        {2, "File not found"},     {3, "Invalid filename"},          {4, "Too many open files"},
        {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
        {32, "I/O error 32"},      {131, "I/O error 131"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(File::ErrorText(c.Code), c.Text);
}

TEST(FileLayer, ErrorsNameTheFailureAndTheFile)
{
    TempDir dir;
    const std::string missing = dir.File("missing.001");
    try {
        File::Open(missing, File::Disposition::OpenExisting, File::Access::ReadWrite, File::Share::Read);
        // Reached only if nothing was thrown; FAIL records the failure and returns from the test.
        FAIL() << "opened a missing file";
    } catch (const File::InOutError& error) {
        EXPECT_EQ(error.Code(), File::NotFound);
        EXPECT_EQ(std::string(error.what()), "File not found: " + missing);
    }
    File::Handle ignored;
    // CreateAlways makes a file but not its parent folders, so the missing "no/such" still gives
    // NotFound.
    EXPECT_EQ(File::TryOpen(dir.File("no/such/dir"), File::Disposition::CreateAlways, File::Access::ReadWrite,
                            File::Share::Read, ignored),
              File::NotFound);
}

TEST(FileLayer, ExactReadsAndShortReads)
{
    TempDir dir;
    const std::string path = dir.File("data");
    File::Handle out = File::Open(path, File::Disposition::CreateAlways, File::Access::ReadWrite, File::Share::Read);
    File::WriteExactly(out, "abcdef", 6);
    EXPECT_EQ(File::Size(out), 6);
    // Truncate cuts at the current position: after the seek to 3, "abcdef" becomes "abc".
    File::Seek(out, 3);
    File::Truncate(out);
    File::Close(out);

    File::Handle in = File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    char buffer[8] = {};
    // Read may return less than asked: 3 of 8 bytes, then 0 at the end, without an error.
    EXPECT_EQ(File::Read(in, buffer, 8), 3u);
    EXPECT_EQ(File::Read(in, buffer, 8), 0u);
    // From position 1 only "bc" is left, so an exact read of 3 bytes must fail.
    File::Seek(in, 1);
    try {
        File::ReadExactly(in, buffer, 3);
        FAIL() << "a short read passed";
    } catch (const File::InOutError& error) {
        EXPECT_EQ(error.Code(), File::ReadBeyondEnd);
    }
    EXPECT_THROW(File::Seek(in, -1), File::InOutError);
    File::Close(in);
}

TEST(FileLayer, ExistenceIsForFilesOnly)
{
    TempDir dir;
    // The folder is there, yet it doesn't count as a file.
    EXPECT_FALSE(File::Exists(dir.Path));
    EXPECT_FALSE(File::Exists(dir.File("x")));
    File::Handle f =
        File::Open(dir.File("x"), File::Disposition::CreateAlways, File::Access::WriteOnly, File::Share::None);
    File::Close(f);
    EXPECT_TRUE(File::Exists(dir.File("x")));
    EXPECT_TRUE(File::Delete(dir.File("x")));
    // Nothing is left to delete, which is told by the result and not by an exception.
    EXPECT_FALSE(File::Delete(dir.File("x")));
}

TEST(FileLayer, ReadOnlyFileCannotBeOpenedForWriting)
{
    // Root bypasses the permission bits, so the open below would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write to any file";
    TempDir dir;
    File::Handle f =
        File::Open(dir.File("ro"), File::Disposition::CreateAlways, File::Access::WriteOnly, File::Share::None);
    File::Close(f);
    chmod(dir.File("ro").c_str(), 0444);
    File::Handle g;
    EXPECT_EQ(
        File::TryOpen(dir.File("ro"), File::Disposition::OpenExisting, File::Access::ReadWrite, File::Share::Read, g),
        File::AccessDenied);
}

TEST(FileLayer, AFullDiskIsReportedAsDiskFull)
{
    File::Handle full;
    // On Linux this device opens normally and fails writes with "no space left", so the error
    // comes from the write alone.
    ASSERT_EQ(
        File::TryOpen("/dev/full", File::Disposition::OpenExisting, File::Access::WriteOnly, File::Share::None, full),
        File::Ok);
    try {
        File::WriteExactly(full, "x", 1);
        FAIL() << "a write to a full disk passed";
    } catch (const File::InOutError& error) {
        EXPECT_EQ(error.Code(), File::DiskFull);
        EXPECT_EQ(std::string(error.what()), "Disk full: /dev/full");
    }
    File::Close(full);
}

TEST(FileLayer, ReplaceTakesTheEntryOfAFileOrOfALink)
{
    TempDir dir;
    // Nothing at the target, a file there, and a link to a file outside the folder:
    // the link is replaced as an entry and the file it named keeps its bytes.
    WriteText(dir.File("new"), "new");
    ASSERT_EQ(File::TryReplace(dir.File("new"), dir.File("fresh")), File::Ok);
    EXPECT_EQ(ReadText(dir.File("fresh")), "new");
    EXPECT_FALSE(File::Exists(dir.File("new")));

    WriteText(dir.File("new"), "newer");
    File::Replace(dir.File("new"), dir.File("fresh"));
    EXPECT_EQ(ReadText(dir.File("fresh")), "newer");

    WriteText(dir.File("outside"), "not to be written");
    ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("link").c_str()), 0);
    WriteText(dir.File("new"), "through no link");
    File::Replace(dir.File("new"), dir.File("link"));
    // lstat looks at the entry itself; stat would follow a surviving link and report a regular
    // file either way.
    struct stat info {};
    ASSERT_EQ(lstat(dir.File("link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadText(dir.File("link")), "through no link");
    EXPECT_EQ(ReadText(dir.File("outside")), "not to be written");
}

TEST(FileLayer, ReplaceRefusesAFolderAndAMissingFile)
{
    TempDir dir;
    WriteText(dir.File("new"), "new");
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    // Only the refusal is fixed, not its code; the source must stay intact.
    EXPECT_NE(File::TryReplace(dir.File("new"), dir.File("folder")), File::Ok);
    EXPECT_EQ(ReadText(dir.File("new")), "new");
    try {
        File::Replace(dir.File("missing"), dir.File("fresh"));
        FAIL() << "a missing file was renamed";
    } catch (const File::InOutError& error) {
        EXPECT_EQ(error.Code(), File::NotFound);
        // The error names the target, although the source is what is missing.
        EXPECT_EQ(error.Path(), dir.File("fresh"));
    }
}
