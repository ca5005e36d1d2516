#include "expansion_page.h"

#include "crc32.h"
#include "file_names.h"
#include "integrity_record.h"
#include "package/lzhuf/lzhuf.h"
#include "placement.h"
#include "placement_journal.h"
#include "product_names.h"
#include "setup/join_path.h"
#include "setup/product_settings.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"
#include "work_page.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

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

// Bytes handed to the writer so far: the written ones and those gathered.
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

// The reader's call that does not fit the short path: a cancel, the first byte of a
// step or of a block, a request for more than one byte. A step starts at the byte it
// delivers; the queue is drained when due once per step (and per request at the end
// of the file).
__attribute__((noinline)) void ServeFromNextBlock(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered)
{
    delivered = 0;
    if (Proceed == 0)
        return;
    if (ExpansionPage.ReadNext >= ExpansionPage.ReadCount) {
        ExpansionPage.ReadCount = File::Read(ExpansionPage.StagingHandle, SetupState.ReadBuffer, StreamBlockSize);
        ExpansionPage.ReadNext = 0;
    }
    if (ExpansionPage.ReadCount == 0)
        NoteRequestAtEnd();
    const std::uint32_t step = ExpansionPage.ReadNext;
    const auto served = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, ExpansionPage.ReadCount - step));
    std::memcpy(buffer, SetupState.ReadBuffer + step, served);
    ExpansionPage.ReadNext += served;
    ExpansionPage.ReadStep = std::min(step + StreamStepSize, ExpansionPage.ReadCount);
    delivered = served;
    DrainWhenDue(ExpansionPage.LastDrain);
}

}  // namespace

// Serves the staging file through ReadBuffer. A read error raises File::InOutError, so
// bytes that were not read are never delivered; a stream that runs out raises
// PackageError. The decoder's call, one byte within the step, is served here and
// nothing else is done for it: it comes once per compressed byte.
void StagingFileReader(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered)
{
    if (count == 1 && Proceed != 0 && ExpansionPage.ReadNext < ExpansionPage.ReadStep) {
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

// The meter follows the bytes taken a step at a time: at the call that brings more
// than StreamStepSize bytes since it last looked, it looks at those taken before the
// call, and is drawn when their whole percentage has changed.
void MeterStep(std::uint16_t count)
{
    const std::int64_t produced = ProducedBytes();
    if (produced + count - ExpansionPage.MeteredTotal <= StreamStepSize)
        return;
    ExpansionPage.MeteredTotal = static_cast<std::int32_t>(produced);
    if (ProgressMeter::PercentOf(ExpansionPage.MeteredTotal, SetupState.ExpandedSize) != ProgressMeter::LastPercent)
        ProgressMeter::Draw(ExpansionPage.MeteredTotal, SetupState.ExpandedSize);
}

// Where the writer's short path ends in WriteBuffer: at the meter's next step, the
// block's end or ExpandedSize, whichever comes first.
std::uint32_t NextWriteMark()
{
    const std::int64_t limit =
        std::min<std::int64_t>(ExpansionPage.MeteredTotal + StreamStepSize, SetupState.ExpandedSize);
    const std::int64_t room = std::max<std::int64_t>(limit - ProducedBytes(), 0);
    return static_cast<std::uint32_t>(std::min<std::int64_t>(ExpansionPage.WriteFill + room, StreamBlockSize));
}

// The writer's call that does not fit the short path: a cancel, a byte that may pass
// ExpandedSize, the end of a step or of the block, a count other than 1.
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
    MeterStep(count);
    if (ExpansionPage.WriteFill + count > StreamBlockSize) {
        WriteGathered();
        ExpansionPage.WrittenTotal += static_cast<std::int32_t>(ExpansionPage.WriteFill);
        ExpansionPage.WriteFill = 0;
    }
    std::memcpy(SetupState.WriteBuffer + ExpansionPage.WriteFill, buffer, count);
    ExpansionPage.WriteFill += count;
    ExpansionPage.WriteMark = NextWriteMark();
    taken = count;
}

}  // namespace

// A write that takes fewer bytes than given raises File::InOutError (File::DiskFull); bytes past
// ExpandedSize (a last match that runs past it) raise PackageError, unwritten. The
// decoder's call, one byte before the write mark, is stored here and nothing else is
// done for it: it comes once per expanded byte. Every byte taken was checked against
// ExpandedSize, so WrittenTotal + WriteFill never exceeds it and their 32-bit sum
// cannot overflow.
void MainFileWriter(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken)
{
    if (count == 1 && Proceed != 0 && ExpansionPage.WriteFill < ExpansionPage.WriteMark) {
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

std::string HelpPath(const std::string& name)
{
    return JoinPath(JoinPath(SetupState.WindowsDir, "Help"), name);
}

// The expanded data goes into a temporary file of its own, created afresh; false when
// it cannot be created. It becomes the main program when the members are copied out.
bool OpenExpandedFile()
{
    return File::TryCreateFresh(DestPath(TemporaryFileName(0)), File::Access::ReadWrite, File::Share::None,
                                ExpansionPage.MainHandle) == File::Ok;
}

bool OpenStagingForExpansion()
{
    return File::TryOpen(DestPath(ProductSettings.StagingFile), File::Disposition::OpenExisting, File::Access::ReadOnly,
                         File::Share::None, ExpansionPage.StagingHandle) == File::Ok;
}

// Runs the decoder over the staging file into the expanded data's file, then closes
// and deletes the staging file. A staging file that cannot be opened stops the page:
// there would be nothing to place.
void ExpandStagingFile()
{
    if (!OpenExpandedFile()) {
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
}

// Copies entry.Size bytes from the expanded data at the member's offset. Expanded
// data that ends before the member does is a damaged package, not a short member.
void CopyMemberBytes(const FileEntry& entry)
{
    File::Seek(ExpansionPage.MainHandle, entry.Offset);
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

// The step of member k (from 1) in a folder: its target, temporary and backup names.
PlacementStep StepIn(std::string (*folderPath)(const std::string&), const std::string& name, std::size_t k)
{
    return {folderPath(name), folderPath(TemporaryFileName(k)), folderPath(BackupFileName(k))};
}

// Creates the member's temporary file: beside its target in WindowsDir\Help for a
// help file, in DestDir for the others and for a help file that the help folder
// cannot take.
int CreateMemberTemporary(const FileEntry& entry, std::size_t k, PlacementStep& step)
{
    File::Handle& member = ExpansionPage.MemberHandle;
    if (PlacementOf(entry.Name) == Placement::HelpFolder) {
        step = StepIn(HelpPath, entry.Name, k);
        if (File::TryCreateFresh(step.Temporary, File::Access::ReadWrite, File::Share::Read, member) == File::Ok)
            return File::Ok;
    }
    step = StepIn(DestPath, entry.Name, k);
    return File::TryCreateFresh(step.Temporary, File::Access::ReadWrite, File::Share::Read, member);
}

// Writes member k whole to its temporary file, left open to be flushed with the others;
// the error number of a failed create or write of that file (the partial file removed). A damaged package,
// or a failure to read the expanded data, raises.
int TryWriteMember(const FileEntry& entry, std::size_t k, PlacementStep& step)
{
    if (const int error = CreateMemberTemporary(entry, k, step))
        return error;
    try {
        CopyMemberBytes(entry);
        ExpansionPage.Written.push_back(std::move(ExpansionPage.MemberHandle));
        return File::Ok;
    } catch (const File::InOutError& failure) {
        ExpansionPage.MemberHandle = File::Handle();
        File::Delete(step.Temporary);
        if (failure.Path() != step.Temporary)
            throw;  // the expanded data, not the member's file
        return failure.Code();
    }
}

// Nothing is skipped without a word: a file that cannot be written or moved into
// place is named with the reason, and the user retries (after closing a program that
// holds it, say) or stops the installation.
bool AskToRetry(const std::string& path, int error)
{
    const std::string text = "The file " + path + " cannot be installed: " + File::ErrorText(error) +
                             ".\r\n\r\nClose any program that is using it, then choose Retry. Cancel stops the "
                             "installation and leaves the files on this computer as they were.";
    return MessageBoxA(ExpansionPage.Page, text.c_str(), ProductSettings.AppName,
                       MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

// Writes every member that is not kept to its temporary file, in table order, after
// the main program's step. False when the user stopped at a file that failed.
bool WriteMembers(std::vector<PlacementStep>& steps)
{
    for (std::size_t k = 0; k < SetupState.FileTable.size(); ++k) {
        const FileEntry& entry = SetupState.FileTable[k];
        if (IsKeptMember(entry))
            continue;
        PlacementStep step;
        for (int error; (error = TryWriteMember(entry, k + 1, step)) != File::Ok;)
            if (!AskToRetry(step.Target, error))
                return false;
        steps.push_back(step);
    }
    return true;
}

// Cuts the expanded data back to the main program's own bytes: bytes 0 to the first
// member's Offset - 1.
void CutToMainProgram()
{
    File::Seek(ExpansionPage.MainHandle, SetupState.FileTable.front().Offset);
    File::Truncate(ExpansionPage.MainHandle);
    ExpansionPage.Written.push_back(std::move(ExpansionPage.MainHandle));
}

// Every file the commit moves is on the disk before the journal says it may: flushed
// one after the other once all are written, so that the file system writes out the
// lot at the first flush instead of once a file.
void FlushWrittenFiles()
{
    for (File::Handle& file : ExpansionPage.Written) {
        File::Flush(file);
        File::Close(file);
    }
    ExpansionPage.Written.clear();
}

std::string FinalComponent(const std::string& path)
{
    return path.substr(path.find_last_of('\\') + 1);
}

// The long form of an existing path, which Windows also reaches by short (8.3) names;
// the path itself when it does not exist.
std::string LongPathOf(const std::string& path)
{
    char full[MAX_PATH] = {};
    const DWORD length = GetLongPathNameA(path.c_str(), full, sizeof full);
    return length > 0 && length < sizeof full ? std::string(full) : path;
}

// The long path of the step's target (the target itself while nothing is there). A
// target that exists under another long name is that file's short name: moving a
// member there would replace another file, so it is refused.
std::string RefuseShortNameOfOtherFile(const PlacementStep& step)
{
    const std::string actual = LongPathOf(step.Target);
    if (FoldCase(FinalComponent(actual)) != FoldCase(FinalComponent(step.Target)))
        throw Exception("The file " + step.Target + " cannot be installed: Windows takes its name for " + actual +
                        ", another file of the installation or of this computer");
    return actual;
}

// Before anything is replaced: no target may be another file's short name, and no two
// targets may be the same file.
void CheckTargetNames(const std::vector<PlacementStep>& steps)
{
    std::map<std::string, std::string> files;  // the folded long path -> its target
    for (const PlacementStep& step : steps) {
        const auto [other, added] = files.emplace(FoldCase(RefuseShortNameOfOtherFile(step)), step.Target);
        if (!added)
            throw Exception("The files " + other->second + " and " + step.Target +
                            " cannot both be installed: Windows takes them for the same file");
    }
}

// A move that fails because a target now exists may have met the short name of a
// file this commit has just placed: that is refused as before the commit; anything
// else is the user's to retry.
bool RetryMove(const PlacementStep& step, const std::string& path, int error)
{
    RefuseShortNameOfOtherFile(step);
    return AskToRetry(path == step.Temporary ? step.Target : path, error);
}

// Writes the members, cuts the main program and moves the lot into place. False when
// the user stopped; the journal in SetupState then lets the clean-up undo it all.
bool PlaceFiles()
{
    std::vector<PlacementStep> steps{StepIn(DestPath, ProductSettings.MainProgramFile, 0)};
    if (!WriteMembers(steps))
        return false;
    CutToMainProgram();
    FlushWrittenFiles();
    CheckTargetNames(steps);
    PlacementJournal& journal = SetupState.Placement;
    journal.Steps = steps;
    if (!CommitPlacement(journal, RetryMove))
        return false;
    const PlacementJournal committed = std::move(journal);
    journal = {};  // whole now: nothing of it is to be undone
    FinishPlacement(committed);
    return true;
}

// A medium whose trailer carries the integrity record is installed only when the
// expanded data matches its CRC; without the record nothing is checked.
void CheckExpandedData()
{
    const IntegrityRecord record = ReadIntegrityRecord(SetupState.FileTable);
    if (record.Present && record.StreamCrc != ExpansionPage.WrittenCrc)
        throw PackageError(ChecksumMismatchFault());
}

// The work: on a failure, or when the user stops, the files are closed and what this
// run wrote removed (the files it replaced restored); a failure then goes on to the
// fatal report.
void ExpansionWork(HWND page)
{
    ClearExpansionPageState();
    ExpansionPage.Page = page;
    try {
        RunExpansionJob();
    } catch (...) {
        ExpansionPage = {};  // closes the files, so that they can be deleted
        RemoveCreatedFiles();
        throw;
    }
    ExpansionPage = {};
    ProgressMeter::TearDown();
    EndDialog(page, Proceed);
}

}  // namespace

// The journal names every temporary file the run may create before the first one is:
// the expanded data's, and each member's in its target's folder (and in DestDir for
// a help file, which goes there when the help folder cannot take it).
void BeginPlacement()
{
    PlacementJournal& journal = SetupState.Placement;
    journal = {};
    journal.Path = DestPath(JournalFileName);
    journal.Temporaries.push_back(DestPath(TemporaryFileName(0)));
    for (std::size_t k = 0; k < SetupState.FileTable.size(); ++k) {
        const std::string name = TemporaryFileName(k + 1);
        if (PlacementOf(SetupState.FileTable[k].Name) == Placement::HelpFolder)
            journal.Temporaries.push_back(HelpPath(name));
        journal.Temporaries.push_back(DestPath(name));
    }
    WriteJournal(journal);
}

void RunExpansionJob()
{
    BeginPlacement();
    ExpandStagingFile();
    if (Proceed == 0)
        return;
    CheckExpandedData();
    PlaceMembers();
}

void PlaceMembers()
{
    if (!PlaceFiles()) {
        Proceed = 0;
        return;
    }
    SetupState.FileTable.clear();
    SetupState.FileTable.shrink_to_fit();
}

INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    return HandleWorkPageMessage(page, message, wParam, ExpansionWork);
}
