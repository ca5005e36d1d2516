#include "gathering_page.h"

#include "file_names.h"
#include "read_file_table.h"
#include "runtime/file_layer.h"
#include "setup/join_path.h"
#include "setup/product_settings.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"
#include "work_page.h"

namespace {

constexpr std::uint32_t GatherBlockSize = 2048;

// The work handler's block buffer, the open volume and staging file, and the bytes
// copied so far over all volumes.
std::uint8_t GatherBlock[GatherBlockSize];
FileHandle Volume;
FileHandle Staging;
std::int32_t Copied = 0;

const char* const DiskPrompts[] = {"Please Insert Disk number 2", "Please Insert Disk number 3",
                                   "Please Insert Disk number 4"};

void DrawGatheringProgress()
{
    const std::int32_t percent = ProgressMeter::PercentOf(Copied, PackedSize);
    if (percent != ProgressMeter::LastPercent && percent <= 100)
        ProgressMeter::Draw(Copied, PackedSize);
}

// Appends the open volume to the staging file, block by block, until its end or a
// cancel; the queue is drained after every block.
void CopyVolume()
{
    while (Proceed != 0 && !AtEndOfFile(Volume)) {
        const std::uint32_t read = ReadFile(Volume, GatherBlock, GatherBlockSize);
        if (read == 0)
            break;  // the volume shrank under us: nothing more to copy
        WriteExactly(Staging, GatherBlock, read);
        Copied += static_cast<std::int32_t>(read);
        DrawGatheringProgress();
        DrainMessageQueue();
    }
}

void CopyVolumeAt(const std::string& path)
{
    Volume = OpenFile(path, FileDisposition::OpenExisting, FileAccess::ReadWrite, FileShare::Read);
    CopyVolume();
    CloseFile(Volume);
}

// Asks for the disk until its volume is at path; Cancel while it is missing clears
// Proceed. A file that appeared by the time of the answer ends the asking.
void AskForDisk(HWND page, const std::string& path, const char* prompt)
{
    while (!FileExists(path) && Proceed != 0) {
        const int answer = MessageBoxA(page, prompt, ProductSettings.AppName, MB_OKCANCEL);
        if (FileExists(path))
            return;
        if (answer == IDOK)
            MessageBoxA(page, ProductSettings.WrongDiskText, "", MB_OK);
        else
            Proceed = 0;
    }
}

void GatherFurtherVolumes(HWND page)
{
    for (int k = 2; k <= MaxVolumes && k <= ProductSettings.DiskCount && Proceed != 0; ++k) {
        SetupState.VolumeFile = VolumeName(SetupState.VolumeFile, k);
        const std::string path = JoinPath(SetupState.SourceDir, SetupState.VolumeFile);
        AskForDisk(page, path, DiskPrompts[k - 2]);
        if (Proceed != 0)
            CopyVolumeAt(path);
    }
}

void GatherVolumes(HWND page)
{
    ReadFileTable();
    Volume = OpenFile(JoinPath(SetupState.SourceDir, SetupState.VolumeFile), FileDisposition::OpenExisting,
                      FileAccess::ReadWrite, FileShare::Read);
    Staging = OpenFile(JoinPath(SetupState.DestDir, ProductSettings.StagingFile),
                       FileDisposition::CreateAlways, FileAccess::ReadWrite, FileShare::Read);
    SetupState.CreatedStaging = true;
    Copied = 0;
    ProgressMeter::LastPercent = -1;
    CopyVolume();
    CloseFile(Volume);
    GatherFurtherVolumes(page);
    CloseFile(Staging);
}

// The work: on a failed file operation the files are closed and the staging file
// removed before the failure goes on to the fatal report.
void GatheringWork(HWND page)
{
    try {
        GatherVolumes(page);
    } catch (...) {
        CloseIfOpen(Volume);
        CloseIfOpen(Staging);
        RemoveCreatedFiles();
        throw;
    }
    ProgressMeter::TearDown();
    EndDialog(page, Proceed);
}

}  // namespace

INT_PTR CALLBACK IProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    return HandleWorkPageMessage(page, message, wParam, GatheringWork);
}
