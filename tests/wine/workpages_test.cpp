// The expansion page's byte source and sink, the placement of the members and the
// Progress page itself, under Wine, on the files of a scratch folder.
#include "package/expansion_page.h"
#include "package/lzh_encoder.h"
#include "runtime/proceed.h"
#include "setup/driver.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes that differ from block to block, so that a misplaced block shows.
Bytes Pattern(std::size_t size, unsigned seed)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245 + 12345;
        out[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return out;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& dir)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
}

// A scratch destination folder and Windows folder (with its Help folder), and
// SetupState and the page's state as a run starts them, for each test.
class WorkPages : public ::testing::Test {
protected:
    std::string root, dest, windows, help;

    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        root = std::string(temp) + "qk-workpages-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dest = root + "\\Dest";
        windows = root + "\\Windows";
        help = windows + "\\Help";
        RemoveTree(root);
        CreateDirectoryA(root.c_str(), nullptr);
        CreateDirectoryA(dest.c_str(), nullptr);
        CreateDirectoryA(windows.c_str(), nullptr);
        CreateDirectoryA(help.c_str(), nullptr);

        FillSetupState(GetModuleHandleA(nullptr));
        SetupState.DestDir = dest;
        lstrcpynA(SetupState.WindowsDir, windows.c_str(), sizeof SetupState.WindowsDir);
        Proceed = 1;
        ClearExpansionPageState();
    }

    void TearDown() override
    {
        ClearExpansionPageState();  // closes the files, so that the folder can go
        RemoveTree(root);
    }

    std::string InDest(const std::string& name) const { return dest + "\\" + name; }

    void OpenStaging(const Bytes& content, File::Access access = File::Access::ReadOnly)
    {
        WriteBytes(InDest("Quillmar._QK"), content);
        ExpansionPage.StagingHandle =
            File::Open(InDest("Quillmar._QK"), File::Disposition::OpenExisting, access, File::Share::None);
    }

    void OpenMain(File::Access access = File::Access::ReadWrite)
    {
        WriteBytes(InDest("Quillmark.Exe"), {});
        ExpansionPage.MainHandle =
            File::Open(InDest("Quillmark.Exe"), File::Disposition::OpenExisting, access, File::Share::None);
    }

    std::uint16_t ReadOne(std::uint8_t& byte)
    {
        std::uint16_t delivered = 99;
        StagingFileReader(&byte, 1, delivered);
        return delivered;
    }

    void WriteOne(std::uint8_t byte)
    {
        std::uint16_t taken = 0;
        MainFileWriter(&byte, 1, taken);
    }

    void Flush()
    {
        std::uint16_t unused = 0;
        MainFileWriter(nullptr, 0, unused);
    }
};

// --- the staging-file reader -------------------------------------------------------

TEST_F(WorkPages, ReaderDeliversTheStagingFileByteByByteThenNothingThenRefusesARunOutStream)
{
    const Bytes staging = Pattern(2048 * 2 + 17, 1);
    OpenStaging(staging);
    SetupState.ExpandedSize = 100000;
    Bytes got;
    std::uint8_t byte = 0;
    while (ReadOne(byte) == 1)
        got.push_back(byte);
    EXPECT_EQ(got, staging);  // and one request past the end: the decoder's look-ahead
    try {
        ReadOne(byte);
        ADD_FAILURE() << "a second request past the end was answered";
    } catch (const PackageError& error) {
        EXPECT_EQ(std::string(error.what()), "The installation package is damaged: the compressed data runs out "
                                             "after 0 of 100000 expanded bytes; a volume is truncated or damaged");
    }
}

TEST_F(WorkPages, ReaderDeliversNothingOnceProceedIsClearedAndSkipsNoByte)
{
    const Bytes staging = Pattern(3000, 2);
    OpenStaging(staging);
    std::uint8_t byte = 0;
    ASSERT_EQ(ReadOne(byte), 1);
    Proceed = 0;
    byte = 0xEE;
    EXPECT_EQ(ReadOne(byte), 0);
    EXPECT_EQ(byte, 0xEE) << "nothing is copied while Proceed is 0";
    Proceed = 1;
    ASSERT_EQ(ReadOne(byte), 1);
    EXPECT_EQ(byte, staging[1]);
}

TEST_F(WorkPages, ReaderServesALongRequestOnlyWithBytesItRead)
{
    OpenStaging(Pattern(10, 3));
    std::uint8_t buffer[64] = {};
    std::uint16_t delivered = 0;
    StagingFileReader(buffer, sizeof buffer, delivered);
    EXPECT_EQ(delivered, 10);
}

TEST_F(WorkPages, ReaderReadErrorRaisesInsteadOfDeliveringUnreadBytes)
{
    OpenStaging(Pattern(100, 4), File::Access::WriteOnly);  // reading this handle fails
    std::uint8_t byte = 0;
    std::uint16_t delivered = 99;
    EXPECT_THROW(StagingFileReader(&byte, 1, delivered), File::InOutError);
    EXPECT_EQ(delivered, 0);
}

// A message-only window whose one message plays a confirmed Cancel.
LRESULT CALLBACK CancelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        Proceed = 0;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A message-only window whose WM_APP plays a confirmed Cancel.
HWND CancelProbe()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CancelWndProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QkCancelProbe";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "QkCancelProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance,
                           nullptr);
}

// The clock is looked at once per block read: a Cancel queued in the middle of a
// block is dispatched when the next block is read, after its first byte is delivered.
TEST_F(WorkPages, ReaderDrainsTheQueueOnItsClockAtTheNextBlockAndACancelStopsTheNextDelivery)
{
    HWND probe = CancelProbe();
    ASSERT_NE(probe, nullptr);
    const Bytes staging = Pattern(4096, 5);
    OpenStaging(staging);
    std::uint8_t byte = 0;
    ASSERT_EQ(ReadOne(byte), 1);
    PostMessageA(probe, WM_APP, 0, 0);
    Sleep(40);  // past the drain interval
    for (std::size_t k = 1; k < 2048; ++k) {
        ASSERT_EQ(ReadOne(byte), 1) << k;
        ASSERT_EQ(Proceed, 1) << "drained within the block, at byte " << k;
    }
    EXPECT_EQ(ReadOne(byte), 1) << "the first byte of the next block is delivered";
    EXPECT_EQ(byte, staging[2048]);
    EXPECT_EQ(Proceed, 0) << "the queued Cancel was dispatched by the reader";
    EXPECT_EQ(ReadOne(byte), 0);
    DestroyWindow(probe);
}

TEST_F(WorkPages, ReaderPastTheEndOfTheFileStillDrainsTheQueue)
{
    // The decoder's look-ahead past the end of the file drains the queue like any
    // other request.
    HWND probe = CancelProbe();
    ASSERT_NE(probe, nullptr);
    OpenStaging(Pattern(1, 6));
    std::uint8_t byte = 0;
    ASSERT_EQ(ReadOne(byte), 1);
    PostMessageA(probe, WM_APP, 0, 0);
    Sleep(40);
    EXPECT_EQ(ReadOne(byte), 0);
    EXPECT_EQ(Proceed, 0);
    DestroyWindow(probe);
}

// --- the main-file writer ----------------------------------------------------------

TEST_F(WorkPages, WriterFlushesFullBlocksAndDrawsTheMeterAtEachNewPercent)
{
    // 10,000 bytes after a gathering page that ended at 100 %: redrawn at 20, 41, 61
    // and 82 % (after 2,048 ... 8,192 bytes); the final 1,808 bytes move nothing.
    SetupState.ExpandedSize = 10000;
    ProgressMeter::LastPercent = 100;
    OpenMain();
    const Bytes expanded = Pattern(10000, 6);
    std::vector<std::int32_t> drawn;
    for (std::uint8_t byte : expanded) {
        WriteOne(byte);
        if (drawn.empty() || drawn.back() != ProgressMeter::LastPercent)
            drawn.push_back(ProgressMeter::LastPercent);
    }
    Flush();
    EXPECT_EQ(drawn, (std::vector<std::int32_t>{100, 20, 41, 61, 82}));
    EXPECT_EQ(ProgressMeter::LastPercent, 82);
    File::Close(ExpansionPage.MainHandle);
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), expanded);
}

TEST_F(WorkPages, WriterOfASmallStreamDrawsNothing)
{
    SetupState.ExpandedSize = 2048;
    ProgressMeter::LastPercent = 100;
    OpenMain();
    for (std::uint8_t byte : Pattern(2048, 7))
        WriteOne(byte);
    Flush();
    EXPECT_EQ(ProgressMeter::LastPercent, 100);
    File::Close(ExpansionPage.MainHandle);
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")).size(), 2048u);
}

// A last match that runs past ExpandedSize is a damaged stream: the byte past it is
// refused, and what the file holds is no more than ExpandedSize bytes.
TEST_F(WorkPages, WriterRefusesAByteBeyondTheExpandedSize)
{
    SetupState.ExpandedSize = 3000;
    OpenMain();
    for (std::uint8_t byte : Pattern(3000, 9))
        WriteOne(byte);
    try {
        WriteOne(0x41);
        ADD_FAILURE() << "a byte past the expanded size was taken";
    } catch (const PackageError& error) {
        EXPECT_EQ(std::string(error.what()), "The installation package is damaged: the compressed data does not "
                                             "end at the expanded size 3000: its last match runs past it");
    }
    Flush();
    File::Close(ExpansionPage.MainHandle);
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), Pattern(3000, 9));
}

// The decoder's one-byte calls are taken on a short path while the block has room and
// the byte stays within ExpandedSize; at each edge of a block the byte past the size
// is still refused and nothing of it is written.
TEST_F(WorkPages, WriterRefusesTheByteBeyondTheExpandedSizeAtEveryEdgeOfABlock)
{
    for (std::int32_t size : {1, 2047, 2048, 2049, 4095, 4096, 4097}) {
        SCOPED_TRACE(size);
        ClearExpansionPageState();
        SetupState.ExpandedSize = size;
        OpenMain();
        const Bytes expanded = Pattern(static_cast<std::size_t>(size), 10);
        for (std::uint8_t byte : expanded)
            WriteOne(byte);
        EXPECT_THROW(WriteOne(0x41), PackageError);
        Flush();
        File::Close(ExpansionPage.MainHandle);
        EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), expanded);
    }
}

TEST_F(WorkPages, WriterTakesNothingOnceProceedIsCleared)
{
    SetupState.ExpandedSize = 100000;
    OpenMain();
    const Bytes expanded = Pattern(3000, 8);
    for (std::uint8_t byte : expanded)
        WriteOne(byte);
    Proceed = 0;
    std::uint8_t byte = 1;
    std::uint16_t taken = 99;
    MainFileWriter(&byte, 1, taken);
    EXPECT_EQ(taken, 0);
    Flush();
    File::Close(ExpansionPage.MainHandle);
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), Bytes(expanded.begin(), expanded.begin() + 2048))
        << "only the full block flushed before the cancel";
}

TEST_F(WorkPages, WriterWriteFailureRaises)
{
    SetupState.ExpandedSize = 100000;
    OpenMain(File::Access::ReadOnly);  // writing this handle fails
    const Bytes expanded = Pattern(2048, 9);
    for (std::uint8_t byte : expanded)
        WriteOne(byte);
    std::uint8_t byte = 0;
    std::uint16_t taken = 0;
    EXPECT_THROW(MainFileWriter(&byte, 1, taken), File::InOutError);
}

// --- the placement -----------------------------------------------------------------

struct Member {
    std::string Name;
    std::size_t Size;
};

// Writes the expanded main program file (a main program of mainSize bytes, then the
// members in order) and fills the FileTable; returns the members' bytes.
std::vector<Bytes> Expanded(const std::string& path, std::size_t mainSize, const std::vector<Member>& members,
                            std::size_t cutShort = 0)
{
    Bytes all = Pattern(mainSize, 100);
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < members.size(); ++i) {
        contents.push_back(Pattern(members[i].Size, 200 + static_cast<unsigned>(i)));
        FileEntry entry;
        entry.Name = members[i].Name;
        entry.Offset = static_cast<std::int32_t>(all.size());
        entry.Size = static_cast<std::int32_t>(members[i].Size);
        SetupState.FileTable.push_back(entry);
        all.insert(all.end(), contents.back().begin(), contents.back().end());
    }
    all.resize(all.size() - cutShort);
    WriteBytes(path, all);
    return contents;
}

TEST_F(WorkPages, PlacementCopiesEveryMemberAndCutsTheMainProgram)
{
    const std::vector<Member> members = {
        {"Quillmark.Hlp", 3000}, {"Empty.Txt", 0},     {"Block.Dat", 2048},
        {"Block1.Dat", 2049},    {"Large.Dat", 70001}, {"UPPER.hlp", 10},
    };
    const auto contents = Expanded(InDest("Quillmark.Exe"), 5000, members);
    PlaceMembers();

    EXPECT_EQ(ReadBytes(help + "\\Quillmark.Hlp"), contents[0]);
    EXPECT_FALSE(Exists(InDest("Quillmark.Hlp")));
    EXPECT_EQ(ReadBytes(help + "\\UPPER.hlp"), contents[5]) << "the extension is compared in upper case";
    for (std::size_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(Exists(InDest(members[i].Name))) << members[i].Name;
        EXPECT_EQ(ReadBytes(InDest(members[i].Name)), contents[i]) << members[i].Name;
    }
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), Pattern(5000, 100));
    EXPECT_TRUE(SetupState.FileTable.empty());
}

TEST_F(WorkPages, PlacementKeepsExistingLibrariesAndTemplatesOnly)
{
    struct Case {
        std::string Existing;  // a file already in DestDir ("" for none)
        std::string Member;
        bool Kept;
    };
    const std::vector<Case> cases = {
        {"readme.lib", "README.LIB", true}, {"Letter.dtp", "Letter.DTP", true}, {"", "USER.LIB", false},
        {"Notes.Txt", "Notes.Txt", false},  {"Old.LIBX", "Old.LIBX", false},
    };
    std::vector<Member> members;
    for (const Case& c : cases) {
        members.push_back({c.Member, 100});
        if (!c.Existing.empty())
            WriteBytes(InDest(c.Existing), Bytes{'o', 'l', 'd'});
    }
    const auto contents = Expanded(InDest("Quillmark.Exe"), 10, members);
    PlaceMembers();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Bytes placed = ReadBytes(InDest(cases[i].Member));
        EXPECT_EQ(placed, (cases[i].Kept ? Bytes{'o', 'l', 'd'} : contents[i])) << cases[i].Member;
    }
}

TEST_F(WorkPages, PlacementPutsAHelpFileIntoDestDirWhenTheHelpFolderIsMissing)
{
    RemoveDirectoryA(help.c_str());
    const auto contents = Expanded(InDest("Quillmark.Exe"), 10, {{"Quillmark.Hlp", 500}});
    PlaceMembers();
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Hlp")), contents[0]);
}

TEST_F(WorkPages, PlacementSkipsAMemberThatCannotBeCreatedAndGoesOn)
{
    // Held open without sharing, the old file can be created neither at its target
    // nor in DestDir. (The read-only attribute does not stop root under Wine; the
    // end-to-end test covers it with an immutable file.)
    WriteBytes(InDest("Locked.Txt"), Bytes{'o', 'l', 'd'});
    HANDLE locked = CreateFileA(InDest("Locked.Txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    const auto contents = Expanded(InDest("Quillmark.Exe"), 10, {{"Locked.Txt", 50}, {"Next.Txt", 60}});
    PlaceMembers();
    CloseHandle(locked);
    EXPECT_EQ(ReadBytes(InDest("Locked.Txt")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBytes(InDest("Next.Txt")), contents[1]);
}

TEST_F(WorkPages, PlacementOfAMemberPastTheExpandedDataFailsAndLeavesNoPartialMember)
{
    Expanded(InDest("Quillmark.Exe"), 10, {{"Whole.Dat", 100}, {"Short.Dat", 5000}}, 1000);
    EXPECT_THROW(PlaceMembers(), PackageError);
    EXPECT_TRUE(Exists(InDest("Whole.Dat")));
    EXPECT_FALSE(Exists(InDest("Short.Dat")));
}

TEST_F(WorkPages, PlacementWithoutAMainProgramFileRaises)
{
    FileEntry entry;
    entry.Name = "A.Txt";
    entry.Size = 1;
    SetupState.FileTable.push_back(entry);
    EXPECT_THROW(PlaceMembers(), File::InOutError);
}

// --- the Progress page -------------------------------------------------------------

// The page over DestDir as the driver runs it (owner: none here), with its procedure
// or one that passes every message on to it.
INT_PTR RunProgressPage(DLGPROC procedure = ProgressPageProc)
{
    return DialogBoxParamA(GetModuleHandleA(nullptr), "Progress", nullptr, procedure, 0);
}

TEST_F(WorkPages, ProgressPageExpandsPlacesAndRemovesTheStagingFile)
{
    const std::vector<Member> members = {{"Quillmark.Hlp", 700}, {"Data.Dat", 9000}, {"Empty.Txt", 0}};
    const auto contents = Expanded(InDest("expanded.bin"), 6000, members);
    const Bytes expanded = ReadBytes(InDest("expanded.bin"));
    WriteBytes(InDest("Quillmar._QK"), LzhCompress(expanded.data(), expanded.size()));
    SetupState.ExpandedSize = static_cast<std::int32_t>(expanded.size());
    SetupState.CreatedStaging = true;

    EXPECT_EQ(RunProgressPage(), 1);
    EXPECT_FALSE(Exists(InDest("Quillmar._QK")));
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), Bytes(expanded.begin(), expanded.begin() + 6000));
    EXPECT_EQ(ReadBytes(help + "\\Quillmark.Hlp"), contents[0]);
    EXPECT_EQ(ReadBytes(InDest("Data.Dat")), contents[1]);
    EXPECT_TRUE(Exists(InDest("Empty.Txt")));
    EXPECT_TRUE(SetupState.FileTable.empty());
}

// Whether the page had its first WM_PAINT before its job made the main program file.
bool PaintedBeforeTheJob;
bool Painted;

INT_PTR CALLBACK RecordFirstPaint(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT && !Painted) {
        Painted = true;
        PaintedBeforeTheJob = !Exists(SetupState.DestDir + "\\Quillmark.Exe");
    }
    return ProgressPageProc(page, message, wParam, lParam);
}

TEST_F(WorkPages, ProgressPageIsPaintedBeforeAJobTooShortToDrainTheQueue)
{
    const auto contents = Expanded(InDest("expanded.bin"), 300, {{"A.Txt", 20}});
    const Bytes expanded = ReadBytes(InDest("expanded.bin"));
    WriteBytes(InDest("Quillmar._QK"), LzhCompress(expanded.data(), expanded.size()));
    SetupState.ExpandedSize = static_cast<std::int32_t>(expanded.size());
    Painted = PaintedBeforeTheJob = false;

    EXPECT_EQ(RunProgressPage(RecordFirstPaint), 1);
    EXPECT_TRUE(Painted);
    EXPECT_TRUE(PaintedBeforeTheJob);
    EXPECT_EQ(ReadBytes(InDest("A.Txt")), contents[0]);
}

TEST_F(WorkPages, ProgressPageWithoutAStagingFileEndsWithZero)
{
    FileEntry entry;
    entry.Name = "A.Txt";
    entry.Offset = 10;
    entry.Size = 5;
    SetupState.FileTable.push_back(entry);
    SetupState.ExpandedSize = 15;
    EXPECT_EQ(RunProgressPage(), 0);
    EXPECT_FALSE(Exists(InDest("A.Txt"))) << "nothing is placed";
    EXPECT_TRUE(SetupState.CreatedMainProgram) << "so the driver's clean-up removes it";
}

TEST_F(WorkPages, ProgressPageEndsWithZeroWhenTheMainProgramFileCannotBeOpened)
{
    CreateDirectoryA(InDest("Quillmark.Exe").c_str(), nullptr);
    WriteBytes(InDest("Quillmar._QK"), Pattern(100, 10));
    SetupState.ExpandedSize = 15;
    EXPECT_EQ(RunProgressPage(), 0);
    EXPECT_TRUE(Exists(InDest("Quillmar._QK"))) << "the staging file is left as it was";
    EXPECT_FALSE(SetupState.CreatedMainProgram);
}

}  // namespace
