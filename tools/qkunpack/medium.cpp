#include "medium.h"

#include "package/file_names.h"
#include "tools/common/tool_paths.h"
#include <cstdint>
#include <filesystem>

std::int64_t Medium::CompressedSize() const
{
    std::int64_t total = 0;
    for (const Volume& volume : volumes)
        total += volume.size;
    return total;
}

bool Medium::AllVolumesPresent() const
{
    for (const Volume& volume : volumes)
        if (!volume.present || !volume.regular)
            return false;
    return !volumes.empty();
}

namespace {

File::Handle OpenForReading(const std::string& path)
{
    return File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
}

// A device or a FIFO has no end to read to, and opening a FIFO can wait forever.
bool IsDeviceOrFifo(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

std::string NotRegularFault(const std::string& path)
{
    return "\"" + path + "\" is not a regular file but a device or a FIFO";
}

// The record count a file's last bytes claim, when the file is long enough for the
// trailer it claims; otherwise a fault saying why it carries none.
bool FitsItsTrailer(File::Handle& file, std::int64_t size, Findings& findings)
{
    const std::string name = "\"" + file.path + "\"";
    if (size < TrailerSize(0)) {
        findings.faults.push_back(name + " carries no trailer: it has only " + std::to_string(size) +
                                  " bytes, fewer than the 5 of the shortest trailer");
        return false;
    }
    std::uint8_t count = 0;
    File::Seek(file, size - 5);
    File::ReadExactly(file, &count, 1);
    if (TrailerSize(count) > size) {
        findings.faults.push_back(name + " carries no trailer: its last bytes claim " + std::to_string(count) +
                                  " members, a trailer of " + std::to_string(TrailerSize(count)) +
                                  " bytes, but the file has only " + std::to_string(size) + " bytes");
        return false;
    }
    return true;
}

void ReadMediumTrailer(Medium& medium)
{
    if (IsDeviceOrFifo(medium.path)) {
        medium.findings.faults.push_back(NotRegularFault(medium.path));
        return;
    }
    File::Handle executable = OpenForReading(medium.path);
    medium.executableSize = File::Size(executable);
    if (!FitsItsTrailer(executable, medium.executableSize, medium.findings))
        return;
    try {
        ReadTrailer(executable, medium.expandedSize, medium.table);
    } catch (const PackageError& error) {
        medium.findings.faults.push_back("\"" + medium.path + "\" carries no readable trailer (" + error.what() + ")");
        medium.table.clear();
        return;
    }
    medium.hasTrailer = true;
    medium.integrity = ReadIntegrityRecord(medium.table);
    for (const std::string& fault : FindPackageFaults(medium.table, medium.expandedSize))
        medium.findings.faults.push_back(fault);
}

Volume LookForVolume(const std::string& folder, int k)
{
    Volume volume;
    volume.name = VolumeName(FirstVolumeName, k);
    volume.path = FindFileInFolder(folder, volume.name);
    volume.present = File::Exists(volume.path);
    volume.regular = !IsDeviceOrFifo(volume.path);
    if (volume.present && volume.regular) {
        File::Handle file = OpenForReading(volume.path);
        volume.size = File::Size(file);
    }
    return volume;
}

std::string MissingVolumeFault(const Volume& volume, const std::string& folder)
{
    return "volume " + volume.name + " is missing from \"" + DisplayFolder(folder) + "\"";
}

// The volumes present in sequence from the first; a later one beyond a gap means
// the one in the gap is missing.
void FindVolumesInSequence(Medium& medium, const std::string& folder)
{
    std::vector<Volume> found;
    for (int k = 1; k <= MaxVolumes; ++k)
        found.push_back(LookForVolume(folder, k));
    std::size_t run = 0;
    while (run < found.size() && found[run].present)
        ++run;
    medium.volumes.assign(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(run));
    std::size_t last = found.size();
    while (last > run && !found[last - 1].present)
        --last;
    if (run == 0 && last == 0) {
        medium.volumes.push_back(found.front());
        medium.findings.faults.push_back(MissingVolumeFault(found.front(), folder));
        return;
    }
    for (std::size_t i = run; i < last; ++i) {
        medium.volumes.push_back(found[i]);
        if (!found[i].present)
            medium.findings.faults.push_back(MissingVolumeFault(found[i], folder) + ", though " + found[last - 1].name +
                                             " is there");
    }
}

void FindCountedVolumes(Medium& medium, const std::string& folder, int count)
{
    for (int k = 1; k <= MaxVolumes; ++k) {
        Volume volume = LookForVolume(folder, k);
        if (k > count) {
            if (volume.present)
                medium.findings.notes.push_back(volume.name + " is there but not used (--volumes " +
                                                std::to_string(count) + ")");
            continue;
        }
        if (!volume.present)
            medium.findings.faults.push_back(MissingVolumeFault(volume, folder));
        medium.volumes.push_back(volume);
    }
}

void RefuseIrregularVolumes(Medium& medium)
{
    for (const Volume& volume : medium.volumes)
        if (!volume.regular)
            medium.findings.faults.push_back("volume " + volume.name + ": " + NotRegularFault(volume.path));
}

}  // namespace

Medium OpenMedium(const std::string& path, const VolumeOptions& options)
{
    Medium medium;
    medium.path = path;
    ReadMediumTrailer(medium);
    const std::string folder = options.folder.empty() ? FolderOf(path) : options.folder;
    if (options.count == 0)
        FindVolumesInSequence(medium, folder);
    else
        FindCountedVolumes(medium, folder, options.count);
    RefuseIrregularVolumes(medium);
    return medium;
}
