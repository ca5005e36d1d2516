// qkpack's media, in-process: the output folder holds the new medium and nothing
// else, whatever fails; the medium expands to its inputs, stays byte for byte what it
// was, is cut as the setup executable reads it, and carries the integrity record its
// names leave room for.

#include "qkpack_fixture.h"

#include "expand_in_memory.h"
#include "one_processor.h"
#include "package/crc32.h"
#include "package/integrity_record.h"
#include "package/pe_signature.h"
#include "package/uninstall_record.h"

#include <algorithm>

using namespace QkpackFixture;

namespace {

TEST_F(QkpackTest, OutputFolderThatIsAFileCannotBeWritten)
{
    Put(root_ / "blocked", "a file");
    const RunResult run = Qkpack({"--setup", In("Setup.exe"), "--main", In("Quillmark.Exe"), "-o",
                                  (root_ / "blocked").string(), In("UnInstal.Exe")});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_NE(run.Err.find("cannot make the output folder"), std::string::npos) << run.Err;
}

// A folder that takes no file is found out before anything is compressed, and the
// message names the folder (here one of the kernel's, which nobody may write into).
TEST_F(QkpackTest, AnUnwritableOutputFolderFailsBeforeCompressing)
{
    const RunResult run = Qkpack(
        {"--setup", In("Setup.exe"), "--main", In("Quillmark.Exe"), "-o", "/proc/self", "--force", In("UnInstal.Exe")});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Err.rfind("qkpack: cannot write into the output folder /proc/self: ", 0), 0u) << run.Err;
    EXPECT_EQ(run.Err.find("partial"), std::string::npos) << run.Err;
}

// The setup executable is already in place when the first volume cannot take its
// name: it is removed again, and the folder keeps only what was there before.
TEST_F(QkpackTest, FailureWhileRenamingRemovesWhatWasWritten)
{
    fs::create_directories(Out() / "Quillmar.001" / "in the way");
    const RunResult run = Qkpack(Inputs() + Arguments{"--force"});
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

    ASSERT_EQ(Qkpack(Inputs("order.txt", "SetupDisk3.exe") + Arguments{"--force", "-q"}).ExitCode, 0);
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
    const RunResult run =
        Qkpack(Inputs("order.txt", "SetupDisk2.exe") + Arguments{"--max-volume-size", "1000", "--disk-count", "2"});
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
        Arguments Given;
        std::vector<File> Files;
    } cases[] = {
        {"three nearly equal volumes",
         Inputs("fixed.txt", "SetupDisk3.exe"),
         {{"SetupDisk3.exe", 144, 0x7224d3cd4da5ff3bull},
          {"Quillmar.001", 75468, 0xff8812a5101fb056ull},
          {"Quillmar.002", 75468, 0xe635fe95e186d38aull},
          {"Quillmar.003", 75468, 0xcbbbf3fd96e8fbb4ull}}},
        {"volumes cut by size",
         Inputs("fixed.txt", "SetupDisk3.exe") + Arguments{"--max-volume-size", "100000"},
         {{"SetupDisk3.exe", 144, 0x7224d3cd4da5ff3bull},
          {"Quillmar.001", 100000, 0x96a146ed4d4a9fb7ull},
          {"Quillmar.002", 100000, 0xf712993e23b5f31cull},
          {"Quillmar.003", 26404, 0x43deba4a25980ef7ull}}},
        {"the fast parse",
         Inputs("fixed.txt") + Arguments{"--fast"},
         {{"Setup.exe", 144, 0x6891e550ac2a522dull}, {"Quillmar.001", 230036, 0x53840b14130dc148ull}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(Out());
        const RunResult run = Qkpack(c.Given + Arguments{"-q"});
        ASSERT_EQ(run.ExitCode, 0) << c.What << ": " << run.Err;
        std::set<std::string> names;
        for (const File& file : c.Files) {
            names.insert(file.Name);
            EXPECT_EQ(fs::file_size(Out() / file.Name), file.Size) << c.What << ": " << file.Name;
            EXPECT_EQ(Fnv1a(Slurp(Out() / file.Name)), file.Digest) << c.What << ": " << file.Name;
        }
        EXPECT_EQ(OutputFiles(), names) << c.What;
    }
    // Pinned to one processor, as under taskset -c 0, qkpack parses on no worker
    // thread: the same medium.
    fs::remove_all(Out());
    RunResult pinned{};
    {
        const OneProcessor one;
        ASSERT_TRUE(one.Held);
        pinned = Qkpack(cases[0].Given + Arguments{"-q"});
    }
    ASSERT_EQ(pinned.ExitCode, 0) << pinned.Err;
    for (const File& file : cases[0].Files)
        EXPECT_EQ(Fnv1a(Slurp(Out() / file.Name)), file.Digest) << "on one processor: " << file.Name;
}

// --fast trades size for time: its medium passes the same check after writing, and
// its stream is no smaller.
TEST_F(QkpackTest, FastParseWritesASoundMedium)
{
    ASSERT_EQ(Qkpack(Inputs()).ExitCode, 0);
    const std::size_t optimal = Slurp(Out() / "Quillmar.001").size();
    fs::remove_all(Out());
    const RunResult fast = Qkpack(Inputs() + Arguments{"--fast"});
    ASSERT_EQ(fast.ExitCode, 0) << fast.Err;
    EXPECT_NE(fast.Out.find("checked: the volumes expand"), std::string::npos) << fast.Out;
    EXPECT_GE(Slurp(Out() / "Quillmar.001").size(), optimal);
}

// The volumes are cut as the setup executable reads them; a maximum size too small
// for them is refused before anything is written, with the size that fits.
TEST_F(QkpackTest, VolumeSizesFollowTheSetupsDiskCount)
{
    const RunResult tooSmall = Qkpack(Inputs("order.txt", "SetupDisk2.exe") + Arguments{"--max-volume-size", "100"});
    EXPECT_EQ(tooSmall.ExitCode, 5);
    const std::string fits = "the smallest --max-volume-size that fits is ";
    const auto at = tooSmall.Err.find(fits);
    ASSERT_NE(at, std::string::npos) << tooSmall.Err;
    EXPECT_NE(tooSmall.Err.find("(with SetupDisk4.exe, "), std::string::npos) << tooSmall.Err;
    EXPECT_TRUE(OutputFiles().empty());
    const std::string smallest = std::to_string(std::stoll(tooSmall.Err.substr(at + fits.size())));

    ASSERT_EQ(Qkpack(Inputs("order.txt", "SetupDisk2.exe") + Arguments{"--max-volume-size", smallest}).ExitCode, 0);
    EXPECT_LE(fs::file_size(Out() / "Quillmar.001"), std::stoull(smallest));
    EXPECT_LE(fs::file_size(Out() / "Quillmar.002"), std::stoull(smallest));

    // A size that would fill fewer volumes than the setup reads: nearly equal ones.
    fs::remove_all(Out());
    ASSERT_EQ(Qkpack(Inputs("order.txt", "SetupDisk3.exe") + Arguments{"--max-volume-size", "100000"}).ExitCode, 0);
    const auto first = static_cast<long long>(fs::file_size(Out() / "Quillmar.001"));
    EXPECT_GT(first, 0);
    EXPECT_LE(std::abs(first - static_cast<long long>(fs::file_size(Out() / "Quillmar.003"))), 1);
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
        Arguments Extra;
        IntegrityRoom Room;
        const char* Said;
        const char* UninstallerSaid;  // on standard output; on standard error when a CRC is missing
    } cases[] = {
        {"order.txt",
         {},
         IntegrityRoom::StreamAndMembers,
         "qkpack: checksum: the CRC-32 of the expanded data, in the spare name bytes; each member carries a CRC-32 "
         "of its own too but member 1 \"Quill.hlp\", whose name leaves no room, and the main program\n",
         "qkpack: uninstaller: its copy of the member table carries the CRC-32 of every file it may remove\n"},
        {"long.txt",
         {},
         IntegrityRoom::StreamOnly,
         "qkpack: checksum: the CRC-32 of the expanded data, in the spare name bytes; no member carries a CRC-32 of "
         "its own (a name of more than 15 characters leaves no room for them), nor does the main program\n",
         "qkpack: uninstaller: no room for the CRC-32 of SIXTEEN_CHARS.XY (a name of more than 15 characters), so "
         "the uninstaller keeps these files, unable to tell them from files changed since the installation\n"},
        {"longer.txt", {"--no-uninstaller"}, IntegrityRoom::None, "qkpack: no checksum: every member name", ""},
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
    const RunResult test = Qkunpack({"test", (Out() / "Setup.exe").string()});
    EXPECT_EQ(test.ExitCode, 1) << test.Out;
    EXPECT_NE(test.Err.find(": fault: the main program \"Quillmark.Exe\" or member 1 \"README.TXT\", which carry no "
                            "CRC-32 of their own, is damaged: every other member matches its CRC-32\n"),
              std::string::npos)
        << test.Err;
    EXPECT_EQ(test.Err.find("is damaged: its bytes"), std::string::npos) << test.Err;
}

TEST_F(QkpackTest, QuietRunPrintsNothing)
{
    const RunResult run = Qkpack({"-q", "--setup", In("Setup.exe"), "--main", In("Quillmark.Exe"), "-o", Out().string(),
                                  "--", In("Quill.hlp"), In("UnInstal.Exe")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out + run.Err, "");
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"Setup.exe", "Quillmar.001"}));
}

}  // namespace
