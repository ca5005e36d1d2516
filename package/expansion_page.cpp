#include "expansion_page.h"

#include "crc32.h"
#include "file_names.h"
#include "integrity_record.h"
#include "package/lzhuf/lzhuf.h"
#include "placement.h"
#include "setup/join_path.h"
#include "setup/product_settings.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"
#include "work_page.h"

#include <algorithm>
#include <cstring>

ExpansionPageState ExpansionPage;

namespace {

// The placement's copy buffer: scratch, so it stays out of ExpansionPageState.
std::uint8_t PlacementBlock[StreamBlockSize];

}  // namespace

void ClearExpansionPageState()
{
    ExpansionPage = {};
    ExpansionPage.LastDrain = GetTickCount();
}

namespace {

// Bytes handed to the writer so far: the flushed ones and those gathered.
std::int64_t ProducedBytes()
{
    return std::int64_t(ExpansionPage.WrittenTotal) + ExpansionPage.WriteFill;
}

// A request at the end of the staging file beyond the decoder's one byte of
// look-ahead means the stream has run out: the expansion stops there, instead of
// decoding zero bits up to ExpandedSize.
void NoteRequestAtEnd()
{
    if (++ExpansionPage.RequestsAtEnd > RequestsAtEndOfSoundStream)
        throw PackageError(StreamRunsOutFault(ProducedBytes(), SetupState.ExpandedSize));
}

// The reader's call that finds no unread byte in ReadBuffer, or asks for more than
// one, or comes after a cancel: everything but the decoder's byte within the block.
__attribute__((noinline)) void ServeFromNextBlock(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered)
{
    delivered = 0;
    if (Proceed == 0)
        return;
    if (ExpansionPage.ReadNext >= ExpansionPage.ReadCount) {
        ExpansionPage.ReadCount =
            static_cast<std::int32_t>(File::Read(ExpansionPage.StagingHandle, SetupState.ReadBuffer, StreamBlockSize));
        ExpansionPage.ReadNext = 0;
    }
    if (ExpansionPage.ReadCount == 0)
        NoteRequestAtEnd();
    const auto available = static_cast<std::uint16_t>(ExpansionPage.ReadCount - ExpansionPage.ReadNext);
    const std::uint16_t served = std::min(count, available);
    std::memcpy(buffer, SetupState.ReadBuffer + ExpansionPage.ReadNext, served);
    ExpansionPage.ReadNext += served;
    delivered = served;
    DrainWhenDue(ExpansionPage.LastDrain);
}

}  // namespace

// Serves the staging file through ReadBuffer. A read error raises File::InOutError, so
// bytes that were not read are never delivered; a stream that runs out raises
// PackageError. After a call that read a new block (or found the file at its end)
// the queue is drained when due. The decoder's call, one byte within the block, is
// served here and nothing else is done for it: it comes once per compressed byte.
void StagingFileReader(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered)
{
    if (count == 1 && Proceed != 0 && ExpansionPage.ReadNext < ExpansionPage.ReadCount) {
        *buffer = SetupState.ReadBuffer[ExpansionPage.ReadNext++];
        delivered = 1;
        return;
    }
    ServeFromNextBlock(buffer, count, delivered);
}

namespace {

// Writes the bytes gathered in WriteBuffer to the main program file: the one place
// where the expanded stream passes by, in order, a block at a time, and where it is
// taken into the CRC that the integrity record is compared with.
void WriteGathered()
{
    File::WriteExactly(ExpansionPage.MainHandle, SetupState.WriteBuffer, ExpansionPage.WriteFill);
    ExpansionPage.WrittenCrc = Crc32Update(ExpansionPage.WrittenCrc, SetupState.WriteBuffer, ExpansionPage.WriteFill);
}

// The writer's call that does not fit the fast path: a cancel, a byte that may pass
// ExpandedSize, a full block, a count other than 1.
__attribute__((noinline)) void TakeIntoBlock(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken)
{
    if (Proceed == 0) {
        taken = 0;
        return;
    }
    if (ProducedBytes() + count > SetupState.ExpandedSize)
        throw PackageError(StreamOverrunFault(SetupState.ExpandedSize));
    if (count == 0) {
        WriteGathered();
        return;
    }
    if (ExpansionPage.WriteFill + count > StreamBlockSize) {
        WriteGathered();
        ExpansionPage.WrittenTotal += ExpansionPage.WriteFill;
        ExpansionPage.WriteFill = 0;
        const std::int32_t written = ExpansionPage.WrittenTotal;
        if (ProgressMeter::PercentOf(written, SetupState.ExpandedSize) != ProgressMeter::LastPercent)
            ProgressMeter::Draw(written, SetupState.ExpandedSize);
    }
    std::memcpy(SetupState.WriteBuffer + ExpansionPage.WriteFill, buffer, count);
    ExpansionPage.WriteFill += count;
    taken = count;
}

}  // namespace

// A write that takes fewer bytes than given raises File::InOutError (File::DiskFull); bytes past
// ExpandedSize (a last match that runs past it) raise PackageError, unwritten. The
// decoder's call, one byte with room in the block and below ExpandedSize, is stored
// here and nothing else is done for it: it comes once per expanded byte. Every byte
// taken was checked against ExpandedSize, so WrittenTotal + WriteFill never exceeds
// it and their 32-bit sum cannot overflow.
void MainFileWriter(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken)
{
    if (count == 1 && Proceed != 0 && ExpansionPage.WriteFill < StreamBlockSize &&
        ExpansionPage.WrittenTotal + ExpansionPage.WriteFill < SetupState.ExpandedSize) {
        SetupState.WriteBuffer[ExpansionPage.WriteFill++] = *buffer;
        taken = 1;
        return;
    }
    TakeIntoBlock(buffer, count, taken);
}

namespace {

std::string DestPath(const std::string& name)
{
    return JoinPath(SetupState.DestDir, name);
}

// Creates the main program file, or failing that opens the existing one without
// truncating it; false when neither works.
bool OpenMainProgramForExpansion()
{
    const std::string path = DestPath(ProductSettings.MainProgramFile);
    File::Handle& main = ExpansionPage.MainHandle;
    if (File::TryOpen(path, File::Disposition::CreateAlways, File::Access::ReadWrite, File::Share::None, main) !=
            File::Ok &&
        File::TryOpen(path, File::Disposition::OpenExisting, File::Access::WriteOnly, File::Share::ReadWrite, main) !=
            File::Ok)
        return false;
    SetupState.CreatedMainProgram = true;
    return true;
}

bool OpenStagingForExpansion()
{
    return File::TryOpen(DestPath(ProductSettings.StagingFile), File::Disposition::OpenExisting, File::Access::ReadOnly,
                         File::Share::None, ExpansionPage.StagingHandle) == File::Ok;
}

// Runs the decoder over the staging file into the main program file, then closes
// and deletes the staging file. A staging file that cannot be opened stops the page:
// there would be nothing to place.
void ExpandStagingFile()
{
    if (!OpenMainProgramForExpansion()) {
        Proceed = 0;
        return;
    }
    if (OpenStagingForExpansion()) {
        LzhExpand(SetupState.ExpandedSize, SetupState.ByteSource, SetupState.ByteSink);
        std::uint16_t unused = 0;
        if (Proceed != 0)
            SetupState.ByteSink(nullptr, 0, unused);
        File::Close(ExpansionPage.StagingHandle);
        File::Delete(DestPath(ProductSettings.StagingFile));
        SetupState.CreatedStaging = false;
    } else {
        Proceed = 0;
    }
    File::Close(ExpansionPage.MainHandle);
}

// .LIB and .DTP files are the user's own once they exist.
bool IsKeptFile(const FileEntry& entry)
{
    return PlacementOf(entry.Name) == Placement::KeptIfPresent && File::Exists(DestPath(entry.Name));
}

// Creates the member's file: help files in WindowsDir\Help, others (and help files
// whose folder cannot take them) in DestDir. False when neither can be created.
bool CreateMemberFile(const FileEntry& entry, std::string& path)
{
    path = PlacementOf(entry.Name) == Placement::HelpFolder
               ? JoinPath(JoinPath(SetupState.WindowsDir, "Help"), entry.Name)
               : DestPath(entry.Name);
    File::Handle& member = ExpansionPage.MemberHandle;
    if (File::TryOpen(path, File::Disposition::CreateAlways, File::Access::ReadWrite, File::Share::Read, member) ==
        File::Ok)
        return true;
    path = DestPath(entry.Name);
    return File::TryOpen(path, File::Disposition::CreateAlways, File::Access::ReadWrite, File::Share::Read, member) ==
           File::Ok;
}

// Copies entry.Size bytes from the main program file's current position. Expanded
// data that ends before the member does is a damaged package, not a short member.
void CopyMemberBytes(const FileEntry& entry)
{
    std::int32_t done = 0;
    while (done < entry.Size) {
        const auto want = static_cast<std::uint32_t>(std::min<std::int32_t>(StreamBlockSize, entry.Size - done));
        const std::uint32_t read = File::Read(ExpansionPage.MainHandle, PlacementBlock, want);
        if (read == 0)
            throw PackageError("member \"" + entry.Name + "\" reaches past the expanded data (" +
                               std::to_string(entry.Offset + done) + " bytes)");
        File::WriteExactly(ExpansionPage.MemberHandle, PlacementBlock, read);
        done += static_cast<std::int32_t>(read);
    }
}

void PlaceMember(const FileEntry& entry)
{
    File::Seek(ExpansionPage.MainHandle, entry.Offset);
    if (IsKeptFile(entry))
        return;
    std::string path;
    if (!CreateMemberFile(entry, path))
        return;  // e.g. a read-only file of that name: the old file stays
    try {
        CopyMemberBytes(entry);
        File::Close(ExpansionPage.MemberHandle);
    } catch (...) {
        ExpansionPage.MemberHandle = File::Handle();
        File::Delete(path);
        throw;
    }
}

// A medium whose trailer carries the integrity record is installed only when the
// expanded data matches its CRC; without the record nothing is checked.
void CheckExpandedData()
{
    const IntegrityRecord record = ReadIntegrityRecord(SetupState.FileTable);
    if (record.Present && record.StreamCrc != ExpansionPage.WrittenCrc)
        throw PackageError(ChecksumMismatchFault());
}

void ExpandAndPlace()
{
    ExpandStagingFile();
    if (Proceed == 0)
        return;
    CheckExpandedData();
    PlaceMembers();
}

// The work: on a failure the files are closed and the staging file and the main
// program file removed before the failure goes on to the fatal report.
void ExpansionWork(HWND page)
{
    ClearExpansionPageState();
    try {
        ExpandAndPlace();
    } catch (...) {
        ExpansionPage = {};  // closes the files, so that they can be deleted
        RemoveCreatedFiles();
        throw;
    }
    ProgressMeter::TearDown();
    EndDialog(page, Proceed);
}

}  // namespace

void PlaceMembers()
{
    ExpansionPage.MainHandle = File::Open(DestPath(ProductSettings.MainProgramFile), File::Disposition::OpenExisting,
                                          File::Access::ReadWrite, File::Share::Read);
    for (const FileEntry& entry : SetupState.FileTable)
        PlaceMember(entry);
    File::Seek(ExpansionPage.MainHandle, SetupState.FileTable.front().Offset);
    File::Truncate(ExpansionPage.MainHandle);
    File::Close(ExpansionPage.MainHandle);
    SetupState.FileTable.clear();
    SetupState.FileTable.shrink_to_fit();
}

INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    return HandleWorkPageMessage(page, message, wParam, ExpansionWork);
}
