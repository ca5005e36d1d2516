// trailer_edit, the tests' tool for damaging a medium: each edit changes the one
// field it names and leaves every other byte of the file as it was; a bad edit
// changes nothing and names the file.

#include "package/package_format.h"
#include "runtime/file_layer.h"
#include "temp_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sixteen bytes stand before the trailer, so comparing whole files also shows an edit that strays
// out of it.
const std::string Prefix = "MZ a setup image";
// The records join without a gap: 16 + 100 = 116, where README.TXT begins, and 116 + 20 = 136, the
// value of Expanded.
const FileTable Table = {{"Quillmark.Hlp", 16, 100}, {"README.TXT", 116, 20}};
constexpr std::int32_t Expanded = 136;

// Input and expected files both come from here, so the two files of a case differ just in the
// table or size passed in.
Bytes Medium(const FileTable& table, std::int32_t expandedSize)
{
    Bytes bytes(Prefix.begin(), Prefix.end());
    const Bytes trailer = EncodeTrailer(table, expandedSize);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

// A file that cannot be opened gives an empty vector, not an error, so a comparison with a medium
// then fails.
Bytes Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const std::string& path)
{
    const Bytes bytes = Slurp(path);
    return std::string(bytes.begin(), bytes.end());
}

struct RunResult {
    int ExitCode;
    std::string Out;
    std::string Err;
};

// The arguments reach the shell as written, so callers put single quotes round paths and names.
// Without them the shell would drop the backslash of ..\Evil.Hlp.
RunResult TrailerEdit(const std::string& arguments)
{
    // Both files must live until the return statement has read them.
    const TempFile out({}), err({});
    const int status = std::system(
        (std::string("'") + TRAILER_EDIT_PATH + "' " + arguments + " >" + out.Path + " 2>" + err.Path).c_str());
    // std::system gives a wait status, not the exit code, so it is unpacked here; -1 stands for a
    // run that did not end by exiting.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Text(out.Path), Text(err.Path)};
}

TEST(TrailerEdit, EachEditChangesItsFieldOnly)
{
    const auto renamed = [] {
        FileTable table = Table;
        table[1].Name = "..\\Evil.Hlp";
        return table;
    }();
    const auto shorter = [] {  // what the longer name held stays after the shorter one
        FileTable table = Table;
        table[0].Name = "Q.HLP";
        // Q.HLP covers the five characters of Quill, the eight of mark.Hlp stay, and six zero
        // bytes follow: 5 + 8 + 6 = 19, the longest name.
        table[0].Spare = std::string("mark.Hlp") + std::string(6, '\0');
        return table;
    }();
    const auto withSpare = [] {
        FileTable table = Table;
        // These are the bytes 11 51 4B C3, typed as 11514bC3 in the case below, so digits of both
        // cases must be read.
        table[1].Spare = "\x11QK\xC3";
        return table;
    }();
    const auto withOffset = [] {
        FileTable table = Table;
        // A negative offset is no possible place, yet the tool must write it, since damaging a
        // table is its work.
        table[0].Offset = -5;
        return table;
    }();
    const auto withSize = [] {
        FileTable table = Table;
        table[1].Size = 2147483647;
        return table;
    }();
    const struct {
        const char* Edit;
        Bytes Expected;
    } cases[] = {
        {"set-size 1000000000", Medium(Table, 1000000000)},           {"set-size -1", Medium(Table, -1)},
        {"set-name 1 '..\\Evil.Hlp'", Medium(renamed, Expanded)},     {"set-name 0 Q.HLP", Medium(shorter, Expanded)},
        {"set-spare 1 11514bC3", Medium(withSpare, Expanded)},        {"set-offset 0 -5", Medium(withOffset, Expanded)},
        {"set-member-size 1 2147483647", Medium(withSize, Expanded)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edit);
        // Each case gets a fresh medium, so one edit cannot hide or alter the effect of the next.
        const TempFile medium(Medium(Table, Expanded));
        const RunResult run = TrailerEdit("'" + medium.Path + "' " + c.Edit);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(Slurp(medium.Path), c.Expected);
    }
}

// The count byte alone changes: with one record fewer the reader takes the last
// record alone; with more, it reads records from the bytes before the table.
TEST(TrailerEdit, SetCountChangesTheCountByteOnly)
{
    const TempFile medium(Medium(Table, Expanded));
    Bytes expected = Slurp(medium.Path);
    // The trailer ends with the count byte and four bytes of expanded size, which puts the count
    // fifth from the end.
    expected[expected.size() - 5] = 1;
    ASSERT_EQ(TrailerEdit("'" + medium.Path + "' set-count 1").ExitCode, 0);
    EXPECT_EQ(Slurp(medium.Path), expected);

    // The product's own reader now shows what the edit means: the first record's bytes are still
    // in the file, but are no longer counted as part of the table.
    File::Handle file =
        File::Open(medium.Path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    std::int32_t expandedSize = 0;
    FileTable table;
    ReadTrailer(file, expandedSize, table);
    File::Close(file);
    EXPECT_EQ(expandedSize, Expanded);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].Name, "README.TXT");
}

TEST(TrailerEdit, ShowListsTheTable)
{
    const TempFile medium(Medium(Table, Expanded));
    const RunResult run = TrailerEdit("'" + medium.Path + "' show");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // Spare bytes are printed as two digits each: Quillmark.Hlp has 13 characters and 6 spare
    // bytes, README.TXT has 10 and 9, both 19 together.
    EXPECT_EQ(run.Out, "expanded-size 136\ncount 2\n"
                       "record 0 offset 16 size 100 name Quillmark.Hlp spare 000000000000\n"
                       "record 1 offset 116 size 20 name README.TXT spare 000000000000000000\n");
}

TEST(TrailerEdit, BadEditsChangeNothingAndSayWhy)
{
    // The values lie just past their limits: record 2 of a table numbered 0 to 1, a name of 20
    // characters, 256 for a count of one byte, 2147483648 for a signed 32-bit size. Exit code 1
    // goes with the messages that name the file, 2 with the other refusals.
    const struct {
        const char* Edit;
        int ExitCode;
        const char* Message;  // with the file's path before it when it names the file
        bool NamesFile;
    } cases[] = {
        {"set-name 2 A.TXT", 1, ": no record 2: the table has 2 records (0 to 1)", true},
        {"set-offset -1 0", 1, ": no record -1", true},
        {"set-name 0 TwentyCharacters.txt", 2, "a name has at most 19 characters", false},
        {"set-count 256", 2, "256", false},
        {"set-size 2147483648", 2, "2147483648", false},
        {"set-size", 2, "N", false},
        {"set-spare 0 1x", 1, ": \"1x\" is no even run of hexadecimal digits", true},
        {"rename 0 A", 2, "A subcommand is required", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edit);
        const TempFile medium(Medium(Table, Expanded));
        const RunResult run = TrailerEdit("'" + medium.Path + "' " + c.Edit);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        // The path is joined to the message before the search, so it must stand directly in front
        // of it; other rows look for a fragment anywhere in the error output.
        EXPECT_NE(run.Err.find((c.NamesFile ? medium.Path : std::string()) + c.Message), std::string::npos) << run.Err;
        EXPECT_EQ(Slurp(medium.Path), Medium(Table, Expanded));
    }
}

TEST(TrailerEdit, AMissingFileIsNamed)
{
    const RunResult run = TrailerEdit("/nonexistent/Setup.exe set-size 1");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "trailer_edit: File not found: /nonexistent/Setup.exe\n");
}

}  // namespace
