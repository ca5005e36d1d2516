/*
 * Opens a medium for reading: finds the setup executable, reads its trailer, signature and
 * integrity record, and locates the volumes that hold the compressed stream. OpenMedium runs these
 * steps in order on one Medium, which each step fills further. Problems with the medium itself are
 * gathered as faults or notes in its Findings so that several can be reported together, while a
 * wrongly chosen path raises UsageError and other file failures pass out as exceptions.
 */
#include "medium.h"

#include "package/disk_count_mark.h"
#include "package/file_names.h"
#include "package/windows_1252.h"
#include "tools/common/exit_codes.h"
#include "tools/common/tool_paths.h"
#include <cstdint>
#include <filesystem>

std::int64_t Medium::CompressedSize() const
{
    std::int64_t total = 0;
    for (const Volume& volume : Volumes)
        total += volume.Size;
    return total;
}

// An empty list counts as not present, so a medium whose volumes were never looked for does not
// pass as complete.
bool Medium::AllVolumesPresent() const
{
    for (const Volume& volume : Volumes)
        if (!volume.Present || !volume.Regular)
            return false;
    return !Volumes.empty();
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
    // status follows symbolic links, so a link to a device counts as one. A path that is missing
    // or cannot be examined gives false and is left to the caller's other checks.
    const auto status = std::filesystem::status(FileSystemPath(path), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

std::string NotRegularFault(const std::string& path)
{
    return QuotedText(path) + " is not a regular file but a device or a FIFO";
}

// The record count the last bytes before end claim, when the file is long enough for
// the trailer they claim; otherwise a fault saying why it carries none.
bool FitsItsTrailer(File::Handle& file, std::int64_t end, Findings& findings)
{
    const std::string name = QuotedText(file.Path);
    // Affects only the wording of the faults: end lies before the file's end when a certificate
    // table follows the trailer.
    const bool atFileEnd = end == File::Size(file);
    if (end < TrailerSize(0)) {
        findings.Faults.push_back(name + " carries no trailer: " + (atFileEnd ? "it has" : "they are") + " only " +
                                  std::to_string(end) + " bytes, fewer than the 5 of the shortest trailer");
        return false;
    }
    std::uint8_t count = 0;
    // The member count is the first of the trailer's last 5 bytes. The length test above keeps
    // this offset from going below 0.
    File::Seek(file, end - 5);
    File::ReadExactly(file, &count, 1);
    if (TrailerSize(count) > end) {
        findings.Faults.push_back(
            name + " carries no trailer: " + (atFileEnd ? "its last bytes" : "the bytes before its signature") +
            " claim " + std::to_string(count) + " members, a trailer of " + std::to_string(TrailerSize(count)) +
            " bytes, but " + (atFileEnd ? "the file has" : "there are") + " only " + std::to_string(end) + " bytes");
        return false;
    }
    // The claimed trailer fits, so a short file does not explain the failed read;
    // ReadMediumTrailer then passes the original exception on.
    return true;
}

// Where the trailer would end without padding: before a certificate table that ends
// the file, else at the file's end.
std::int64_t UnpaddedTrailerEnd(File::Handle& file)
{
    const PeSignatureFields fields = ReadPeSignatureFields(file);
    const std::int64_t size = File::Size(file);
    return TableEndsFile(fields, size) ? fields.TableOffset : size;
}

void ReadMediumTrailer(Medium& medium)
{
    // Must come before the file is opened, since opening a FIFO could block.
    if (IsDeviceOrFifo(medium.Path)) {
        medium.Findings.Faults.push_back(NotRegularFault(medium.Path));
        return;
    }
    File::Handle executable = OpenForReading(medium.Path);
    medium.ExecutableSize = File::Size(executable);
    TrailerPlace place;
    try {
        place = ReadTrailer(executable, medium.ExpandedSize, medium.Table);
        // Reached only when ReadTrailer did not throw, so the flag vouches for the table and the
        // expanded size. Both handlers below clear the table, which may have been partly filled.
        medium.HasTrailer = true;
    } catch (const PackageError& error) {
        medium.Findings.Faults.push_back(QuotedText(medium.Path) + " carries no readable trailer (" +
                                         Windows1252ToUtf8(error.what()) + ")");
        medium.Table.clear();
    } catch (const File::InOutError&) {
        // A trailer that claims more bytes than there are; the fault says so.
        if (FitsItsTrailer(executable, UnpaddedTrailerEnd(executable), medium.Findings))
            throw;
        medium.Table.clear();
    }
    // The signature is looked up even without a trailer; the steps after the return need a table
    // that was read.
    medium.Signature = ReadSignature(executable, place, medium.HasTrailer);
    if (!medium.HasTrailer)
        return;
    if (medium.Signature.Present && !medium.Signature.TrailerSigned)
        medium.Findings.Notes.push_back("the trailer lies after the signature's certificate table, outside the signed "
                                        "range: the medium was packed after it was signed, and the signature no "
                                        "longer verifies");
    medium.Integrity = ReadIntegrityRecord(medium.Table);
    // Reading the trailer proves only its form; this checks what it says. The faults are converted
    // because their text is in Windows-1252, while Findings holds UTF-8.
    for (const std::string& fault : FindPackageFaults(medium.Table, medium.ExpandedSize))
        medium.Findings.Faults.push_back(Windows1252ToUtf8(fault));
}

Volume LookForVolume(const std::string& folder, int k)
{
    Volume volume;
    volume.Name = VolumeName(FirstVolumeName, k);
    volume.Path = FindFileInFolder(folder, volume.Name);
    volume.Present = File::Exists(volume.Path);
    // An absent volume counts as regular, so it is reported once, as missing, and not again by
    // RefuseIrregularVolumes.
    volume.Regular = !IsDeviceOrFifo(volume.Path);
    // The size is taken only from a volume that can be opened without waiting, which rules out a
    // FIFO.
    if (volume.Present && volume.Regular) {
        File::Handle file = OpenForReading(volume.Path);
        volume.Size = File::Size(file);
    }
    return volume;
}

std::string MissingVolumeFault(const Volume& volume, const std::string& folder,
                               const std::string& present = std::string())
{
    return "volume " + volume.Name + " is missing from " + QuotedText(DisplayFolder(folder)) +
           (present.empty() ? std::string() : ", though " + present + " is there") +
           " (--volume-dir DIR reads the volumes from another folder)";
}

// The volumes present in sequence from the first; a later one beyond a gap means
// the one in the gap is missing.
void FindVolumesInSequence(Medium& medium, const std::string& folder)
{
    std::vector<Volume> found;
    for (int k = 1; k <= MaxVolumes; ++k)
        found.push_back(LookForVolume(folder, k));
    // The number of volumes present without a gap from the first; last, below, ends just after the
    // highest one present. If volumes 1 and 3 are there, run is 1 and last is 3, so volume 2 is
    // added with a fault that names volume 3, and volume 3 is added without one.
    std::size_t run = 0;
    while (run < found.size() && found[run].Present)
        ++run;
    medium.Volumes.assign(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(run));
    std::size_t last = found.size();
    while (last > run && !found[last - 1].Present)
        --last;
    // No volume at all: the first stands in the list as missing, so the user gets one fault
    // instead of one for each possible volume.
    if (run == 0 && last == 0) {
        medium.Volumes.push_back(found.front());
        medium.Findings.Faults.push_back(MissingVolumeFault(found.front(), folder));
        return;
    }
    // Missing volumes are listed too, which keeps volume k at index k - 1. Without a gap, last
    // equals run and nothing is added.
    for (std::size_t i = run; i < last; ++i) {
        medium.Volumes.push_back(found[i]);
        if (!found[i].Present)
            medium.Findings.Faults.push_back(MissingVolumeFault(found[i], folder, found[last - 1].Name));
    }
}

void FindCountedVolumes(Medium& medium, const std::string& folder, int count)
{
    // Goes on past count to find volumes the user's number leaves out; these earn a note, not a
    // fault, and stay off the list.
    for (int k = 1; k <= MaxVolumes; ++k) {
        Volume volume = LookForVolume(folder, k);
        if (k > count) {
            if (volume.Present)
                medium.Findings.Notes.push_back(volume.Name + " is there but not used (--volumes " +
                                                std::to_string(count) + ")");
            continue;
        }
        // With a given count each missing volume is a fault of its own, even the last ones, which
        // FindVolumesInSequence could not know about.
        if (!volume.Present)
            medium.Findings.Faults.push_back(MissingVolumeFault(volume, folder));
        medium.Volumes.push_back(volume);
    }
}

void RefuseIrregularVolumes(Medium& medium)
{
    for (const Volume& volume : medium.Volumes)
        if (!volume.Regular)
            medium.Findings.Faults.push_back("volume " + volume.Name + ": " + NotRegularFault(volume.Path));
}

const char* const SetupExecutableNames[] = {"Setup.exe", "SetupDisk2.exe", "SetupDisk3.exe", "SetupDisk4.exe"};

// The setup executables in the folder, in any letter case.
std::vector<std::string> SetupExecutablesIn(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const char* name : SetupExecutableNames) {
        const std::string path = FindFileInFolder(folder, name);
        // The error code makes a path that cannot be examined count as absent instead of throwing.
        if (std::filesystem::is_regular_file(FileSystemPath(path), error))
            found.push_back(path);
    }
    return found;
}

std::string NamesText(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += (text.empty() ? "" : ", ") + QuotedText(path);
    return text;
}

// The medium as given: a folder stands for the one setup executable in it; a volume
// is refused, naming the setup executable beside it.
std::string SetupExecutableOf(const std::string& path)
{
    // Only a single setup executable is chosen without asking; with none or several, the error
    // says what to give instead.
    if (IsFolder(path)) {
        const std::vector<std::string> found = SetupExecutablesIn(path);
        if (found.size() == 1)
            return found.front();
        throw UsageError(found.empty() ? QuotedText(path) +
                                             " is a folder without a setup executable (Setup.exe, or SetupDisk2.exe "
                                             "to SetupDisk4.exe); give the medium's setup executable or its folder"
                                       : QuotedText(path) + " holds " + std::to_string(found.size()) +
                                             " setup executables (" + NamesText(found) + "); give the one to read");
    }
    const std::string name = PathText(FileSystemPath(path).filename());
    // Judged by the name alone, in any letter case; the content is not read. Other names are
    // returned as given, and a file that cannot be opened shows up when the trailer is read.
    for (int k = 1; k <= MaxVolumes; ++k)
        if (UpperAscii(name) == UpperAscii(VolumeName(FirstVolumeName, k))) {
            const std::vector<std::string> beside = SetupExecutablesIn(FolderOf(path));
            throw UsageError(
                QuotedText(path) + " is volume " + std::to_string(k) + " of a medium, not its setup executable; give " +
                (beside.empty() ? std::string("the medium's Setup.exe (or SetupDisk2.exe to SetupDisk4.exe)")
                                : NamesText(beside)) +
                (beside.empty() ? ", with --volume-dir for the folder of the volumes" : ""));
        }
    return path;
}

// A setup executable as built carries its DiskCount mark and no member table.
bool IsUnpackedSetupExecutable(const Medium& medium)
{
    // A table with members settles the matter without reading the file. The device test guards the
    // open below, as in ReadMediumTrailer.
    if (!medium.Table.empty() || IsDeviceOrFifo(medium.Path))
        return false;
    File::Handle file = OpenForReading(medium.Path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(File::Size(file)));
    File::ReadExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // An empty table alone is not enough, since a failed trailer read leaves one too; the mark
    // tells the two apart.
    return ReadDiskCountMark(bytes.data(), bytes.size()).DiskCount > 0;
}

}  // namespace

Medium OpenMedium(const std::string& path, const VolumeOptions& options)
{
    Medium medium;
    medium.Path = SetupExecutableOf(path);
    ReadMediumTrailer(medium);
    if (IsUnpackedSetupExecutable(medium)) {
        medium.HasTrailer = false;
        // Assigned, not appended: trailer faults found so far are only symptoms of the missing
        // table, and this one message replaces them. The return skips the search for volumes, so
        // the list stays empty.
        medium.Findings.Faults = {QuotedText(medium.Path) +
                                  " is a setup executable as built, without a member table: no medium yet. "
                                  "qkpack packs one (qkpack --setup " +
                                  PrintableText(medium.Path) + " --main MAIN.EXE -o OUTDIR ...)"};
        return medium;
    }
    // Volumes are expected beside the setup executable unless the options name another folder.
    const std::string folder = options.Folder.empty() ? FolderOf(medium.Path) : options.Folder;
    // A count of 0 means that none was given, so the number of volumes is worked out from the
    // files present.
    if (options.Count == 0)
        FindVolumesInSequence(medium, folder);
    else
        FindCountedVolumes(medium, folder, options.Count);
    // Runs after either search has filled the list, so volumes that were found but are not used
    // raise no fault here.
    RefuseIrregularVolumes(medium);
    return medium;
}
