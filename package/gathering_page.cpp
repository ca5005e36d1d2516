#include "gathering_page.h"

#include "file_names.h"
#include "runtime/file_layer.h"
#include "setup/join_path.h"
#include "setup/product_settings.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"
#include "work_page.h"

#include <algorithm>

namespace {

constexpr std::uint32_t GatherBlockSize = StreamBlockSize;  // the package stages' one block size

// What the page keeps for one run of its work, cleared at its start.
struct GatheringPageState {
    std::int32_t Copied = 0;  // bytes copied so far over all volumes
    DWORD LastDrain = 0;      // when the queue was last drained
} GatheringPage;

// The copy's block buffer: scratch, so it stays out of GatheringPageState.
std::uint8_t GatherBlock[GatherBlockSize];

const char* const DiskPrompts[] = {"Please Insert Disk number 2", "Please Insert Disk number 3",
                                   "Please Insert Disk number 4"};

// Counts the bytes of a block copied, in steps of StreamStepSize, and draws the meter at
// each step whose whole percent is new: the same draws as a copy a step at a time.
void CountCopied(std::uint32_t bytes)
{
    for (std::uint32_t counted = 0; counted < bytes; counted += StreamStepSize) {
        GatheringPage.Copied += static_cast<std::int32_t>(std::min(StreamStepSize, bytes - counted));
        const std::int32_t percent = ProgressMeter::PercentOf(GatheringPage.Copied, PackedSize);
        if (percent != ProgressMeter::LastPercent && percent <= 100)
            ProgressMeter::Draw(GatheringPage.Copied, PackedSize);
    }
}

// Appends the open volume to the staging file, block by block, until its end or a
// cancel; the queue is drained when due after a block. The volume is open shared for
// reading only, so no other opener can write or truncate it while it is copied: its
// end is where the bytes read reach the size it had when it was opened. That is one
// size query per volume instead of a position and a size query per block, which
// under Wine cost a third of the copy.
void CopyVolume(File::Handle& volume, File::Handle& staging)
{
    const std::int64_t size = File::Size(volume);
    std::int64_t position = 0;
    while (Proceed != 0 && position < size) {
        const std::uint32_t read = File::Read(volume, GatherBlock, GatherBlockSize);
        if (read == 0)
            break;  // the volume ended early (a medium that fails so): nothing more to copy
        position += read;
        File::WriteExactly(staging, GatherBlock, read);
        CountCopied(read);
        DrainWhenDue(GatheringPage.LastDrain);
    }
}

// Nothing writes to a volume: reading only, so that a write-protected disk, a CD or
// a read-only share installs.
File::Handle OpenVolume(const std::string& path)
{
    return File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
}

void CopyVolumeAt(const std::string& path, File::Handle& staging)
{
    File::Handle volume = OpenVolume(path);
    CopyVolume(volume, staging);
    File::Close(volume);
}

// The size of the file at path, or 0 when there is none (a disk not yet inserted).
std::int64_t SizeOfFileAt(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return std::int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The bytes of the members that the placement writes: all but the kept ones.
std::int64_t PlacedMemberBytes()
{
    std::int64_t bytes = 0;
    for (const FileEntry& entry : SetupState.FileTable)
        if (!IsKeptMember(entry))
            bytes += entry.Size;
    return bytes;
}

// The destination's drive must hold what the run holds at its peak, or it is "Disk
// full" before a byte is written. The expanded data is written beside the staging
// file, which is deleted once it is expanded; the members are then copied out beside
// the expanded data, which is cut to the main program only after the last one. So
//     peak = ExpandedSize + max(staging file, members written)
// and the files of an earlier installation stay until the commit has replaced them,
// taking no room of this. Help files count here too: they come to DestDir when the
// help folder cannot take them. A drive whose free space cannot be learnt is not refused.
void RequireRoom(std::int64_t firstVolumeSize)
{
    std::int64_t staging = firstVolumeSize;
    for (int k = 2; k <= MaxVolumes && k <= ProductSettings.DiskCount; ++k)
        staging += SizeOfFileAt(JoinPath(SetupState.SourceDir, VolumeName(ProductSettings.FirstVolumeFile, k)));
    const std::int64_t needed = SetupState.ExpandedSize + std::max(staging, PlacedMemberBytes());
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(SetupState.DestDir.c_str(), &available, nullptr, nullptr))
        return;
    if (available.QuadPart < static_cast<std::uint64_t>(needed))
        throw Exception(File::ErrorText(File::DiskFull) + ": " + SetupState.DestDir + " has " +
                        std::to_string(available.QuadPart) + " bytes free; the installation needs " +
                        std::to_string(needed));
}

// Asks for the disk until its volume is at path; Cancel while it is missing clears
// Proceed. A file that appeared by the time of the answer ends the asking.
void AskForDisk(HWND page, const std::string& path, const char* prompt)
{
    while (!File::Exists(path) && Proceed != 0) {
        const int answer = MessageBoxA(page, prompt, ProductSettings.AppName, MB_OKCANCEL);
        if (File::Exists(path))
            return;
        if (answer == IDOK)
            MessageBoxA(page, ProductSettings.WrongDiskText, "", MB_OK);
        else
            Proceed = 0;
    }
}

void GatherFurtherVolumes(HWND page, File::Handle& staging)
{
    for (int k = 2; k <= MaxVolumes && k <= ProductSettings.DiskCount && Proceed != 0; ++k) {
        SetupState.VolumeFile = VolumeName(SetupState.VolumeFile, k);
        const std::string path = JoinPath(SetupState.SourceDir, SetupState.VolumeFile);
        AskForDisk(page, path, DiskPrompts[k - 2]);
        if (Proceed != 0)
            CopyVolumeAt(path, staging);
    }
}

void GatherVolumes(HWND page)
{
    ReadFileTable();
    File::Handle volume = OpenVolume(JoinPath(SetupState.SourceDir, SetupState.VolumeFile));
    RequireRoom(File::Size(volume));
    File::Handle staging = File::CreateFresh(JoinPath(SetupState.DestDir, ProductSettings.StagingFile),
                                             File::Access::ReadWrite, File::Share::Read);
    SetupState.CreatedStaging = true;
    ProgressMeter::LastPercent = -1;
    GatheringPage.LastDrain = GetTickCount();
    CopyVolume(volume, staging);
    File::Close(volume);
    GatherFurtherVolumes(page, staging);
    File::Close(staging);
}

// The work: on a failure (the files are closed on the way out) what this run created
// is removed before the failure goes on to the fatal report.
void GatheringWork(HWND page)
{
    GatheringPage = {};
    try {
        GatherVolumes(page);
    } catch (...) {
        RemoveCreatedFiles();
        throw;
    }
    ProgressMeter::TearDown();
    EndDialog(page, Proceed);
}

}  // namespace

static std::string RunningExecutable()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

void ReadFileTable()
{
    ReadPackageTrailer(RunningExecutable(), SetupState.ExpandedSize, SetupState.FileTable);
}

INT_PTR CALLBACK IProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    return HandleWorkPageMessage(page, message, wParam, GatheringWork);
}
