#include "pack.h"

#include "inputs.h"
#include "output_folder.h"
#include "pack_options.h"
#include "read_back.h"
#include "signing.h"
#include "uninstaller_table.h"
#include "volume_writer.h"

#include "package/file_names.h"
#include "package/integrity_record.h"
#include "package/package_writer.h"
#include "package/windows_1252.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"
#include "tools/common/tool_failure.h"
#include "tools/common/tool_paths.h"

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

// Exactly diskCount volumes: filled to the maximum size in order when the stream
// needs them all, else of nearly equal sizes.
static std::vector<std::int64_t> CutSizes(std::int64_t streamSize, int diskCount, const PackOptions& options)
{
    if (options.MaxVolumeSize == 0)
        return EqualVolumeSizes(streamSize, diskCount);
    const std::int64_t needed = VolumesNeeded(streamSize, options.MaxVolumeSize);
    if (needed > diskCount) {
        const auto smallest = [&](int count) { return std::to_string((streamSize + count - 1) / count); };
        throw ToolError(
            ExitDoesNotFit,
            "the " + std::to_string(streamSize) + "-byte stream does not fit in " + std::to_string(diskCount) +
                " volume(s) of at most " + std::to_string(options.MaxVolumeSize) +
                " bytes; the smallest --max-volume-size that fits is " + smallest(diskCount) +
                (diskCount < MaxVolumes ? " (with SetupDisk4.exe, " + smallest(MaxVolumes) + ")" : std::string()));
    }
    return needed == diskCount ? FullVolumeSizes(streamSize, options.MaxVolumeSize)
                               : EqualVolumeSizes(streamSize, diskCount);
}

// Opens (or makes) the output folder; anything in it but an earlier medium needs
// --force.
static std::unique_ptr<OutputFolder> OpenOutputFolder(const PackOptions& options)
{
    auto folder = std::make_unique<OutputFolder>(options.OutputFolder);
    const std::vector<std::string> foreign = folder->ForeignEntries();
    if (!foreign.empty() && !options.Force)
        throw ToolError(ExitInTheWay, "the output folder " + options.OutputFolder + " holds " +
                                          (foreign.size() == 1 ? "\"" + foreign.front() + "\""
                                                               : std::to_string(foreign.size()) + " files (\"" +
                                                                     foreign.front() + "\", ...)") +
                                          ", which are no part of an earlier medium; give an empty folder, or "
                                          "--force to write beside them");
    return folder;
}

// What the medium's integrity record covers, file by file, or why it has none.
static std::string IntegrityText(const SealedTrailer& sealed)
{
    if (sealed.Integrity == IntegrityRoom::None)
        return "no checksum: every member name has more than 11 characters, so no name leaves room for one; "
               "Setup cannot tell a damaged copy of this medium";
    return "checksum: the CRC-32 of the expanded data, in the spare name bytes; " +
           Windows1252ToUtf8(OwnCrcCoverage(sealed.Table, ReadIntegrityRecord(sealed.Table)));
}

// What the uninstaller's copy of the table lets it check, or which files it cannot.
static std::string UninstallRecordText(const InstalledChecksums& installed, const Inputs& inputs)
{
    if (installed.WithoutRoom.empty())
        return "uninstaller: its copy of the member table carries the CRC-32 of every file it may remove";
    if (installed.WithoutRoom.size() == inputs.Members.size())
        return "uninstaller: no member name has at most 11 characters, so its copy of the member table carries no "
               "CRC-32, and the uninstaller keeps every file, unable to tell it from one changed since the "
               "installation";
    std::string names;
    for (const std::string& name : installed.WithoutRoom)
        names += (names.empty() ? "" : ", ") + Windows1252ToUtf8(name);
    return "uninstaller: no room for the CRC-32 of " + names +
           " (a name of more than 15 characters), so the uninstaller keeps these files, unable to tell them from "
           "files changed since the installation";
}

// Writes the setup executable with its trailer, sealed with the integrity record of
// the expanded data read (and signed, with a sign command), into the file reserved
// for it.
static std::string WriteSetupExecutable(PendingFile& file, const ByteVector& setup, const PackOptions& options)
{
    file.Write(setup.data(), setup.size());
    file.TakePermissionsOf(options.SetupFile);
    file.Close();
    return file.TemporaryPath();
}

// What a run wrote, for its summary.
struct WrittenMedium {
    InstalledChecksums Installed;
    PackageLayout Layout;
    SealedTrailer Sealed;
    std::int64_t StreamSize = 0;
    std::vector<std::int64_t> Sizes;   // of the volumes
    std::vector<std::string> Written;  // the final paths
    std::vector<std::string> Removed;  // of an earlier medium
};

// Compresses the inputs into the folder's volumes, writes the setup executable with
// its trailer (both signed, with a sign command), reads the medium back and commits
// it: the files take their final names, and what is left of an earlier medium goes.
static WrittenMedium WriteMedium(Inputs& inputs, OutputFolder& folder, const PackOptions& options,
                                 const Console& console)
{
    const bool signing = !options.SignCommand.empty();
    WrittenMedium medium;
    medium.Installed = ReadInstalledChecksums(inputs);
    if (signing && inputs.Uninstaller != std::string::npos)
        SignUninstaller(inputs, options.SignCommand, medium.Installed);
    medium.Layout = LayOutPackage(inputs.Outline);
    RecordInstalledFiles(inputs.Outline, medium.Installed, medium.Layout);
    // The setup executable is renamed into place first; its trailer, with the CRCs
    // of the integrity record, is written once the expanded data has been read.
    PendingFile& setupFile = folder.Add(PathText(FileSystemPath(options.SetupFile).filename()));
    VolumeWriter volumes(folder);
    std::uint32_t streamCrc = 0;
    {
        // The check reads the inputs again and sums them; the compression's read, on the
        // path every chunk waits on, does not.
        const std::unique_ptr<ExpandedReader> expanded = ReadingExpanded(inputs, medium.Layout, Summing::Off);
        StreamCheck check(inputs, medium.Layout);
        ProgressBar bar(console.Err, console.Progress, "qkpack: compressing");
        LzhCompress([&](std::uint8_t* bytes, std::size_t count) { expanded->Read(bytes, count); },
                    static_cast<std::size_t>(medium.Layout.ExpandedSize), options.Mode,
                    [&](const std::uint8_t* bytes, std::size_t count) {
                        volumes.Write(bytes, count);
                        check.Add(bytes, count);
                    },
                    [&](std::size_t coded) {
                        ThrowIfInterrupted();
                        bar.Show(static_cast<std::int64_t>(coded), medium.Layout.ExpandedSize);
                    });
        streamCrc = check.Finish();
        CheckUnchangedSinceRecorded(inputs, medium.Installed, check.Checksums());
        medium.Sealed = SealTrailer(medium.Layout, check.Checksums());
    }
    ByteVector setup = AppendTrailer(inputs.Setup, medium.Sealed.Trailer);
    if (signing)
        setup = SignBytes(options.SignCommand, "Setup.exe", setup);
    const std::string setupPath = WriteSetupExecutable(setupFile, setup, options);
    medium.StreamSize = volumes.StreamSize();
    medium.Sizes = CutSizes(medium.StreamSize, inputs.DiskCount, options);
    const std::vector<std::string> volumePaths = volumes.Cut(medium.Sizes);
    CheckWrittenMedium(setupPath, volumePaths, medium.StreamSize, streamCrc, setup, medium.Sealed);
    ThrowIfInterrupted();
    medium.Written = folder.Commit();
    medium.Removed = folder.RemoveEarlierMedium();
    return medium;
}

// A file error while the medium is written names the files by their final names
// (the temporary ones are gone by the time it is shown) and says that nothing written
// stays; every other error goes on as it is.
[[noreturn]] static void RethrowWithNothingLeft(const std::exception_ptr& error)
{
    const ToolFailure failure = FailureOf(error);
    if (failure.Code != ExitFileError)
        std::rethrow_exception(error);
    throw ToolError(ExitFileError, WithFinalNames(failure.Message) + "; nothing written is left");
}

// What was written and what the medium's checks cover: on out, or on err where the
// medium lacks a check.
static void Summarize(const WrittenMedium& medium, const Inputs& inputs, const PackOptions& options, Console& console)
{
    std::ostream& out = console.Out;
    const bool signing = !options.SignCommand.empty();
    if (inputs.SetupWasSigned && !signing)
        console.Err << "qkpack: the setup executable " << PrintableText(options.SetupFile)
                    << " was signed; the medium's copy is not, since the member table changes the file (sign it "
                       "with --sign-command, or sign the medium's setup executable afterwards)\n";
    for (const std::string& path : medium.Removed)
        out << "qkpack: removed " << PrintableText(path) << " of the earlier medium\n";
    out << "qkpack: " << inputs.Members.size() << " member(s); " << medium.Layout.ExpandedSize << " bytes expanded, "
        << medium.StreamSize << " bytes compressed\n";
    for (const std::string& path : medium.Written)
        out << "qkpack: wrote " << PrintableText(path) << " (" << fs::file_size(FileSystemPath(path)) << " bytes)\n";
    if (signing)
        out << "qkpack: signed with the sign command: "
            << (inputs.SignedUninstaller.empty()
                    ? ""
                    : Windows1252ToUtf8(PrintableName(inputs.Outline.UninstallerName)) + " (with its member table), ")
            << PrintableText(PathText(FileSystemPath(options.SetupFile).filename())) << " (with its member table)\n";
    out << "qkpack: " << medium.Sizes.size() << " volume(s), as the setup executable reads (its DiskCount)\n"
        << "qkpack: checked: the volumes expand to the main program and the members\n";
    (medium.Sealed.Integrity == IntegrityRoom::None ? console.Err : out)
        << "qkpack: " << IntegrityText(medium.Sealed) << "\n";
    if (!inputs.Outline.UninstallerName.empty())
        (medium.Installed.WithoutRoom.empty() ? out : console.Err)
            << "qkpack: " << UninstallRecordText(medium.Installed, inputs) << "\n";
}

static void Pack(const PackOptions& options, Console& console)
{
    RefuseOutputFolderOfInputs(options);
    Inputs inputs = CheckInputs(options, console.Err);
    const std::unique_ptr<OutputFolder> folder = OpenOutputFolder(options);
    WrittenMedium medium;
    try {
        medium = WriteMedium(inputs, *folder, options, console);
    } catch (...) {
        RethrowWithNothingLeft(std::current_exception());
    }
    if (!options.Quiet)
        Summarize(medium, inputs, options, console);
}

int RunQkpack(const std::vector<std::string>& arguments, Console& console)
{
    PackOptions options;
    const int parsed = ParsePackOptions(arguments, options, console.Out, console.Err);
    if (parsed >= 0)
        return parsed;
    Console shown{console.Out, console.Err, console.Progress && !options.Quiet};
    try {
        Pack(options, shown);
        return ExitOk;
    } catch (...) {
        const ToolFailure failure = FailureOf(std::current_exception());
        console.Err << "qkpack: " << failure.Message << "\n";
        return failure.Code;
    }
}
