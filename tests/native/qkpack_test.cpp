// Runs the qkpack tool on small fixtures: every bad input gives its message and
// exit code and leaves nothing in the output folder; a good run writes a medium
// that expands to its inputs.

#include "package/package_writer.h"
#include "runtime/file_layer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

ByteVector Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const fs::path& path)
{
    const ByteVector bytes = Slurp(path);
    return std::string(bytes.begin(), bytes.end());
}

void Put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

class QkpackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qk-qkpack-XXXXXX";
        root_ = mkdtemp(pattern);
        Put(root_ / "in/Setup.exe", "MZ setup image, no table");
        std::mt19937 random(3);
        std::string noise(1500, ' ');
        for (char& c : noise)
            c = static_cast<char>(random());
        // About 1.5 KB compressed: the volume sizes below cut it in two.
        Put(root_ / "in/Quillmark.Exe", std::string(3000, 'q') + noise);
        Put(root_ / "in/Quill.hlp", "help text, help text, help text");
        Put(root_ / "in/UnInstal.Exe", "MZ uninstaller");
        Put(root_ / "in/order.txt", "Quill.hlp\r\nUnInstal.Exe\n\n");
        Put(root_ / "out/keep.txt", "a file of the maker's own");
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string In(const std::string& name) const { return (root_ / "in" / name).string(); }
    fs::path Out() const { return root_ / "out"; }

    RunResult Qkpack(const std::string& arguments) const
    {
        const std::string out = (root_ / "stdout").string();
        const std::string err = (root_ / "stderr").string();
        const int status = std::system((Quote(QKPACK_PATH) + " " + arguments + " >" + Quote(out) + " 2>" +
                                        Quote(err)).c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Text(out), Text(err)};
    }

    // The usual inputs, with the members given by the order list.
    std::string Inputs(const std::string& order = "order.txt") const
    {
        return "--setup " + Quote(In("Setup.exe")) + " --main " + Quote(In("Quillmark.Exe")) + " --members " +
               Quote((root_ / "in").string()) + " --order " + Quote(In(order)) + " -o " + Quote(Out().string());
    }

    std::set<std::string> OutputFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Out()))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path root_;
};

TEST_F(QkpackTest, BadInputsAreRefusedAndLeaveNothingBehind)
{
    Put(root_ / "in/TwentyCharacters.txt", "x");
    Put(root_ / "in/sub\\A.txt", "x");
    Put(root_ / "in/sub/A.txt", "x");
    Put(root_ / "in/C:A.txt", "x");
    Put(root_ / "in/long.txt", "TwentyCharacters.txt\n");
    Put(root_ / "in/backslash.txt", "sub\\A.txt\n");
    Put(root_ / "in/slash.txt", "sub/A.txt\n");
    Put(root_ / "in/colon.txt", "C:A.txt\n");
    Put(root_ / "in/dot.txt", "Quill.hlp\n.\n");
    Put(root_ / "in/dotdot.txt", "..\n");
    Put(root_ / "in/twice.txt", "Quill.hlp\nQUILL.HLP\n");
    Put(root_ / "in/none.txt", "\n");
    Put(root_ / "in/missing.txt", "Quill.hlp\nGone.dat\n");
    std::string many;
    for (int i = 0; i < 256; ++i) {
        Put(root_ / "in/many" / ("M" + std::to_string(i)), "m");
        many += "M" + std::to_string(i) + "\n";
    }
    Put(root_ / "in/many.txt", many);
    {
        std::ofstream(In("Huge.bin"));
        fs::resize_file(In("Huge.bin"), std::uintmax_t(1) << 31);  // sparse
    }
    const std::string setup = " --setup " + Quote(In("Setup.exe"));
    const std::string main = " --main " + Quote(In("Quillmark.Exe"));
    const std::string out = " -o " + Quote(Out().string());
    const std::string hlp = " " + Quote(In("Quill.hlp"));

    const struct {
        const char* what;
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"20-character name", Inputs("long.txt"), 1, "\"TwentyCharacters.txt\" has a name of 20 characters"},
        {"backslash", Inputs("backslash.txt"), 1, "\"sub\\A.txt\" is not a plain file name"},
        {"slash", Inputs("slash.txt"), 1, "\"sub/A.txt\" is not a plain file name"},
        {"colon", Inputs("colon.txt"), 1, "\"C:A.txt\" is not a plain file name"},
        {"dot", Inputs("dot.txt"), 1, "member 2 \".\" is not a file name"},
        {"dot dot", Inputs("dotdot.txt"), 1, "member 1 \"..\" is not a file name"},
        {"same name twice", Inputs("twice.txt"), 1, "member 2 \"QUILL.HLP\" has the name of member 1"},
        {"no member", Inputs("none.txt"), 1, "the package has no member"},
        {"256 members", setup + main + out + " --members " + Quote(In("many")) + " --order " + Quote(In("many.txt")),
         1, "256 members, more than 255"},
        {"2 GiB in all", setup + " --main " + Quote(In("Huge.bin")) + out + hlp, 1,
         "come to 2147483679 bytes; a package holds at most 2147483647"},
        {"missing member", Inputs("missing.txt"), 1, "member \"Gone.dat\""},
        {"missing main program", setup + " --main " + Quote(In("Nothing.Exe")) + out + hlp, 1,
         "the main program"},
        {"main program is a folder", setup + " --main " + Quote(In("sub")) + out + hlp, 1, "not a file"},
        {"missing setup", " --setup " + Quote(In("None.exe")) + main + out + hlp, 1, "the setup executable"},
        {"missing member list", Inputs("absent.txt"), 1, "cannot read the member list"},
        {"uninstaller not a member", Inputs() + " --uninstaller Remove.Exe", 1,
         "the uninstaller \"Remove.Exe\" is not a member"},
        {"unknown option", Inputs() + " --fast", 2, "unknown option --fast"},
        {"five volumes", Inputs() + " --volumes 5", 2, "--volumes needs a number from 1 to 4"},
        {"no setup", main + out + hlp, 2, "--setup is missing"},
        {"no output", setup + main + hlp, 2, "-o OUTDIR is missing"},
        {"both member forms", Inputs() + hlp, 2, "either on the command line or with --members"},
        {"volumes other than DiskCount", Inputs() + " --volumes 2 --disk-count 1", 4,
         "--volumes asks for 2 volume(s), but the setup executable reads 1"},
        {"volume size needing five", Inputs() + " --max-volume-size 10 --disk-count 4", 4,
         "needs 5 volumes; a medium has at most 4"},
        {"volume size needing two", Inputs() + " --max-volume-size 1000 --disk-count 1", 4,
         "needs 2 volume(s), but the setup executable reads 1 (its DiskCount). Build Setup.exe with "
         "-DQK_DISK_COUNT=2"},
    };
    for (const auto& c : cases) {
        const RunResult run = Qkpack(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(OutputFiles(), std::set<std::string>{"keep.txt"}) << c.what;
    }
}

TEST_F(QkpackTest, RefusesASetupExecutableThatAlreadyCarriesATable)
{
    ASSERT_EQ(Qkpack(Inputs() + " -q").exitCode, 0);
    fs::copy_file(Out() / "Setup.exe", In("Packed.exe"));
    fs::remove_all(Out());
    const RunResult run = Qkpack("--setup " + Quote(In("Packed.exe")) + " --main " + Quote(In("Quillmark.Exe")) + " -o " +
                           Quote(Out().string()) + " " + Quote(In("Quill.hlp")));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Packed.exe already carries a member table"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(QkpackTest, OutputFolderThatIsAFileCannotBeWritten)
{
    Put(root_ / "blocked", "a file");
    const RunResult run = Qkpack("--setup " + Quote(In("Setup.exe")) + " --main " + Quote(In("Quillmark.Exe")) + " -o " +
                           Quote((root_ / "blocked").string()) + " " + Quote(In("Quill.hlp")));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot make the output folder"), std::string::npos) << run.err;
}

// The setup executable is already in place when the first volume cannot take its
// name: it is removed again, and the folder keeps only what was there before.
TEST_F(QkpackTest, FailureWhileRenamingRemovesWhatWasWritten)
{
    fs::create_directories(Out() / "Quillmar.001" / "in the way");
    const RunResult run = Qkpack(Inputs());
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("Quillmar.001"), std::string::npos) << run.err;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"keep.txt", "Quillmar.001"}));
}

// Reads the medium as Setup.exe would: the table from the executable's end, the
// volumes joined and expanded, each file cut out at its offset.
TEST_F(QkpackTest, WrittenMediumExpandsToItsInputs)
{
    Put(Out() / "Quillmar.004", "from an older medium");
    const RunResult run = Qkpack(Inputs() + " --uninstaller UnInstal.Exe --max-volume-size 1000 --disk-count 2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("checked: the volumes expand"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("QK_DISK_COUNT=2"), std::string::npos) << run.out;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"keep.txt", "Setup.exe", "Quillmar.001", "Quillmar.002"}));

    FileHandle file = OpenFile((Out() / "Setup.exe").string(), FileDisposition::OpenExisting, FileAccess::ReadOnly,
                               FileShare::Read);
    std::int32_t expandedSize = 0;
    FileTable table;
    ReadTrailer(file, expandedSize, table);
    CloseFile(file);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].Name, "Quill.hlp");
    EXPECT_EQ(table[1].Name, "UnInstal.Exe");

    const ByteVector setup = Slurp(Out() / "Setup.exe");
    const ByteVector setupInput = Slurp(In("Setup.exe"));
    const ByteVector trailer(setup.begin() + static_cast<std::ptrdiff_t>(setupInput.size()), setup.end());
    EXPECT_TRUE(ByteVector(setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(setupInput.size())) ==
                setupInput);
    EXPECT_EQ(trailer.size(), static_cast<std::size_t>(TrailerSize(2)));

    ByteVector stream = Slurp(Out() / "Quillmar.001");
    EXPECT_EQ(stream.size(), 1000u);
    const ByteVector second = Slurp(Out() / "Quillmar.002");
    stream.insert(stream.end(), second.begin(), second.end());
    const ByteVector expanded = ExpandInMemory(stream, expandedSize);
    ASSERT_EQ(expanded.size(), static_cast<std::size_t>(expandedSize));

    const auto piece = [&](std::int32_t from, std::int32_t size) {
        return ByteVector(expanded.begin() + from, expanded.begin() + from + size);
    };
    EXPECT_TRUE(piece(0, table[0].Offset) == Slurp(In("Quillmark.Exe")));
    EXPECT_TRUE(piece(table[0].Offset, table[0].Size) == Slurp(In("Quill.hlp")));
    ByteVector uninstaller = Slurp(In("UnInstal.Exe"));
    uninstaller.insert(uninstaller.end(), trailer.begin(), trailer.end());
    EXPECT_TRUE(piece(table[1].Offset, table[1].Size) == uninstaller);
}

TEST_F(QkpackTest, QuietRunPrintsNothing)
{
    const RunResult run = Qkpack("-q --setup " + Quote(In("Setup.exe")) + " --main " + Quote(In("Quillmark.Exe")) +
                           " -o " + Quote(Out().string()) + " " + Quote(In("Quill.hlp")) + " " +
                           Quote(In("UnInstal.Exe")));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(OutputFiles().count("Quillmar.00" + std::to_string(QK_DISK_COUNT)), 1u);
}

TEST_F(QkpackTest, HelpNamesTheExitCodes)
{
    const RunResult run = Qkpack("--help");
    EXPECT_EQ(run.exitCode, 0);
    for (const char* text : {"--max-volume-size", "--uninstaller", "Exit codes", "  4  the medium does not fit"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

}  // namespace
