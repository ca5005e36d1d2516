// The expansion page's byte source and sink, the placement of the members and the
// Progress page itself, under Wine, on the files of a scratch folder.
#include "box_answerer.h"
#include "package/expansion_page.h"
#include "package/lzh_encoder.h"
#include "package/placement_journal.h"
#include "package/product_names.h"
#include "package/work_page.h"
#include "setup/product_settings.h"
#include "tests/faults/file_faults.h"
#include "runtime/proceed.h"
#include "setup/driver.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <cstdio>
#include <iterator>
#include <map>
#include <stdexcept>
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

// Where the scratch folders go: the temporary folder of drive C:, or for the sweeps
// of the placement (inMemory) the Linux machine's memory-backed folder as Wine's drive
// Z: shows it, where their thousands of flushes cost nothing.
std::string ScratchFolder(bool inMemory)
{
    const DWORD memory = GetFileAttributesA("Z:\\dev\\shm");
    if (inMemory && memory != INVALID_FILE_ATTRIBUTES && (memory & FILE_ATTRIBUTE_DIRECTORY))
        return "Z:\\dev\\shm\\";
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return temp;
}

// A new folder in base, named after name and made by this call alone: runs side by
// side share the memory-backed folder, and Wine's process ids repeat from one Wine
// session to the next, so no name is taken as free before the folder is made.
std::string CreateFolderOfOurOwn(const std::string& base, const std::string& name)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    for (unsigned tag = now.LowPart;; ++tag) {
        const std::string folder = base + name + "-" + std::to_string(tag);
        if (CreateDirectoryA(folder.c_str(), nullptr))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create " + folder);
    }
}

// A scratch destination folder and Windows folder (with its Help folder), and
// SetupState and the page's state as a run starts them, for each test.
class WorkPages : public ::testing::Test {
protected:
    std::string root_, dest_, windows_, help_;
    bool inMemory_ = false;  // the scratch folders in memory (ScratchFolder)

    void SetUp() override
    {
        root_ = CreateFolderOfOurOwn(ScratchFolder(inMemory_),
                                     std::string("qk-workpages-") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dest_ = root_ + "\\Dest";
        windows_ = root_ + "\\Windows";
        help_ = windows_ + "\\Help";
        CreateDirectoryA(dest_.c_str(), nullptr);
        CreateDirectoryA(windows_.c_str(), nullptr);
        CreateDirectoryA(help_.c_str(), nullptr);

        FillSetupState(GetModuleHandleA(nullptr));
        SetupState.DestDir = dest_;
        lstrcpynA(SetupState.WindowsDir, windows_.c_str(), sizeof SetupState.WindowsDir);
        Proceed = 1;
        ClearExpansionPageState();
    }

    void TearDown() override
    {
        ClearExpansionPageState();  // closes the files, so that the folder can go
        RemoveTree(root_);
    }

    std::string InDest(const std::string& name) const { return dest_ + "\\" + name; }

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
    const Bytes staging = Pattern(StreamBlockSize * 2 + 17, 1);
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

// The file is written a block at a time, the meter looks once a step all the same:
// with 2,048-byte steps of a stream of a block and 4,096 bytes, each of the 33 steps
// is a new percent (about 2.9 % each), the block's write between them or not.
TEST_F(WorkPages, WriterDrawsTheMeterAtEveryStepAcrossTheBlocksWrite)
{
    SetupState.ExpandedSize = static_cast<std::int32_t>(StreamBlockSize + 4096);
    ProgressMeter::LastPercent = 100;
    OpenMain();
    const Bytes expanded = Pattern(StreamBlockSize + 4096, 11);
    int draws = 0;
    for (std::uint8_t byte : expanded) {
        const std::int32_t before = ProgressMeter::LastPercent;
        WriteOne(byte);
        draws += ProgressMeter::LastPercent != before;
    }
    Flush();
    EXPECT_EQ(draws, 33);
    EXPECT_EQ(ProgressMeter::LastPercent, 97);  // 33 * 2048 of 69,632 bytes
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

// The decoder's one-byte calls are taken on a short path up to the meter's next step,
// the block's end or ExpandedSize; at each edge of a step and of a block the byte past
// the size is still refused and nothing of it is written.
TEST_F(WorkPages, WriterRefusesTheByteBeyondTheExpandedSizeAtEveryEdgeOfABlock)
{
    constexpr auto block = static_cast<std::int32_t>(StreamBlockSize);
    for (std::int32_t size : {1, 2047, 2048, 2049, 4095, 4096, 4097, block - 1, block, block + 1, 2 * block + 2048}) {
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

// The sink may be given any 16-bit count: after a byte, a write of 65,535 bytes goes
// to a block of its own, and the bytes reach the file in order.
TEST_F(WorkPages, WriterTakesTheLargestCountWholeAfterAByte)
{
    const Bytes expanded = Pattern(1 + 65535 + 1, 12);
    SetupState.ExpandedSize = static_cast<std::int32_t>(expanded.size());
    OpenMain();
    std::uint16_t taken = 0;
    WriteOne(expanded[0]);
    MainFileWriter(expanded.data() + 1, 65535, taken);
    EXPECT_EQ(taken, 65535);
    WriteOne(expanded.back());
    Flush();
    File::Close(ExpansionPage.MainHandle);
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), expanded);
}

TEST_F(WorkPages, WriterTakesNothingOnceProceedIsCleared)
{
    SetupState.ExpandedSize = 1000000;
    OpenMain();
    const Bytes expanded = Pattern(StreamBlockSize + 3000, 8);
    for (std::uint8_t byte : expanded)
        WriteOne(byte);
    Proceed = 0;
    std::uint8_t byte = 1;
    std::uint16_t taken = 99;
    MainFileWriter(&byte, 1, taken);
    EXPECT_EQ(taken, 0);
    Flush();
    File::Close(ExpansionPage.MainHandle);
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), Bytes(expanded.begin(), expanded.begin() + StreamBlockSize))
        << "only the full block written before the cancel";
}

TEST_F(WorkPages, WriterWriteFailureRaises)
{
    SetupState.ExpandedSize = 100000;
    OpenMain(File::Access::ReadOnly);  // writing this handle fails
    const Bytes expanded = Pattern(StreamBlockSize, 9);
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

// Writes the expanded data (a main program of mainSize bytes, then the members in
// order) to path and fills the FileTable; returns the members' bytes.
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

// The names in a folder, with the content of each file.
std::map<std::string, Bytes> FolderContent(const std::string& folder)
{
    std::map<std::string, Bytes> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            files[name] = ReadBytes(folder + "\\" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

using Files = std::map<std::string, Bytes>;

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

class Placement : public WorkPages {
protected:
    // The expanded data of a run in its temporary file, open as the expansion leaves
    // it, with the journal begun: what PlaceMembers starts from.
    std::vector<Bytes> ExpandedForPlacement(std::size_t mainSize, const std::vector<Member>& members,
                                            std::size_t cutShort = 0)
    {
        const auto contents = Expanded(InDest(TemporaryFileName(0)), mainSize, members, cutShort);
        BeginPlacement();
        ExpansionPage.MainHandle = File::Open(InDest(TemporaryFileName(0)), File::Disposition::OpenExisting,
                                              File::Access::ReadWrite, File::Share::None);
        return contents;
    }

    // What the page and the driver do after a failure or a stop.
    void CleanUp()
    {
        ExpansionPage = {};
        RemoveCreatedFiles();
    }

    void TearDown() override
    {
        StopAnsweringBoxes();
        WorkPages::TearDown();
    }
};

TEST_F(Placement, CopiesEveryMemberCutsTheMainProgramAndLeavesNothingOfItsOwn)
{
    const std::vector<Member> members = {
        {"Quillmark.Hlp", 3000}, {"Empty.Txt", 0},     {"Block.Dat", 2048},
        {"Block1.Dat", 2049},    {"Large.Dat", 70001}, {"UPPER.hlp", 10},
    };
    const auto contents = ExpandedForPlacement(5000, members);
    PlaceMembers();
    ExpansionPage = {};

    EXPECT_EQ(FolderContent(help_), (Files{{"Quillmark.Hlp", contents[0]}, {"UPPER.hlp", contents[5]}}))
        << "the extension is compared in upper case";
    Files installed{{"Quillmark.Exe", Pattern(5000, 100)}};
    for (std::size_t i = 1; i <= 4; ++i)
        installed[members[i].Name] = contents[i];
    EXPECT_EQ(FolderContent(dest_), installed) << "no temporary file, backup or journal is left";
    EXPECT_TRUE(SetupState.FileTable.empty());
    EXPECT_TRUE(SetupState.Placement.Path.empty());
}

TEST_F(Placement, KeepsExistingLibrariesAndTemplatesOnly)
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
            WriteBytes(InDest(c.Existing), Text("old"));
    }
    const auto contents = ExpandedForPlacement(10, members);
    PlaceMembers();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ReadBytes(InDest(cases[i].Member)), (cases[i].Kept ? Text("old") : contents[i])) << cases[i].Member;
}

TEST_F(Placement, PutsAHelpFileIntoDestDirWhenTheHelpFolderIsMissing)
{
    RemoveDirectoryA(help_.c_str());
    const auto contents = ExpandedForPlacement(10, {{"Quillmark.Hlp", 500}});
    PlaceMembers();
    EXPECT_EQ(ReadBytes(InDest("Quillmark.Hlp")), contents[0]);
}

// A member file held open without sharing by another program, or a folder where a
// member goes: the box names the file and the reason. Cancel leaves the earlier
// installation byte for byte; Retry once the program has let go installs.
TEST_F(Placement, AFileThatCannotBeReplacedIsNamedWithRetryAndCancel)
{
    struct Case {
        const char* What;
        bool Folder;  // a folder at the member's name instead of a held file
        int Answer;
    };
    for (const Case& c : {Case{"held, Cancel", false, IDCANCEL}, Case{"held, Retry", false, IDRETRY},
                          Case{"a folder, Cancel", true, IDCANCEL}}) {
        SCOPED_TRACE(c.What);
        RemoveTree(dest_);
        CreateDirectoryA(dest_.c_str(), nullptr);
        SetupState.FileTable.clear();
        Proceed = 1;
        const Files earlier{{"Quillmark.Exe", Text("old program")}, {"Next.Txt", Text("old next")}};
        for (const auto& [name, content] : earlier)
            WriteBytes(InDest(name), content);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.Folder) {
            CreateDirectoryA(InDest("Locked.Txt").c_str(), nullptr);
        } else {
            WriteBytes(InDest("Locked.Txt"), Text("old locked"));
            held = CreateFileA(InDest("Locked.Txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        const auto contents = ExpandedForPlacement(10, {{"Next.Txt", 60}, {"Locked.Txt", 50}});
        AnswerBoxesWith(ProductSettings.AppName, [&](const std::string&) {
            if (c.Answer == IDRETRY)
                CloseHandle(held), held = INVALID_HANDLE_VALUE;
            return c.Answer;
        });
        PlaceMembers();
        const std::vector<std::string> boxes = StopAnsweringBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "The file " + InDest("Locked.Txt") +
                                " cannot be installed: File access denied.\r\n\r\nClose any program that is using "
                                "it, then choose Retry. Cancel stops the installation and leaves the files on this "
                                "computer as they were.");
        if (c.Answer == IDRETRY) {
            EXPECT_EQ(Proceed, 1);
            EXPECT_EQ(
                FolderContent(dest_),
                (Files{{"Quillmark.Exe", Pattern(10, 100)}, {"Next.Txt", contents[0]}, {"Locked.Txt", contents[1]}}));
        } else {
            EXPECT_EQ(Proceed, 0);
            CleanUp();
            if (held != INVALID_HANDLE_VALUE)
                CloseHandle(held), held = INVALID_HANDLE_VALUE;
            Files expected = earlier;
            expected["Locked.Txt"] = c.Folder ? Bytes() : Text("old locked");  // a folder reads as nothing
            EXPECT_EQ(FolderContent(dest_), expected);
        }
        RemoveDirectoryA(InDest("Locked.Txt").c_str());
    }
}

// Windows reaches a long name by its short (8.3) alias too: a member named like the
// alias of another file would replace that file. Refused before anything is replaced,
// on a reinstall (the other file is there) and on a first installation (the other file
// is one this run has just placed: taken back).
TEST_F(Placement, AMemberNamedLikeAnotherFilesShortNameIsRefusedAndNothingIsReplaced)
{
    // The alias Windows (here Wine) gives these long names.
    const auto aliasOf = [&](const std::string& longName) {
        const std::string scratch = root_ + "\\" + longName;
        WriteBytes(scratch, {});
        char alias[MAX_PATH] = {};
        GetShortPathNameA(scratch.c_str(), alias, sizeof alias);
        DeleteFileA(scratch.c_str());
        const std::string path(alias);
        return path.substr(path.find_last_of('\\') + 1);
    };
    const std::string longAlias = aliasOf("LongMemberName.TXT");
    const std::string mainAlias = aliasOf("Quillmark.Exe");
    ASSERT_NE(longAlias, "LongMemberName.TXT");
    struct Case {
        const char* What;
        Files Earlier;
        std::vector<Member> Members;
    };
    const std::vector<Case> cases = {
        {"reinstall",
         {{"Quillmark.Exe", Text("old")}, {"LongMemberName.TXT", Text("old long")}},
         {{"LongMemberName.TXT", 20}, {longAlias, 6}}},
        {"first installation", {}, {{"LongMemberName.TXT", 20}, {longAlias, 6}}},
        {"the main program's alias", {{"Quillmark.Exe", Text("old")}}, {{"A.Txt", 5}, {mainAlias, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        RemoveTree(dest_);
        CreateDirectoryA(dest_.c_str(), nullptr);
        SetupState.FileTable.clear();
        for (const auto& [name, content] : c.Earlier)
            WriteBytes(InDest(name), content);
        ExpandedForPlacement(10, c.Members);
        try {
            PlaceMembers();
            ADD_FAILURE() << "placed";
        } catch (const Exception& error) {
            EXPECT_NE(std::string(error.what()).find("Windows takes its name for"), std::string::npos) << error.what();
        }
        CleanUp();
        EXPECT_EQ(FolderContent(dest_), c.Earlier);
    }
}

TEST_F(Placement, AMemberPastTheExpandedDataFailsAndLeavesNothingBehind)
{
    const Files earlier{{"Quillmark.Exe", Text("old")}, {"Whole.Dat", Text("old whole")}};
    for (const auto& [name, content] : earlier)
        WriteBytes(InDest(name), content);
    ExpandedForPlacement(10, {{"Whole.Dat", 100}, {"Short.Dat", 5000}}, 1000);
    EXPECT_THROW(PlaceMembers(), PackageError);
    CleanUp();
    EXPECT_EQ(FolderContent(dest_), earlier);
}

TEST_F(Placement, WithoutTheExpandedDataRaises)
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
    DeleteFileA(InDest("expanded.bin").c_str());
    WriteBytes(InDest("Quillmar._QK"), LzhCompress(expanded.data(), expanded.size()));
    SetupState.ExpandedSize = static_cast<std::int32_t>(expanded.size());
    SetupState.CreatedStaging = true;

    EXPECT_EQ(RunProgressPage(), 1);
    EXPECT_EQ(FolderContent(dest_), (Files{{"Quillmark.Exe", Bytes(expanded.begin(), expanded.begin() + 6000)},
                                           {"Data.Dat", contents[1]},
                                           {"Empty.Txt", {}}}));
    EXPECT_EQ(ReadBytes(help_ + "\\Quillmark.Hlp"), contents[0]);
    EXPECT_TRUE(SetupState.FileTable.empty());
}

// Whether the page had its first WM_PAINT before its job made the expanded data's file.
bool PaintedBeforeTheJob;
bool Painted;

INT_PTR CALLBACK RecordFirstPaint(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT && !Painted) {
        Painted = true;
        PaintedBeforeTheJob = !Exists(SetupState.DestDir + "\\" + TemporaryFileName(0));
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

// Without a staging file, or when the expanded data's file cannot be created, the page
// ends with 0 and the driver's clean-up leaves the earlier main program as it was.
TEST_F(WorkPages, ProgressPageEndsWithZeroAndLeavesTheEarlierProgramWhenAFileCannotBeOpened)
{
    for (const bool staging : {false, true}) {
        SCOPED_TRACE(staging ? "the expanded data's file cannot be created" : "no staging file");
        WriteBytes(InDest("Quillmark.Exe"), Text("old program"));
        if (staging) {
            WriteBytes(InDest("Quillmar._QK"), Pattern(100, 10));
            CreateDirectoryA(InDest(TemporaryFileName(0)).c_str(), nullptr);
        }
        SetupState.FileTable = {FileEntry("A.Txt", 10, 5)};
        SetupState.ExpandedSize = 15;
        Proceed = 1;
        EXPECT_EQ(RunProgressPage(), 0);
        RemoveCreatedFiles();
        EXPECT_FALSE(Exists(InDest("A.Txt"))) << "nothing is placed";
        EXPECT_EQ(ReadBytes(InDest("Quillmark.Exe")), Text("old program"));
        EXPECT_EQ(Exists(InDest("Quillmar._QK")), staging) << "the staging file is left as it was";
        RemoveDirectoryA(InDest(TemporaryFileName(0)).c_str());
        DeleteFileA(InDest("Quillmar._QK").c_str());
    }
}

// --- every file operation of a reinstall failing -----------------------------------

// A reinstall over an earlier installation, its every file operation in turn failing
// once (a Retry/Cancel box answered with Cancel, or with Retry), or stopping there as a
// killed process would, after which the next run recovers. Each run ends with the
// destination and the help folder byte for byte the earlier installation or the new
// one, and the user told which: the page went on (the new one), or it stopped or
// raised (the earlier one).
std::string Names(const Files& files)
{
    std::string names;
    for (const auto& [name, content] : files)
        names += " " + name + " (" + std::to_string(content.size()) + " bytes)";
    return names;
}

class ReinstallFaults : public Placement {
protected:
    Files earlierDest_, earlierHelp_, newDest_, newHelp_;
    Bytes staging_;
    FileTable table_;
    std::int32_t expandedSize_ = 0;

    void SetUp() override
    {
        inMemory_ = true;
        Placement::SetUp();
        const std::vector<Member> members = {{"Readme.Txt", 300}, {"Quillmark.Hlp", 200}, {"Words.Lib", 100}};
        Expanded(InDest("expanded.bin"), 500, members);
        const Bytes expanded = ReadBytes(InDest("expanded.bin"));
        DeleteFileA(InDest("expanded.bin").c_str());
        staging_ = LzhCompress(expanded.data(), expanded.size());
        table_ = SetupState.FileTable;
        expandedSize_ = static_cast<std::int32_t>(expanded.size());
        earlierDest_ = {{"Quillmark.Exe", Text("old program")},
                        {"Readme.Txt", Text("old readme")},
                        {"Words.Lib", Text("the user's words")},
                        {"Notes.Txt", Text("the user's notes")}};
        earlierHelp_ = {{"Quillmark.Hlp", Text("old help")}};
        ASSERT_EQ(RunOnce(), Outcome::Placed);
        newDest_ = FolderContent(dest_);
        newHelp_ = FolderContent(help_);
    }

    void InstallEarlier()
    {
        for (const std::string& folder : {dest_, help_}) {
            RemoveTree(folder);
            CreateDirectoryA(folder.c_str(), nullptr);
        }
        for (const auto& [name, content] : earlierDest_)
            WriteBytes(InDest(name), content);
        for (const auto& [name, content] : earlierHelp_)
            WriteBytes(help_ + "\\" + name, content);
        WriteBytes(InDest("Quillmar._QK"), staging_);
    }

    enum class Outcome { Placed, Stopped, Raised };

    // One run of the page's job over the earlier installation, as the page and the
    // driver make it.
    Outcome RunOnce()
    {
        InstallEarlier();
        SetupState.FileTable = table_;
        SetupState.ExpandedSize = expandedSize_;
        SetupState.CreatedStaging = true;
        SetupState.Placement = {};
        Proceed = 1;
        ClearExpansionPageState();
        try {
            RunExpansionJob();
        } catch (const std::exception&) {
            CleanUp();
            return Outcome::Raised;
        }
        ExpansionPage = {};
        if (Proceed != 0)
            return Outcome::Placed;
        CleanUp();
        return Outcome::Stopped;
    }

    // The installation's files alone: after a whole commit, a backup that could not be
    // deleted stays with the journal, for the next run.
    static Files Installed(Files files)
    {
        for (auto file = files.begin(); file != files.end();)
            file = IsPlacementFileName(file->first) ? files.erase(file) : std::next(file);
        return files;
    }

    // Whether the two folders hold the earlier installation (false) or the new one. The
    // new one may have its help file in the destination, where it goes when the help
    // folder cannot take it (the earlier help file then stays).
    bool HoldsTheNewOne(const std::string& when, bool installedOnly)
    {
        const Files inDest = installedOnly ? Installed(FolderContent(dest_)) : FolderContent(dest_);
        const Files inHelp = installedOnly ? Installed(FolderContent(help_)) : FolderContent(help_);
        Files helpInDest = newDest_;
        helpInDest.insert(newHelp_.begin(), newHelp_.end());
        if ((inDest == newDest_ && inHelp == newHelp_) || (inDest == helpInDest && inHelp == earlierHelp_))
            return true;
        EXPECT_TRUE(inDest == earlierDest_) << when << ": the destination holds neither installation:" << Names(inDest);
        EXPECT_TRUE(inHelp == earlierHelp_) << when << ": the help folder holds neither installation:" << Names(inHelp);
        return false;
    }
};

TEST_F(ReinstallFaults, EveryFailingOperationEndsInOneInstallationAndTheUserIsToldWhich)
{
    FileFaults::Arm(FileFaults::Mode::None, 0);
    ASSERT_EQ(RunOnce(), Outcome::Placed);
    const long operations = FileFaults::Counted();
    for (const int answer : {IDCANCEL, IDRETRY}) {
        std::map<std::string, int> ended;
        for (long at = 1; at <= operations; ++at) {
            AnswerBoxesWith(ProductSettings.AppName, [answer](const std::string&) { return answer; });
            FileFaults::Arm(FileFaults::Mode::FailOne, at);
            const Outcome outcome = RunOnce();
            FileFaults::Disarm();
            const bool boxed = !StopAnsweringBoxes().empty();
            const std::string when = "operation " + std::to_string(at) + " failing";
            const bool fresh = HoldsTheNewOne(when, true);
            EXPECT_EQ(fresh, outcome == Outcome::Placed) << when;
            RecoverInterruptedPlacement(InDest(JournalFileName));
            EXPECT_EQ(HoldsTheNewOne(when + ", then recovered", false), fresh) << when;
            ++ended[outcome == Outcome::Placed   ? (boxed ? "installed after a Retry" : "installed")
                    : outcome == Outcome::Raised ? "failed (the fatal report)"
                    : boxed                      ? "stopped by Cancel in the box (the abort message)"
                                                 : "stopped, a file not opened (the abort message)"];
        }
        std::printf("each of %ld file operations failing once, boxes answered with %s:", operations,
                    answer == IDRETRY ? "Retry" : "Cancel");
        for (const auto& [how, count] : ended)
            std::printf(" %d %s;", count, how.c_str());
        std::printf("\n");
    }
}

TEST_F(ReinstallFaults, EveryKilledRunIsRecoveredByTheNextOne)
{
    FileFaults::Arm(FileFaults::Mode::None, 0);
    ASSERT_EQ(RunOnce(), Outcome::Placed);
    const long operations = FileFaults::Counted();
    int earlier = 0, fresh = 0;
    for (long at = 1; at <= operations; ++at) {
        AnswerBoxesWith(ProductSettings.AppName, [](const std::string&) { return IDCANCEL; });
        FileFaults::Arm(FileFaults::Mode::Halt, at);
        RunOnce();
        FileFaults::Disarm();
        StopAnsweringBoxes();
        RecoverInterruptedPlacement(InDest(JournalFileName));
        ++(HoldsTheNewOne("killed at operation " + std::to_string(at) + ", then recovered", false) ? fresh : earlier);
    }
    std::printf("killed at each of %ld file operations, then recovered: %d earlier, %d new\n", operations, earlier,
                fresh);
    EXPECT_GT(earlier, 0);
    EXPECT_GT(fresh, 0);
}

}  // namespace
