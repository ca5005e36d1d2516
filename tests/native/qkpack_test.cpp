// Runs the qkpack tool on small fixtures: every bad input gives its message and
// exit code and leaves nothing in the output folder; a good run writes a medium
// that expands to its inputs.

#include "package/crc32.h"
#include "package/disk_count_mark.h"
#include "package/integrity_record.h"
#include "package/package_writer.h"
#include "package/pe_signature.h"
#include "expand_in_memory.h"
#include "package/uninstall_record.h"
#include "runtime/file_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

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

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

struct RunResult {
    int ExitCode;
    std::string Out;
    std::string Err;
};

// A setup executable as this project builds it: an image with its DiskCount mark.
std::string SetupImage(const char* mark)
{
    return std::string("MZ setup image, no table\0", 25) + mark + '\0';
}

// A main program: the body behind the headers of a Windows program, an MZ header
// that points to a PE signature.
std::string WindowsProgram(const std::string& body)
{
    return "MZ" + std::string(58, ' ') + std::string("\x40\0\0\0PE\0\0", 8) + body;
}

class QkpackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qk-qkpack-XXXXXX";
        root_ = mkdtemp(pattern);
        Put(root_ / "in/Setup.exe", SetupImage(QK_DISK_COUNT_MARK(1)));
        Put(root_ / "in/SetupDisk2.exe", SetupImage(QK_DISK_COUNT_MARK(2)));
        Put(root_ / "in/SetupDisk3.exe", SetupImage(QK_DISK_COUNT_MARK(3)));
        std::mt19937 random(3);
        std::string noise(1500, ' ');
        for (char& c : noise)
            c = static_cast<char>(random());
        // About 1.5 KB compressed: the volume sizes below cut it in two.
        Put(root_ / "in/Quillmark.Exe", WindowsProgram(std::string(3000, 'q') + noise));
        Put(root_ / "in/Quill.hlp", "help text, help text, help text");
        Put(root_ / "in/UnInstal.Exe", "MZ uninstaller");
        Put(root_ / "in/order.txt", "Quill.hlp\r\nUnInstal.Exe\n\n");
        fs::create_directories(Out());
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string In(const std::string& name) const { return (root_ / "in" / name).string(); }
    fs::path Out() const { return root_ / "out"; }

    // environment: assignments put before the command, such as TMPDIR='...'.
    RunResult Qkpack(const std::string& arguments, const std::string& environment = std::string()) const
    {
        return Run(environment + " " + Quote(QKPACK_PATH) + " " + arguments);
    }
    RunResult Qkunpack(const std::string& arguments) const { return Run(Quote(QKUNPACK_PATH) + " " + arguments); }

    RunResult Run(const std::string& command) const
    {
        const std::string out = (root_ / "stdout").string();
        const std::string err = (root_ / "stderr").string();
        const int status = std::system((command + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Text(out), Text(err)};
    }

    // The usual inputs, with the members given by the order list.
    std::string Inputs(const std::string& order = "order.txt", const std::string& setup = "Setup.exe") const
    {
        return "--setup " + Quote(In(setup)) + " --main " + Quote(In("Quillmark.Exe")) + " --members " +
               Quote((root_ / "in").string()) + " --order " + Quote(In(order)) + " -o " + Quote(Out().string());
    }

    std::set<std::string> OutputFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Out()))
            names.insert(entry.path().filename().string());
        return names;
    }

    FileTable TableOf(const fs::path& setup) const
    {
        File::Handle file =
            File::Open(setup.string(), File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
        std::int32_t expandedSize = 0;
        FileTable table;
        ReadTrailer(file, expandedSize, table);
        File::Close(file);
        return table;
    }

    fs::path root_;
};

// Every refusal comes before anything is compressed or written: the output folder
// keeps only what it held.
TEST_F(QkpackTest, BadInputsAreRefusedAndLeaveNothingBehind)
{
    Put(Out() / "keep.txt", "a file of the maker's own");
    Put(root_ / "in/TwentyCharacters.txt", "x");
    Put(root_ / "in/sub\\A.txt", "x");
    Put(root_ / "in/sub/A.txt", "x");
    Put(root_ / "in/C:A.txt", "x");
    Put(root_ / "in/long.txt", "TwentyCharacters.txt\nUnInstal.Exe\n");
    Put(root_ / "in/backslash.txt", "sub\\A.txt\nUnInstal.Exe\n");
    Put(root_ / "in/slash.txt", "sub/A.txt\nUnInstal.Exe\n");
    Put(root_ / "in/colon.txt", "C:A.txt\nUnInstal.Exe\n");
    Put(root_ / "in/dot.txt", "Quill.hlp\n.\nUnInstal.Exe\n");
    Put(root_ / "in/dotdot.txt", "..\nUnInstal.Exe\n");
    Put(root_ / "in/twice.txt", "Quill.hlp\nQUILL.HLP\nUnInstal.Exe\n");
    Put(root_ / "in/device.txt", "CON.txt\nUnInstal.Exe\n");
    Put(root_ / "in/trailing.txt", "Notes.\nUnInstal.Exe\n");
    Put(root_ / "in/mainname.txt", "quillmark.exe\nUnInstal.Exe\n");
    Put(root_ / "in/star.txt", "*.txt\nUnInstal.Exe\n");
    Put(root_ / "in/omega.txt", "\xCE\xA9mega.txt\nUnInstal.Exe\n");
    Put(root_ / "in/latin1.txt", "Caf\xE9.txt\nUnInstal.Exe\n");
    Put(root_ / "in/none.txt", "\n# nothing\n");
    Put(root_ / "in/missing.txt", "Quill.hlp\nGone.dat\nUnInstal.Exe\n");
    Put(root_ / "in/nouninstaller.txt", "Quill.hlp\n");
    Put(root_ / "in/NoMark.exe", "MZ an image without the mark");
    Put(root_ / "in/TwoMarks.exe", SetupImage(QK_DISK_COUNT_MARK(1)) + QK_DISK_COUNT_MARK(3));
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
    const std::string out = " -o " + Quote(Out().string()) + " --force";
    const std::string hlp = " " + Quote(In("Quill.hlp")) + " " + Quote(In("UnInstal.Exe"));

    const struct {
        const char* What;
        std::string Arguments;
        int ExitCode;
        std::string Message;
    } cases[] = {
        {"20-character name", Inputs("long.txt"), 1, "\"TwentyCharacters.txt\" has 20 characters, more than 19"},
        {"backslash", Inputs("backslash.txt"), 1, "\"sub\\A.txt\" holds \"\\\", which a file name cannot hold"},
        {"slash", Inputs("slash.txt"), 1, "\"sub/A.txt\" holds \"/\", which a file name cannot hold"},
        {"colon", Inputs("colon.txt"), 1, "\"C:A.txt\" holds \":\", which a file name cannot hold"},
        {"star", Inputs("star.txt"), 1, "\"*.txt\" holds \"*\", which a file name cannot hold"},
        {"dot", Inputs("dot.txt"), 1, "member 2 \".\" ends in a dot or a space, which Windows strips"},
        {"dot dot", Inputs("dotdot.txt"), 1, "member 1 \"..\" ends in a dot or a space"},
        {"same name twice", Inputs("twice.txt"), 1,
         "member 2 \"QUILL.HLP\" has the name of member 1 \"Quill.hlp\" (letter case aside)"},
        {"device name", Inputs("device.txt"), 1, "member 1 \"CON.txt\" is a Windows device name"},
        {"trailing dot", Inputs("trailing.txt"), 1, "member 1 \"Notes.\" ends in a dot or a space"},
        {"main program's name", Inputs("mainname.txt"), 1,
         "member 1 \"quillmark.exe\" has the name of the main program \"Quillmark.Exe\""},
        {"no Windows-1252 form", Inputs("omega.txt"), 1,
         "member 1 \"\xCE\xA9mega.txt\" holds \"\xCE\xA9\", a character Windows-1252 does not have"},
        {"not UTF-8", Inputs("latin1.txt"), 1, "member 1 \"Caf\\xE9.txt\" is not UTF-8 text"},
        {"no member", Inputs("none.txt"), 1, "the package has no member"},
        {"256 members",
         setup + main + out + " --no-uninstaller --members " + Quote(In("many")) + " --order " + Quote(In("many.txt")),
         1, "256 members, more than 255"},
        {"2 GiB in all", setup + " --main " + Quote(In("Huge.bin")) + out + hlp, 1,
         "bytes; a package holds at most 2147483647"},
        {"missing member", Inputs("missing.txt"), 3, "member \"Gone.dat\""},
        {"missing main program", setup + " --main " + Quote(In("Nothing.Exe")) + out + hlp, 3, "the main program"},
        {"main program is a folder", setup + " --main " + Quote(In("sub")) + out + hlp, 3,
         "cannot read the main program " + In("sub") + ": it is a folder"},
        {"main program is text", setup + " --main " + Quote(In("Quill.hlp")) + out + " " + Quote(In("UnInstal.Exe")), 1,
         "the main program " + In("Quill.hlp") +
             " is not a Windows program (an MZ image with a PE header), which Setup installs as Quillmark.Exe and "
             "starts"},
        {"a folder as a member", setup + main + out + " " + Quote(In("sub")) + " " + Quote(In("UnInstal.Exe")), 3,
         "cannot read member \"sub\" " + In("sub") + ": it is a folder; give its files, or --members " + In("sub") +
             " to pack the files in it"},
        {"a medium's file as a member", setup + main + out + " " + Quote(In("Setup.exe")) + hlp, 1,
         "member 1 \"Setup.exe\" (" + In("Setup.exe") + ") is a file of a medium, no part of the product"},
        {"missing setup", " --setup " + Quote(In("None.exe")) + main + out + hlp, 3, "the setup executable"},
        {"missing member list", Inputs("absent.txt"), 3, "cannot read the member list"},
        {"no UnInstal.Exe", Inputs("nouninstaller.txt"), 1,
         "the product has no member UnInstal.Exe, which Setup registers as the uninstall command; add it, or "
         "pass --no-uninstaller"},
        {"uninstaller not a member", Inputs() + " --uninstaller Remove.Exe", 1,
         "the uninstaller \"Remove.Exe\" is not a member"},
        {"setup without the mark", Inputs("order.txt", "NoMark.exe"), 1,
         "NoMark.exe carries no DiskCount mark, so qkpack cannot tell how many volumes it reads. Give the "
         "Setup.exe or SetupDisk2.exe to SetupDisk4.exe that this project builds"},
        {"setup with two marks", Inputs("order.txt", "TwoMarks.exe"), 1, "carries more than one DiskCount mark"},
        {"three volumes for a one-volume setup", Inputs() + " --volumes 3 --disk-count 3", 5,
         "--volumes 3: the setup executable " + In("Setup.exe") +
             " reads 1 volume(s) (its DiskCount), so Setup "
             "would install a medium of 3 wrongly. Give SetupDisk3.exe"},
        {"disk count other than the mark", Inputs("order.txt", "SetupDisk2.exe") + " --disk-count 1", 5,
         "--disk-count 1: the setup executable"},
        {"unknown option", Inputs() + " --frob", 2, "The following argument was not expected: --frob"},
        {"five volumes", Inputs() + " --volumes 5", 2, "--volumes: Value 5 not in range"},
        {"no setup", main + out + hlp, 2, "--setup is required"},
        {"no output", setup + main + hlp, 2, "--output is required"},
        {"both member forms", Inputs() + hlp, 2, "MEMBER excludes --members"},
        {"order without folder", setup + main + out + " --order " + Quote(In("order.txt")), 2,
         "--order requires --members"},
        {"no member given", setup + main + out, 2, "no member given"},
        {"uninstaller and none", Inputs() + " --uninstaller UnInstal.Exe --no-uninstaller", 2,
         "--uninstaller excludes --no-uninstaller"},
    };
    for (const auto& c : cases) {
        const RunResult run = Qkpack(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.What << ": " << run.Err;
        EXPECT_EQ(OutputFiles(), std::set<std::string>{"keep.txt"}) << c.What;
    }
}

// Every input fault that can be known before compressing is reported at once, one a
// line, with the first one's exit code.
TEST_F(QkpackTest, ReportsEveryInputFaultAtOnce)
{
    Put(root_ / "in/TwentyCharacters.txt", "x");
    const RunResult run = Qkpack("--setup " + Quote(In("Setup.exe")) + " --main " + Quote(In("Quill.hlp")) + " -o " +
                                 Quote(Out().string()) + " " + Quote(In("TwentyCharacters.txt")) + " " +
                                 Quote(In("Gone.dat")) + " " + Quote(In("UnInstal.Exe")));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "qkpack: member 1 \"TwentyCharacters.txt\" has 20 characters, more than 19\n"
                       "qkpack: the main program " +
                           In("Quill.hlp") +
                           " is not a Windows program (an MZ image with a PE header), which Setup installs as "
                           "Quillmark.Exe and starts\n"
                           "qkpack: cannot read member \"Gone.dat\" " +
                           In("Gone.dat") + ": File not found\n");
    EXPECT_TRUE(OutputFiles().empty());
}

// An output folder that holds an input, or is the members folder, is refused before
// anything is read, whatever --force says: the inputs stay as they were.
TEST_F(QkpackTest, RefusesAnOutputFolderThatHoldsItsInputs)
{
    const std::string out = Out().string();
    for (const char* name : {"Setup.exe", "Quillmark.Exe", "UnInstal.Exe"})
        fs::copy_file(In(name), Out() / name);
    const std::string inOut = (Out() / "X").parent_path().string() + "/";
    const struct {
        const char* What;
        std::string Arguments;
        std::string Message;
    } cases[] = {
        {"the setup executable",
         "--setup " + Quote(inOut + "Setup.exe") + " --main " + Quote(In("Quillmark.Exe")) + " " +
             Quote(In("UnInstal.Exe")),
         "qkpack: the output folder " + out + " holds the setup executable " + inOut +
             "Setup.exe, which qkpack reads; the medium written there could replace or remove it, so give -o "
             "another folder\n"},
        {"the main program and a member",
         "--setup " + Quote(In("Setup.exe")) + " --main " + Quote(inOut + "Quillmark.Exe") + " " +
             Quote(In("Quill.hlp")) + " " + Quote(inOut + "UnInstal.Exe"),
         "qkpack: the output folder " + out + " holds the main program " + inOut + "Quillmark.Exe and member " +
             "\"UnInstal.Exe\" " + inOut +
             "UnInstal.Exe, which qkpack reads; the medium written there could replace or remove them, so give -o "
             "another folder\n"},
        {"the members folder",
         "--setup " + Quote(In("Setup.exe")) + " --main " + Quote(In("Quillmark.Exe")) + " --members " + Quote(out),
         "qkpack: the output folder " + out +
             " is the members folder (--members): the medium would be written among the files it packs, and packed "
             "again the next time; give -o another folder\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = Qkpack(c.Arguments + " -o " + Quote(out) + " --force");
        EXPECT_EQ(run.ExitCode, 2) << c.What;
        EXPECT_EQ(run.Err, c.Message) << c.What;
        EXPECT_EQ(OutputFiles(), (std::set<std::string>{"Setup.exe", "Quillmark.Exe", "UnInstal.Exe"})) << c.What;
        for (const char* name : {"Setup.exe", "Quillmark.Exe", "UnInstal.Exe"})
            EXPECT_TRUE(Slurp(Out() / name) == Slurp(In(name))) << c.What << ": " << name;
    }
}

// A product folder that holds a subfolder, a FIFO, a file named as the main program,
// litter, an earlier medium and a file the maker excludes: each is named as left out,
// with the reason, and none is packed; with an order file, what it leaves out is
// named too, and what it names is packed whatever a listing would leave out.
TEST_F(QkpackTest, NamesEveryFileOfTheFolderItLeavesOut)
{
    const fs::path product = root_ / "product";
    fs::create_directories(product);
    for (const char* name : {"UnInstal.Exe", "Quill.hlp"})
        fs::copy_file(In(name), product / name);
    for (const char* name : {"a.txt", "quillmark.exe", ".DS_Store", "README.TXT~", "notes.bak"})
        Put(product / name, name);
    fs::create_directories(product / "subfolder");
    ASSERT_EQ(mkfifo((product / "pipe").c_str(), 0600), 0);
    // The first medium, packed from the product into a folder of its own and then
    // copied into the product folder.
    ASSERT_EQ(Qkpack(Inputs() + " -q").ExitCode, 0);
    for (const char* name : {"Setup.exe", "Quillmar.001"})
        fs::copy_file(Out() / name, product / name);
    fs::copy_file(Out() / "Quillmar.001", product / "quillmar.002");
    const std::string main = In("Quillmark.Exe");
    const std::string left = "qkpack: left out ";
    const std::string shared = left + "\"Quillmar.001\": a file of a medium\n" + left +
                               "\"quillmar.002\": a file of a medium\n" + left +
                               "\"quillmark.exe\": named as the main program, which --main gives (" + main + ")\n";
    const std::string order = (product / "order.txt").string();
    Put(order, "Quill.hlp\n.DS_Store\nUnInstal.Exe\n");
    const struct {
        const char* What;
        std::string Extra;
        std::string Said;
        std::vector<std::string> Packed;
    } cases[] = {
        {"the whole folder",
         " --exclude '*.BAK'",
         left + "\".DS_Store\": editor or system litter (matches .DS_Store; --no-default-excludes packs it)\n" + left +
             "\"notes.bak\": matches --exclude *.BAK\n" + left + "\"pipe\": not a regular file\n" + shared + left +
             "\"README.TXT~\": editor or system litter (matches *~; --no-default-excludes packs it)\n" + left +
             "\"Setup.exe\": a file of a medium\n" + left + "\"subfolder\": a folder (qkpack packs no subfolder)\n",
         {"a.txt", "order.txt", "Quill.hlp", "UnInstal.Exe"}},
        {"an order file",
         " --order " + Quote(order),
         left + "\"a.txt\": not named in the order file " + order + "\n" + left +
             "\"notes.bak\": not named in the order file " + order + "\n" + left +
             "\"order.txt\": not named in the order file " + order + "\n" + left + "\"pipe\": not a regular file\n" +
             shared + left + "\"README.TXT~\": editor or system litter (matches *~; --no-default-excludes packs it)\n" +
             left + "\"Setup.exe\": a file of a medium\n" + left +
             "\"subfolder\": a folder (qkpack packs no subfolder)\n",
         {"Quill.hlp", ".DS_Store", "UnInstal.Exe"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(Out());
        const RunResult run = Qkpack("--setup " + Quote(In("Setup.exe")) + " --main " + Quote(main) + " --members " +
                                     Quote(product.string()) + c.Extra + " -o " + Quote(Out().string()));
        ASSERT_EQ(run.ExitCode, 0) << c.What << ": " << run.Err;
        EXPECT_EQ(run.Err, c.Said) << c.What;
        std::vector<std::string> names;
        for (const FileEntry& entry : TableOf(Out() / "Setup.exe"))
            names.push_back(entry.Name);
        EXPECT_EQ(names, c.Packed) << c.What;
    }
}

TEST_F(QkpackTest, RefusesASetupExecutableThatAlreadyCarriesATable)
{
    ASSERT_EQ(Qkpack(Inputs() + " -q").ExitCode, 0);
    fs::copy_file(Out() / "Setup.exe", In("Packed.exe"));
    fs::remove_all(Out());
    const RunResult run = Qkpack("--setup " + Quote(In("Packed.exe")) + " --main " + Quote(In("Quillmark.Exe")) +
                                 " -o " + Quote(Out().string()) + " " + Quote(In("UnInstal.Exe")));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("Packed.exe already carries a member table"), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(QkpackTest, OutputFolderThatIsAFileCannotBeWritten)
{
    Put(root_ / "blocked", "a file");
    const RunResult run = Qkpack("--setup " + Quote(In("Setup.exe")) + " --main " + Quote(In("Quillmark.Exe")) +
                                 " -o " + Quote((root_ / "blocked").string()) + " " + Quote(In("UnInstal.Exe")));
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_NE(run.Err.find("cannot make the output folder"), std::string::npos) << run.Err;
}

// A folder that takes no file is found out before anything is compressed, and the
// message names the folder (here one of the kernel's, which nobody may write into).
TEST_F(QkpackTest, AnUnwritableOutputFolderFailsBeforeCompressing)
{
    const RunResult run = Qkpack("--setup " + Quote(In("Setup.exe")) + " --main " + Quote(In("Quillmark.Exe")) +
                                 " -o /proc/self --force " + Quote(In("UnInstal.Exe")));
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Err.rfind("qkpack: cannot write into the output folder /proc/self: ", 0), 0u) << run.Err;
    EXPECT_EQ(run.Err.find("partial"), std::string::npos) << run.Err;
}

// The setup executable is already in place when the first volume cannot take its
// name: it is removed again, and the folder keeps only what was there before.
TEST_F(QkpackTest, FailureWhileRenamingRemovesWhatWasWritten)
{
    fs::create_directories(Out() / "Quillmar.001" / "in the way");
    const RunResult run = Qkpack(Inputs() + " --force");
    EXPECT_EQ(run.ExitCode, 3) << run.Err;
    EXPECT_NE(run.Err.find("Quillmar.001"), std::string::npos) << run.Err;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"Quillmar.001"}));
}

// Files other than an earlier medium stop qkpack unless --force; the files of an
// earlier medium, in any letter case, are replaced or removed.
TEST_F(QkpackTest, OutputFolderHoldsOnlyTheNewMedium)
{
    Put(Out() / "notes.txt", "the maker's own");
    const RunResult refused = Qkpack(Inputs());
    EXPECT_EQ(refused.ExitCode, 4);
    EXPECT_NE(refused.Err.find("the output folder " + Out().string() +
                               " holds \"notes.txt\", which are no part of an earlier medium; give an empty "
                               "folder, or --force to write beside them"),
              std::string::npos)
        << refused.Err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"notes.txt"});

    ASSERT_EQ(Qkpack(Inputs("order.txt", "SetupDisk3.exe") + " --force -q").ExitCode, 0);
    fs::rename(Out() / "Quillmar.003", Out() / "quillmar.003");
    fs::rename(Out() / "Quillmar.001", Out() / "QUILLMAR.001");
    fs::rename(Out() / "SetupDisk3.exe", Out() / "setupdisk2.exe");
    fs::remove(Out() / "notes.txt");
    const RunResult again = Qkpack(Inputs("order.txt", "SetupDisk2.exe"));
    EXPECT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_NE(again.Out.find("removed " + (Out() / "quillmar.003").string() + " of the earlier medium"),
              std::string::npos)
        << again.Out;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"SetupDisk2.exe", "Quillmar.001", "Quillmar.002"}));
}

// Reads the medium as Setup.exe would: the table from the executable's end, the
// volumes joined and expanded, each file cut out at its offset.
TEST_F(QkpackTest, WrittenMediumExpandsToItsInputs)
{
    fs::permissions(In("SetupDisk2.exe"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const RunResult run = Qkpack(Inputs("order.txt", "SetupDisk2.exe") + " --max-volume-size 1000 --disk-count 2");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err.find("compressing"), std::string::npos) << "no progress when standard error is not a terminal";
    EXPECT_NE(run.Out.find("checked: the volumes expand"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("2 volume(s), as the setup executable reads"), std::string::npos) << run.Out;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"SetupDisk2.exe", "Quillmar.001", "Quillmar.002"}));
    EXPECT_EQ(fs::status(Out() / "SetupDisk2.exe").permissions(), fs::status(In("SetupDisk2.exe")).permissions());

    const FileTable table = TableOf(Out() / "SetupDisk2.exe");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].Name, "Quill.hlp");
    EXPECT_EQ(table[1].Name, "UnInstal.Exe");

    const ByteVector setup = Slurp(Out() / "SetupDisk2.exe");
    const ByteVector setupInput = Slurp(In("SetupDisk2.exe"));
    // The input, zero bytes that make the file a multiple of 8 bytes long, the trailer.
    const std::size_t padding =
        static_cast<std::size_t>(AlignmentPadding(static_cast<std::int64_t>(setupInput.size()) + TrailerSize(2)));
    const ByteVector trailer(setup.begin() + static_cast<std::ptrdiff_t>(setupInput.size() + padding), setup.end());
    EXPECT_TRUE(ByteVector(setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(setupInput.size())) ==
                setupInput);
    EXPECT_EQ(std::count(setup.begin() + static_cast<std::ptrdiff_t>(setupInput.size()),
                         setup.begin() + static_cast<std::ptrdiff_t>(setupInput.size() + padding), 0),
              static_cast<std::ptrdiff_t>(padding));
    EXPECT_EQ(setup.size() % 8, 0u);
    EXPECT_EQ(trailer.size(), static_cast<std::size_t>(TrailerSize(2)));

    ByteVector stream = Slurp(Out() / "Quillmar.001");
    EXPECT_EQ(stream.size(), 1000u);
    const ByteVector second = Slurp(Out() / "Quillmar.002");
    stream.insert(stream.end(), second.begin(), second.end());
    std::int32_t expandedSize = table.back().Offset + table.back().Size;
    const ByteVector expanded = ExpandInMemory(stream, expandedSize);
    ASSERT_EQ(expanded.size(), static_cast<std::size_t>(expandedSize));

    const auto piece = [&](std::int32_t from, std::int32_t size) {
        return ByteVector(expanded.begin() + from, expanded.begin() + from + size);
    };
    EXPECT_TRUE(piece(0, table[0].Offset) == Slurp(In("Quillmark.Exe")));
    EXPECT_TRUE(piece(table[0].Offset, table[0].Size) == Slurp(In("Quill.hlp")));
    // The uninstaller's copy of the trailer has the same records, but the uninstall
    // record for spare name bytes: the CRC-32 of the help file and, in the
    // uninstaller's own record, of the main program.
    const ByteVector uninstaller = Slurp(In("UnInstal.Exe"));
    const ByteVector placed = piece(table[1].Offset, table[1].Size);
    ASSERT_EQ(placed.size(), uninstaller.size() + trailer.size());
    EXPECT_TRUE(ByteVector(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(uninstaller.size())) ==
                uninstaller);
    const ByteVector copy(placed.begin() + static_cast<std::ptrdiff_t>(uninstaller.size()), placed.end());
    EXPECT_FALSE(copy == trailer);
    const fs::path copyFile = root_ / "copy";
    Put(copyFile, std::string(copy.begin(), copy.end()));
    FileTable copyTable = TableOf(copyFile);
    const UninstallRecord record = ReadUninstallRecord(copyTable, "UNINSTAL.EXE");
    ASSERT_TRUE(record.Present);
    const ByteVector program = Slurp(In("Quillmark.Exe"));
    const ByteVector help = Slurp(In("Quill.hlp"));
    EXPECT_EQ(record.MainProgramCrc, Crc32Update(0, program.data(), program.size()));
    EXPECT_EQ(record.MemberCrcKnown, (std::vector<bool>{true, false}));
    EXPECT_EQ(record.MemberCrcs[0], Crc32Update(0, help.data(), help.size()));
    for (std::size_t i = 0; i < copyTable.size(); ++i)
        copyTable[i].Spare = table[i].Spare;
    EXPECT_TRUE(EncodeTrailer(copyTable, expandedSize) == trailer);
}

// Fixed bytes from a 64-bit linear congruential generator, the same on every machine.
class FixedBytes {
public:
    explicit FixedBytes(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() { return state_ = state_ * 6364136223846793005ull + 1442695040888963407ull; }

    // Words with spaces and line ends.
    std::string Text(std::size_t size)
    {
        static const char* const words[] = {"quill", "mark",  "setup",  "install", "the",     "of",
                                            "and",   "files", "volume", "disk",    "program", "help"};
        std::string text;
        while (text.size() < size) {
            const std::uint64_t x = Next();
            text += words[(x >> 33) % 12];
            text += (x >> 40) % 10 == 0 ? '\n' : ' ';
        }
        return text.substr(0, size);
    }

    std::string Noise(std::size_t size)
    {
        std::string noise(size, ' ');
        for (char& c : noise)
            c = static_cast<char>(Next() >> 56);
        return noise;
    }

private:
    std::uint64_t state_;
};

std::uint64_t Fnv1a(const ByteVector& bytes)
{
    std::uint64_t value = 14695981039346656037ull;
    for (std::uint8_t byte : bytes)
        value = (value ^ byte) * 1099511628211ull;
    return value;
}

// The same inputs make the same medium, byte for byte, as they did when qkpack still
// held the whole package in memory: the digests below are of media it wrote (those of
// the optimal parse since the parse tries only the longest match where it reaches
// as far as a step can, which changed the stream, not the way qkpack writes it; the
// setup executables' since their trailers carry the integrity record, and zero bytes
// before the trailer that make them a multiple of 8 bytes long; the later volumes'
// since the uninstaller's copy of the table carries the CRC-32s of the installed
// files; all of them since the main program starts with a Windows program's
// headers, which qkpack asks for). The main program spans three of the encoder's chunks (text, then noise the parse
// leaves to the greedy pass, then a run); the cuts are the equal one and the one by size.
TEST_F(QkpackTest, MediaStayByteForByteWhatTheyWere)
{
    FixedBytes bytes(15);
    const std::string text = bytes.Text(400000);
    const std::string noise = bytes.Noise(150000);
    std::string run;
    for (int k = 0; k < 15000; ++k)
        run += "ABCDEFGHIJ";
    Put(root_ / "in/Quillmark.Exe", WindowsProgram(text + noise + run));
    Put(root_ / "in/Quill.hlp", bytes.Text(5000));
    Put(root_ / "in/Empty.dat", "");
    Put(root_ / "in/UnInstal.Exe", "MZ uninstaller" + bytes.Noise(300));
    Put(root_ / "in/fixed.txt", "Quill.hlp\nEmpty.dat\nUnInstal.Exe\n");

    struct File {
        const char* Name;
        std::uintmax_t Size;
        std::uint64_t Digest;
    };
    const struct {
        const char* What;
        std::string Arguments;
        std::vector<File> Files;
    } cases[] = {
        {"three nearly equal volumes",
         Inputs("fixed.txt", "SetupDisk3.exe"),
         {{"SetupDisk3.exe", 144, 0x7224d3cd4da5ff3bull},
          {"Quillmar.001", 75468, 0xff8812a5101fb056ull},
          {"Quillmar.002", 75468, 0xe635fe95e186d38aull},
          {"Quillmar.003", 75468, 0xcbbbf3fd96e8fbb4ull}}},
        {"volumes cut by size",
         Inputs("fixed.txt", "SetupDisk3.exe") + " --max-volume-size 100000",
         {{"SetupDisk3.exe", 144, 0x7224d3cd4da5ff3bull},
          {"Quillmar.001", 100000, 0x96a146ed4d4a9fb7ull},
          {"Quillmar.002", 100000, 0xf712993e23b5f31cull},
          {"Quillmar.003", 26404, 0x43deba4a25980ef7ull}}},
        {"the fast parse",
         Inputs("fixed.txt") + " --fast",
         {{"Setup.exe", 144, 0x6891e550ac2a522dull}, {"Quillmar.001", 230036, 0x53840b14130dc148ull}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(Out());
        const RunResult run = Qkpack(c.Arguments + " -q");
        ASSERT_EQ(run.ExitCode, 0) << c.What << ": " << run.Err;
        std::set<std::string> names;
        for (const File& file : c.Files) {
            names.insert(file.Name);
            EXPECT_EQ(fs::file_size(Out() / file.Name), file.Size) << c.What << ": " << file.Name;
            EXPECT_EQ(Fnv1a(Slurp(Out() / file.Name)), file.Digest) << c.What << ": " << file.Name;
        }
        EXPECT_EQ(OutputFiles(), names) << c.What;
    }
}

// --fast trades size for time: its medium passes the same check after writing, and
// its stream is no smaller.
TEST_F(QkpackTest, FastParseWritesASoundMedium)
{
    ASSERT_EQ(Qkpack(Inputs()).ExitCode, 0);
    const std::size_t optimal = Slurp(Out() / "Quillmar.001").size();
    fs::remove_all(Out());
    const RunResult fast = Qkpack(Inputs() + " --fast");
    ASSERT_EQ(fast.ExitCode, 0) << fast.Err;
    EXPECT_NE(fast.Out.find("checked: the volumes expand"), std::string::npos) << fast.Out;
    EXPECT_GE(Slurp(Out() / "Quillmar.001").size(), optimal);
}

// The volumes are cut as the setup executable reads them; a maximum size too small
// for them is refused before anything is written, with the size that fits.
TEST_F(QkpackTest, VolumeSizesFollowTheSetupsDiskCount)
{
    const RunResult tooSmall = Qkpack(Inputs("order.txt", "SetupDisk2.exe") + " --max-volume-size 100");
    EXPECT_EQ(tooSmall.ExitCode, 5);
    const std::string fits = "the smallest --max-volume-size that fits is ";
    const auto at = tooSmall.Err.find(fits);
    ASSERT_NE(at, std::string::npos) << tooSmall.Err;
    EXPECT_NE(tooSmall.Err.find("(with SetupDisk4.exe, "), std::string::npos) << tooSmall.Err;
    EXPECT_TRUE(OutputFiles().empty());
    const std::string smallest = std::to_string(std::stoll(tooSmall.Err.substr(at + fits.size())));

    ASSERT_EQ(Qkpack(Inputs("order.txt", "SetupDisk2.exe") + " --max-volume-size " + smallest).ExitCode, 0);
    EXPECT_LE(fs::file_size(Out() / "Quillmar.001"), std::stoull(smallest));
    EXPECT_LE(fs::file_size(Out() / "Quillmar.002"), std::stoull(smallest));

    // A size that would fill fewer volumes than the setup reads: nearly equal ones.
    fs::remove_all(Out());
    ASSERT_EQ(Qkpack(Inputs("order.txt", "SetupDisk3.exe") + " --max-volume-size 100000").ExitCode, 0);
    const auto first = static_cast<long long>(fs::file_size(Out() / "Quillmar.001"));
    EXPECT_GT(first, 0);
    EXPECT_LE(std::abs(first - static_cast<long long>(fs::file_size(Out() / "Quillmar.003"))), 1);
}

// Member names as a user writes them: the order file with a byte-order mark, CR LF,
// blanks and comments, a UTF-8 name stored in Windows-1252, or a whole folder.
TEST_F(QkpackTest, MembersFromAnOrderFileOrAFolder)
{
    Put(root_ / "in/Caf\xC3\xA9.txt", "caf\xC3\xA9");
    Put(root_ / "in/written.txt", "\xEF\xBB\xBFQuill.hlp  \r\n# the uninstaller goes last\r\n\tCaf\xC3\xA9.txt\t\r\n"
                                  "\r\nUnInstal.Exe \r\n");
    ASSERT_EQ(Qkpack(Inputs("written.txt")).ExitCode, 0);
    FileTable table = TableOf(Out() / "Setup.exe");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].Name, "Quill.hlp");
    EXPECT_EQ(table[1].Name, "Caf\xE9.txt");
    EXPECT_EQ(table[2].Name, "UnInstal.Exe");

    const fs::path folder = root_ / "product";
    fs::create_directories(folder);
    for (const char* name : {"Quillmark.Exe", "UnInstal.Exe", "Quill.hlp"})
        fs::copy_file(In(name), folder / name);
    Put(folder / "a.txt", "a");
    fs::create_directories(folder / "subfolder");
    fs::remove_all(Out());
    const RunResult run =
        Qkpack("--setup=" + Quote(In("Setup.exe")) + " --main=" + Quote((folder / "Quillmark.Exe").string()) +
               " --members " + Quote(folder.string()) + " -o " + Quote(Out().string()));
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    table = TableOf(Out() / "Setup.exe");
    std::vector<std::string> names;
    for (const FileEntry& entry : table)
        names.push_back(entry.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "Quill.hlp", "UnInstal.Exe"}));
}

// The setup executable's trailer carries the integrity record of the expanded data,
// as much of it as the names leave room for, and qkpack says what it covers; with no
// name of at most 11 characters there is none, and qkpack says so. It says as well
// which files the uninstaller's copy of the table has no CRC-32 for.
TEST_F(QkpackTest, WritesTheIntegrityRecordTheNamesLeaveRoomFor)
{
    Put(root_ / "in/SIXTEEN_CHARS.XY", "sixteen");
    Put(root_ / "in/TWELVE_CHARS", "twelve");
    Put(root_ / "in/long.txt", "Quill.hlp\nSIXTEEN_CHARS.XY\nUnInstal.Exe\n");
    Put(root_ / "in/longer.txt", "TWELVE_CHARS\nSIXTEEN_CHARS.XY\n");
    const struct {
        const char* Order;
        const char* Extra;
        IntegrityRoom Room;
        const char* Said;
        const char* UninstallerSaid;  // on standard output; on standard error when a CRC is missing
    } cases[] = {
        {"order.txt", "", IntegrityRoom::StreamAndMembers,
         "qkpack: checksum: the CRC-32 of the expanded data, in the spare name bytes; each member carries a CRC-32 "
         "of its own too but member 1 \"Quill.hlp\", whose name leaves no room, and the main program\n",
         "qkpack: uninstaller: its copy of the member table carries the CRC-32 of every file it may remove\n"},
        {"long.txt", "", IntegrityRoom::StreamOnly,
         "qkpack: checksum: the CRC-32 of the expanded data, in the spare name bytes; no member carries a CRC-32 of "
         "its own (a name of more than 15 characters leaves no room for them), nor does the main program\n",
         "qkpack: uninstaller: no room for the CRC-32 of SIXTEEN_CHARS.XY (a name of more than 15 characters), so "
         "the uninstaller keeps these files, unable to tell them from files changed since the installation\n"},
        {"longer.txt", " --no-uninstaller", IntegrityRoom::None, "qkpack: no checksum: every member name", ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(Out());
        const RunResult run = Qkpack(Inputs(c.Order) + c.Extra);
        ASSERT_EQ(run.ExitCode, 0) << c.Order << ": " << run.Err;
        EXPECT_NE((run.Out + run.Err).find(c.Said), std::string::npos) << run.Out << run.Err;
        const std::string& uninstallerLines = c.Room == IntegrityRoom::StreamAndMembers ? run.Out : run.Err;
        if (*c.UninstallerSaid != '\0')
            EXPECT_NE(uninstallerLines.find(c.UninstallerSaid), std::string::npos) << run.Out << run.Err;
        EXPECT_EQ((run.Out + run.Err).find("uninstaller:") != std::string::npos, *c.UninstallerSaid != '\0');
        const FileTable table = TableOf(Out() / "Setup.exe");
        EXPECT_EQ(IntegrityRoomOf(table), c.Room) << c.Order;
        EXPECT_EQ(ReadIntegrityRecord(table).Present, c.Room != IntegrityRoom::None) << c.Order;
        EXPECT_EQ(ReadIntegrityRecord(table).MemberCrcsPresent, c.Room == IntegrityRoom::StreamAndMembers);
    }
}

// A byte flipped in the compressed data of a member whose name leaves no room for its
// own CRC (the anchor, README.TXT): the check names it with the main program as the
// files it cannot clear, and no member that is sound as damaged.
TEST_F(QkpackTest, AFlippedByteInAMemberWithoutItsOwnCrcIsNamed)
{
    FixedBytes bytes(7);
    Put(root_ / "in/README.TXT", bytes.Noise(200000));
    Put(root_ / "in/A.TXT", bytes.Text(3000));
    Put(root_ / "in/B.TXT", bytes.Text(3000));
    Put(root_ / "in/flip.txt", "README.TXT\nA.TXT\nB.TXT\nUnInstal.Exe\n");
    const RunResult pack = Qkpack(Inputs("flip.txt"));
    ASSERT_EQ(pack.ExitCode, 0) << pack.Err;
    EXPECT_NE(pack.Out.find("qkpack: checksum: the CRC-32 of the expanded data, in the spare name bytes; each member "
                            "carries a CRC-32 of its own too but member 1 \"README.TXT\", whose name leaves no room, "
                            "and the main program\n"),
              std::string::npos)
        << pack.Out;
    {
        std::fstream volume(Out() / "Quillmar.001", std::ios::in | std::ios::out | std::ios::binary);
        volume.seekg(100000);
        const char byte = static_cast<char>(volume.get() ^ 0x10);
        volume.seekp(100000);
        volume.put(byte);
    }
    const RunResult test = Qkunpack("test " + Quote((Out() / "Setup.exe").string()));
    EXPECT_EQ(test.ExitCode, 1) << test.Out;
    EXPECT_NE(test.Out.find("fault: the main program \"Quillmark.Exe\" or member 1 \"README.TXT\", which carry no "
                            "CRC-32 of their own, is damaged: every other member matches its CRC-32\n"),
              std::string::npos)
        << test.Out;
    EXPECT_EQ(test.Out.find("is damaged: its bytes"), std::string::npos) << test.Out;
}

// On a 50-column terminal (a pty that script(1) makes) the progress bar stays on one
// line of at most 49 columns, redrawn in place, and is blanked at the end.
TEST_F(QkpackTest, ProgressFitsANarrowTerminal)
{
    FixedBytes bytes(11);
    Put(root_ / "in/Big.Exe", WindowsProgram(bytes.Noise(1500000)));
    const std::string typescript = (root_ / "typescript").string();
    const std::string pack = "stty cols 50; " + Quote(QKPACK_PATH) + " --setup " + Quote(In("Setup.exe")) + " --main " +
                             Quote(In("Big.Exe")) + " --no-uninstaller " + Quote(In("Quill.hlp")) + " -o " +
                             Quote(Out().string()) + " >/dev/null";
    ASSERT_EQ(Run("script -qec " + Quote(pack) + " " + Quote(typescript)).ExitCode, 0);
    std::string shown = Text(typescript);
    shown = shown.substr(0, shown.rfind("\r\nScript done"));  // what script adds at the end
    if (shown.rfind("Script started", 0) == 0)
        shown.erase(0, shown.find('\n') + 1);
    EXPECT_NE(shown.find("qkpack: compressing ["), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "the bar never takes a second line: " << shown;
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start <= shown.size(); start = end + 1) {
        end = std::min(shown.find('\r', start), shown.size());
        longest = std::max(longest, end - start);
    }
    EXPECT_LE(longest, 49u) << shown;
    // The last "\r" goes with the line end script adds.
    EXPECT_EQ(shown.substr(shown.rfind('\r')), "\r" + std::string(49, ' ')) << shown;
}

// A write that fails (here at a file-size limit, as at a full disk) names the file by
// the name it was to have, not the temporary one already removed.
TEST_F(QkpackTest, AFailedWriteNamesNoRemovedTemporaryFile)
{
    FixedBytes bytes(13);
    Put(root_ / "in/Big.Exe", WindowsProgram(bytes.Noise(400000)));
    const RunResult run =
        Run("trap '' XFSZ; ulimit -f 100; " + Quote(QKPACK_PATH) + " --setup " + Quote(In("Setup.exe")) + " --main " +
            Quote(In("Big.Exe")) + " " + Quote(In("UnInstal.Exe")) + " -o " + Quote(Out().string()));
    EXPECT_EQ(run.ExitCode, 3) << run.Err;
    EXPECT_NE(run.Err.find((Out() / "Quillmar.001").string() + "; nothing written is left\n"), std::string::npos)
        << run.Err;
    EXPECT_EQ(run.Err.find("partial"), std::string::npos) << run.Err;
    EXPECT_TRUE(OutputFiles().empty());
}

// Output that cannot be written is an error of its own, in both tools.
TEST_F(QkpackTest, AFullStandardOutputIsReported)
{
    const struct {
        const char* What;
        std::string Command;
        std::string Message;
    } cases[] = {
        {"qkpack", Quote(QKPACK_PATH) + " " + Inputs(),
         "qkpack: cannot write to standard output: No space left on device\n"},
        {"qkunpack", Quote(QKUNPACK_PATH) + " list " + Quote((Out() / "Setup.exe").string()),
         "qkunpack: cannot write to standard output: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = Run("{ " + c.Command + " >/dev/full; }");
        EXPECT_EQ(run.ExitCode, 3) << c.What;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.What << ": " << run.Err;
    }
}

TEST_F(QkpackTest, QuietRunPrintsNothing)
{
    const RunResult run =
        Qkpack("-q --setup " + Quote(In("Setup.exe")) + " --main " + Quote(In("Quillmark.Exe")) + " -o " +
               Quote(Out().string()) + " -- " + Quote(In("Quill.hlp")) + " " + Quote(In("UnInstal.Exe")));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out + run.Err, "");
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"Setup.exe", "Quillmar.001"}));
}

TEST_F(QkpackTest, HelpVersionAndABareCall)
{
    const RunResult help = Qkpack("--help");
    EXPECT_EQ(help.ExitCode, 0);
    for (const char* text :
         {"--max-volume-size", "--uninstaller", "--no-uninstaller", "--force",
          "Exit codes (the same list for qkpack and qkunpack)", "  5    qkpack: the medium does not fit"})
        EXPECT_NE(help.Out.find(text), std::string::npos) << text;
    for (const char* pattern : {"*~", ".*.swp", ".*.swo", ".#*", "#*#", ".DS_Store", "._*", "Thumbs.db", "ehthumbs.db",
                                "desktop.ini", ".directory"})
        EXPECT_NE(help.Out.find(pattern), std::string::npos) << pattern;
    // Every line fits an 80-column terminal, in both tools and every command.
    for (const std::string& command :
         {Quote(QKPACK_PATH) + " --help", Quote(QKUNPACK_PATH) + " --help", Quote(QKUNPACK_PATH) + " list --help",
          Quote(QKUNPACK_PATH) + " test --help", Quote(QKUNPACK_PATH) + " extract --help"}) {
        const RunResult run = Run(command);
        std::size_t start = 0, longest = 0;
        for (std::size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
            longest = std::max(longest, end - start);
        EXPECT_LE(longest, 80u) << command << "\n" << run.Out;
    }
    const RunResult version = Qkpack("--version");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, std::string("qkpack ") + QK_VERSION + "\n");
    const RunResult bare = Qkpack("");
    EXPECT_EQ(bare.ExitCode, 2);
    EXPECT_NE(bare.Out.find("qkpack --setup SETUP.EXE --main MAIN.EXE -o OUTDIR"), std::string::npos) << bare.Out;
}

// Starts a command in the background (the shell gives way to it); returns its pid.
pid_t Start(const std::string& command)
{
    const std::string line = "exec " + command + " >/dev/null 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls the condition for up to 30 seconds.
bool WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 15000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool HoldsAPartialFile(const fs::path& folder)
{
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().string().find(".qkpart") != std::string::npos)
            return true;
    return false;
}

// SIGTERM and SIGHUP end both tools as Ctrl-C does: exit code 130, and nothing they
// wrote is left.
TEST_F(QkpackTest, TerminationSignalsCleanUpLikeAnInterrupt)
{
    std::mt19937 random(5);
    std::string noise(2000000, ' ');
    for (char& c : noise)
        c = static_cast<char>(random());
    Put(root_ / "in/Big.Exe", WindowsProgram(noise));
    const std::string pack = Quote(QKPACK_PATH) + " -q --setup " + Quote(In("Setup.exe")) + " --main " +
                             Quote(In("Big.Exe")) + " " + Quote(In("UnInstal.Exe")) + " -o ";

    const fs::path halfPacked = root_ / "half-packed";
    const pid_t packer = Start(pack + Quote(halfPacked.string()));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(halfPacked); }));
    kill(packer, SIGTERM);
    EXPECT_EQ(ExitCodeOf(packer), 130);
    EXPECT_FALSE(fs::exists(halfPacked));

    ASSERT_EQ(std::system((pack + Quote(Out().string())).c_str()), 0);
    const fs::path halfExtracted = root_ / "half-extracted";
    const pid_t extractor = Start(Quote(QKUNPACK_PATH) + " extract -q " + Quote((Out() / "Setup.exe").string()) +
                                  " -d " + Quote(halfExtracted.string()));
    ASSERT_TRUE(WaitUntil([&] { return HoldsAPartialFile(halfExtracted); }));
    kill(extractor, SIGHUP);
    EXPECT_EQ(ExitCodeOf(extractor), 130);
    EXPECT_FALSE(fs::exists(halfExtracted));
}

}  // namespace

namespace {

// The headers of a PE32 image with 16 data directories, then the body.
std::string PeImage(const std::string& body)
{
    std::string image(0x180, '\0');
    const auto put32 = [&image](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<char>(value >> (8 * i));
    };
    image[0] = 'M';
    image[1] = 'Z';
    put32(0x3C, 0x80);
    image.replace(0x80, 4, std::string("PE\0\0", 4));
    image[0x80 + 4 + 16] = static_cast<char>(224);  // SizeOfOptionalHeader
    image[0x98] = 0x0B;                             // PE32
    image[0x99] = 0x01;
    put32(0x98 + 92, 16);
    return image + body;
}

// A stand-in for a signing tool: pads the file given last to a multiple of 8 bytes,
// appends a 16-byte certificate table, names it in the security directory and sets a
// new CheckSum, as osslsigncode does; each file's name goes to the log given first.
const char* const FakeSigner = R"(import struct, sys, os
log, path = sys.argv[1], sys.argv[-1]
open(log, 'a').write(os.path.basename(path) + '\n')
data = bytearray(open(path, 'rb').read())
data += bytes((8 - len(data) % 8) % 8)
table = len(data)
data += struct.pack('<IHH', 16, 0x200, 2) + b'SIGNED!!'
optional = struct.unpack_from('<I', data, 0x3C)[0] + 24
struct.pack_into('<I', data, optional + 64, 0x12345678)
struct.pack_into('<II', data, optional + 96 + 4 * 8, table, 16)
open(path, 'wb').write(data)
)";

}  // namespace

class QkpackSignTest : public QkpackTest {
protected:
    void SetUp() override
    {
        QkpackTest::SetUp();
        Put(root_ / "in/Setup.exe", PeImage(SetupImage(QK_DISK_COUNT_MARK(1))));
        Put(root_ / "in/UnInstal.Exe", PeImage("the uninstaller's code"));
        Put(root_ / "sign.py", FakeSigner);
    }

    // The sign command, with its log; then the command that signs in place what it is given.
    std::string SignCommand(const std::string& command = std::string()) const
    {
        const std::string fake = "/usr/bin/python3 " + Quote((root_ / "sign.py").string()) + " " + Quote(Log());
        return " --sign-command " + Quote(command.empty() ? fake : command);
    }
    std::string Log() const { return (root_ / "sign.log").string(); }

    // The expanded bytes of the medium in Out().
    ByteVector Expanded(std::int32_t expandedSize) const
    {
        return ExpandInMemory(Slurp(Out() / "Quillmar.001"), expandedSize);
    }
};

// The uninstaller is signed with its copy of the table in, which names the signed
// file's own size (a second signing once the first showed the size); the setup
// executable is signed once its table is in, and Setup finds the table before the
// certificate table. The path reaches the command as data: a temporary folder whose
// name is shell syntax runs none of it.
TEST_F(QkpackSignTest, SignsTheUninstallerWithItsTableAndThenTheSetupExecutable)
{
    const fs::path temporary = root_ / "tmp$(touch injected)\"';touch injected;'";
    fs::create_directories(temporary);
    std::string quoted;  // the single quotes of the name for the shell that runs qkpack
    for (const char c : temporary.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const RunResult run =
        Qkpack(Inputs() + SignCommand(), "cd " + Quote(root_.string()) + " && TMPDIR=" + Quote(quoted));
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_FALSE(fs::exists(root_ / "injected"));
    EXPECT_TRUE(fs::is_empty(temporary)) << "the signing folders are removed";
    EXPECT_EQ(Text(Log()), "UnInstal.Exe\nUnInstal.Exe\nSetup.exe\n");
    EXPECT_NE(run.Out.find("signed with the sign command"), std::string::npos) << run.Out;

    File::Handle setup = File::Open((Out() / "Setup.exe").string(), File::Disposition::OpenExisting,
                                    File::Access::ReadOnly, File::Share::Read);
    std::int32_t expandedSize = 0;
    FileTable table;
    const TrailerPlace place = ReadTrailer(setup, expandedSize, table);
    EXPECT_EQ(place.CertificateTable, File::Size(setup) - 16);
    EXPECT_EQ(place.Padding, 0) << "qkpack aligned the file, so the signing added no padding";
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table[1].Name, "UnInstal.Exe");

    // The installed uninstaller: signed, and its own table names its size.
    const ByteVector expanded = Expanded(expandedSize);
    const ByteVector uninstaller(expanded.begin() + table[1].Offset,
                                 expanded.begin() + table[1].Offset + table[1].Size);
    EXPECT_EQ(std::string(uninstaller.end() - 8, uninstaller.end()), "SIGNED!!");
    const fs::path installed = root_ / "UnInstal.Exe";
    Put(installed, std::string(uninstaller.begin(), uninstaller.end()));
    std::int32_t ownExpandedSize = 0;
    FileTable own;
    ReadPackageTrailer(installed.string(), ownExpandedSize, own);
    EXPECT_EQ(ownExpandedSize, expandedSize);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1].Size, table[1].Size);
    EXPECT_EQ(own[1].Offset, table[1].Offset);
}

// A signed uninstaller, a sign command that fails and one that changes more than a
// signature stop qkpack with nothing written.
TEST_F(QkpackSignTest, RefusesWhatASignatureCannotMend)
{
    const struct {
        const char* What;
        std::function<void()> Prepare;
        std::string Command;
        int ExitCode;
        std::string Message;
    } cases[] = {
        {"a signed uninstaller",
         [&] {
             ASSERT_EQ(std::system(("/usr/bin/python3 " + Quote((root_ / "sign.py").string()) + " /dev/null " +
                                    Quote(In("UnInstal.Exe")))
                                       .c_str()),
                       0);
         },
         "", 1,
         "is signed already; the member table qkpack appends to it would break its signature. Give it "
         "unsigned, and sign it with --sign-command"},
        {"a failing command", [] {}, "exit 3", 7, "the sign command failed on UnInstal.Exe (exit code 3)"},
        {"a command that appends bytes", [] {}, "f() { echo junk >>\"$1\"; }; f", 7,
         "the sign command did not sign UnInstal.Exe in place: it carries no certificate table at its end"},
    };
    for (const auto& c : cases) {
        SetUp();
        c.Prepare();
        const RunResult run = Qkpack(Inputs() + (c.Command.empty() ? std::string() : SignCommand(c.Command)));
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.What << ": " << run.Err;
        EXPECT_TRUE(OutputFiles().empty()) << c.What;
        TearDown();
    }
}
