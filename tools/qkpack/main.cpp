// qkpack: builds the installation medium of Quillmark Setup. See pack_options.cpp
// for what it does and how it is called.

#include "member_list.h"
#include "output_folder.h"
#include "pack_options.h"
#include "signing.h"
#include "volume_writer.h"

#include "package/block_expansion.h"
#include "package/crc32.h"
#include "package/disk_count_mark.h"
#include "package/file_names.h"
#include "package/integrity_record.h"
#include "package/package_writer.h"
#include "package/pe_signature.h"
#include "package/product_names.h"
#include "package/windows_1252.h"
#include "runtime/file_layer.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// A failure with the exit code it ends qkpack with.
struct PackFailure {
    ExitCode Code;
    std::string Message;
};

[[noreturn]] void Fail(ExitCode code, const std::string& message)
{
    throw PackFailure{code, message};
}

struct InputFile {
    std::string What;  // "the main program", "member \"...\"": for messages
    std::string Path;
    std::string Name;  // as given (UTF-8); the table holds its Windows-1252 form
    std::int64_t Size = 0;
};

// Every fault, one a line, ending qkpack with the first one's exit code.
void FailOnFaults(const std::vector<InputFault>& faults)
{
    if (faults.empty())
        return;
    std::string message = faults.front().Text;
    for (std::size_t i = 1; i < faults.size(); ++i)
        message += "\nqkpack: " + faults[i].Text;
    Fail(faults.front().Code, message);
}

// The faults about the table, which name members in Windows-1252, in UTF-8.
void AddTableFaults(const std::vector<std::string>& found, std::vector<InputFault>& faults)
{
    for (const std::string& fault : found)
        faults.push_back({ExitBadInput, Windows1252ToUtf8(fault)});
}

// The folder that holds the file: "." for a bare name.
fs::path FolderOf(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The output folder holds none of the inputs, nor is it the members folder: the
// medium written there would replace or remove them. Checked before anything is read.
void RefuseOutputFolderOfInputs(const PackOptions& options)
{
    std::error_code error;
    if (!fs::is_directory(options.OutputFolder, error))
        return;
    if (!options.MembersFolder.empty() && fs::equivalent(options.MembersFolder, options.OutputFolder, error))
        Fail(ExitUsage, "the output folder " + options.OutputFolder +
                            " is the members folder (--members): the medium would be written among the files "
                            "it packs, and packed again the next time; give -o another folder");
    std::vector<std::pair<std::string, std::string>> inputs{{"the setup executable", options.SetupFile},
                                                            {"the main program", options.MainFile}};
    for (const std::string& member : options.MemberFiles)
        inputs.emplace_back("member " + QuotedText(fs::path(member).filename().string()), member);
    std::vector<std::string> held;
    for (const auto& [what, path] : inputs)
        if (fs::equivalent(FolderOf(path), options.OutputFolder, error))
            held.push_back(what + " " + path);
    if (held.empty())
        return;
    std::string list = held.front();
    for (std::size_t i = 1; i < held.size() && i < 3; ++i)
        list += (i + 1 == held.size() ? " and " : ", ") + held[i];
    if (held.size() > 3)
        list += " and " + std::to_string(held.size() - 3) + " more member(s)";
    Fail(ExitUsage, "the output folder " + options.OutputFolder + " holds " + list +
                        ", which qkpack reads; the medium written there could replace or remove " +
                        (held.size() == 1 ? "it" : "them") + ", so give -o another folder");
}

// The name as the table stores it: UTF-8 text in Windows-1252. A Windows build takes
// a name that is not UTF-8 as ANSI text already, as Windows hands it over.
std::string TableName(const InputFile& member, std::size_t index, std::vector<InputFault>& faults)
{
    const Windows1252Conversion conversion = Utf8ToWindows1252(member.Name);
    if (conversion.Converted)
        return conversion.Text;
#ifdef _WIN32
    if (!IsUtf8(member.Name))
        return member.Name;
#endif
    faults.push_back({ExitBadInput, "member " + std::to_string(index + 1) + " " + QuotedText(member.Name) + " " +
                                        conversion.Problem + "; Setup writes names in Windows-1252"});
    return member.Name;
}

// Opens the file and reads its size, as the first read of it; what is wrong with it
// goes to the faults. hint follows a folder's fault.
std::int64_t MeasureInput(const std::string& what, const std::string& path, std::vector<InputFault>& faults,
                          const std::string& hint = std::string())
{
    std::error_code error;
    const auto fault = [&](const std::string& why) {
        faults.push_back({ExitFileError, "cannot read " + what + " " + path + ": " + why});
        return std::int64_t(0);
    };
    if (fs::is_directory(path, error))
        return fault("it is a folder" + hint);
    if (fs::exists(path, error) && !fs::is_regular_file(path, error))
        return fault("not a regular file");
    File::Handle file;
    const int code =
        File::TryOpen(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read, file);
    if (code != File::Ok)
        return fault(File::ErrorText(code));
    return File::Size(file);
}

// Whether the file starts as a Windows program does: an MZ header that points to a
// PE signature.
bool IsWindowsProgram(const std::string& path)
{
    File::Handle file;
    if (File::TryOpen(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read, file) !=
        File::Ok)
        return false;
    std::uint8_t header[64] = {};
    std::uint32_t read = 0;
    if (File::TryRead(file, header, sizeof header, read) != File::Ok || read < sizeof header || header[0] != 'M' ||
        header[1] != 'Z')
        return false;
    const std::uint32_t at = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | std::uint32_t(header[0x3F]) << 24;
    std::uint8_t signature[4] = {};
    return File::TrySeek(file, at) == File::Ok && File::TryRead(file, signature, 4, read) == File::Ok && read == 4 &&
           std::memcmp(signature, "PE\0\0", 4) == 0;
}

ByteVector ReadWhole(const std::string& what, const std::string& path)
{
    try {
        File::Handle file =
            File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
        ByteVector bytes(static_cast<std::size_t>(File::Size(file)));
        File::ReadExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        File::Close(file);
        return bytes;
    } catch (const File::InOutError& error) {
        Fail(ExitFileError, "cannot read " + what + ": " + error.what());
    }
}

// The product's UnInstal.Exe is what Setup's uninstall entry runs.
std::string UninstallerOf(const PackOptions& options, const PackageOutline& names, std::vector<InputFault>& faults)
{
    if (options.NoUninstaller || names.Members.empty())
        return std::string();
    const bool present = std::any_of(names.Members.begin(), names.Members.end(), [](const MemberOutline& m) {
        return UpperAscii(m.Name) == UpperAscii(UninstallerFileName);
    });
    if (!present) {
        faults.push_back({ExitBadInput, std::string("the product has no member ") + UninstallerFileName +
                                            ", which Setup registers as the uninstall command; add it, or pass "
                                            "--no-uninstaller to pack the product without one"});
        return std::string();
    }
    return options.UninstallerName.empty() ? UninstallerFileName : options.UninstallerName;
}

// The names as the table will hold them; names without a Windows-1252 form are faults.
PackageOutline TableNames(const std::vector<InputFile>& members, const PackOptions& options,
                          std::vector<InputFault>& faults)
{
    PackageOutline names;
    for (std::size_t i = 0; i < members.size(); ++i)
        names.Members.push_back({TableName(members[i], i, faults), 0});
    names.UninstallerName = UninstallerOf(options, names, faults);
    return names;
}

// How many volumes the setup executable reads, from its mark; --volumes and
// --disk-count must agree with it.
int DiskCountOf(const ByteVector& setup, const PackOptions& options, std::vector<InputFault>& faults)
{
    const DiskCountMarkReading mark = ReadDiskCountMark(setup.data(), setup.size());
    if (mark.DiskCount == 0) {
        faults.push_back(
            {ExitBadInput,
             "the setup executable " + options.SetupFile +
                 (mark.Marks > 1 ? " carries more than one DiskCount mark" : " carries no DiskCount mark") +
                 ", so qkpack cannot tell how many volumes it reads. Give the Setup.exe or "
                 "SetupDisk2.exe to SetupDisk4.exe that this project builds (build/win32/setup/; "
                 "the CMake option QK_DISK_COUNT sets Setup.exe's count)"});
        return 0;
    }
    for (const auto& [option, wanted] : {std::pair<const char*, int>{"--volumes", options.Volumes},
                                         std::pair<const char*, int>{"--disk-count", options.DiskCount}})
        if (wanted != 0 && wanted != mark.DiskCount)
            faults.push_back(
                {ExitDoesNotFit, std::string(option) + " " + std::to_string(wanted) + ": the setup executable " +
                                     options.SetupFile + " reads " + std::to_string(mark.DiskCount) +
                                     " volume(s) (its DiskCount), so Setup would install a medium of " +
                                     std::to_string(wanted) + " wrongly. Give SetupDisk" + std::to_string(wanted) +
                                     ".exe (Setup.exe for 1), built beside Setup.exe"});
    return mark.DiskCount;
}

struct Inputs {
    ByteVector Setup;  // without a signature it had
    bool SetupWasSigned = false;
    int DiskCount = 0;
    InputFile MainProgram;
    std::vector<InputFile> Members;
    PackageOutline Outline;
    std::size_t Uninstaller = std::string::npos;  // its index in Members
    ByteVector SignedUninstaller;                 // with its copy of the table; empty unless signed
};

// The member that gets the table appended.
std::size_t UninstallerIndex(const PackageOutline& outline)
{
    for (std::size_t i = 0; i < outline.Members.size(); ++i)
        if (!outline.UninstallerName.empty() && FoldCase(outline.Members[i].Name) == FoldCase(outline.UninstallerName))
            return i;
    return std::string::npos;
}

// A signature of the uninstaller breaks when qkpack appends the table to it.
void RefuseSignedUninstaller(const InputFile& uninstaller, std::vector<InputFault>& faults)
{
    try {
        if (IsSigned(uninstaller.Path))
            faults.push_back({ExitBadInput, "the uninstaller " + uninstaller.Path +
                                                " is signed already; the member table qkpack appends to it would "
                                                "break its signature. Give it unsigned, and sign it with "
                                                "--sign-command, which runs once the table is in"});
    } catch (const File::InOutError& error) {
        faults.push_back({ExitFileError, "cannot read " + uninstaller.What + ": " + error.what()});
    }
}

// The members as listed, each named for messages; files the listing leaves out are
// named on standard error.
std::vector<InputFile> ListedInputs(const PackOptions& options, std::vector<InputFault>& faults)
{
    const MemberListing listing = ListMembers(options);
    if (!options.Quiet)
        for (const std::string& file : listing.LeftOut)
            std::cerr << "qkpack: left out " << file << "\n";
    faults.insert(faults.end(), listing.Faults.begin(), listing.Faults.end());
    std::vector<InputFile> members;
    for (const ListedMember& member : listing.Members)
        members.push_back({"member " + QuotedText(member.Name), member.Path, member.Name});
    return members;
}

// Checks every input, and reports all that is wrong at once, before any of the main
// program and the members is read: each is opened and measured. The setup executable
// is read whole, for its DiskCount mark.
Inputs CheckInputs(const PackOptions& options)
{
    std::vector<InputFault> faults;
    Inputs inputs;
    inputs.Members = ListedInputs(options, faults);
    inputs.Outline = TableNames(inputs.Members, options, faults);
    // The names are checked first; a member whose name breaks the rule is not read.
    const bool named = faults.empty();
    if (named)
        AddTableFaults(FindContentFaults(inputs.Outline), faults);
    const bool namesSound = faults.empty();
    const std::size_t faultsBefore = faults.size();
    MeasureInput("the setup executable", options.SetupFile, faults);
    const bool setupReadable = faults.size() == faultsBefore;
    inputs.MainProgram = {"the main program", options.MainFile, MainProgramName,
                          MeasureInput("the main program", options.MainFile, faults)};
    inputs.Outline.MainProgramSize = inputs.MainProgram.Size;
    if (inputs.MainProgram.Size > 0 && !IsWindowsProgram(options.MainFile))
        faults.push_back({ExitBadInput, "the main program " + options.MainFile +
                                            " is not a Windows program (an MZ image with a PE header), which "
                                            "Setup installs as Quillmark.Exe and starts"});
    for (std::size_t i = 0; i < inputs.Members.size(); ++i) {
        InputFile& member = inputs.Members[i];
        if (named && !MemberNameProblem(inputs.Outline.Members[i].Name).empty())
            continue;
        member.Size = MeasureInput(member.What, member.Path, faults,
                                   "; give its files, or --members " + member.Path + " to pack the files in it");
        inputs.Outline.Members[i].Size = member.Size;
    }
    if (namesSound)  // now only the sizes can be at fault
        AddTableFaults(FindContentFaults(inputs.Outline), faults);
    inputs.Uninstaller = UninstallerIndex(inputs.Outline);
    if (inputs.Uninstaller != std::string::npos && inputs.Members[inputs.Uninstaller].Size > 0)
        RefuseSignedUninstaller(inputs.Members[inputs.Uninstaller], faults);
    if (setupReadable) {
        if (CarriesPackageTrailer(options.SetupFile)) {
            faults.push_back({ExitBadInput, "the setup executable " + options.SetupFile +
                                                " already carries a member table; give the executable as it was "
                                                "built"});
        } else {
            inputs.Setup = ReadWhole("the setup executable", options.SetupFile);
            inputs.SetupWasSigned = IsSigned(options.SetupFile);
            if (inputs.SetupWasSigned)
                inputs.Setup = WithoutSignature(options.SetupFile, inputs.Setup);
            inputs.DiskCount = DiskCountOf(inputs.Setup, options, faults);
        }
    }
    FailOnFaults(faults);
    return inputs;
}

// Reads the file a block at a time, as asked; a file that has fewer bytes than it had
// when it was measured changed while it was packed.
InputSource ReadingFile(const InputFile& input)
{
    auto file = std::make_shared<File::Handle>();
    return [input, file](std::uint8_t* bytes, std::size_t count) {
        try {
            if (!file->IsOpen())
                *file =
                    File::Open(input.Path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
            for (std::size_t done = 0; done < count;) {
                const std::uint32_t read = File::Read(
                    *file, bytes + done, static_cast<std::uint32_t>(std::min<std::size_t>(count - done, 1 << 30)));
                if (read == 0)
                    Fail(ExitFileError, input.What + " " + input.Path + " has fewer than its " +
                                            std::to_string(input.Size) + " bytes: it changed while qkpack read it");
                done += read;
            }
        } catch (const File::InOutError& error) {
            Fail(ExitFileError, "cannot read " + input.What + ": " + error.what());
        }
    };
}

// The expanded data from the files, read in blocks as it is asked for.
std::unique_ptr<ExpandedReader> ReadingExpanded(const Inputs& inputs, const PackageLayout& layout)
{
    std::vector<InputSource> parts{ReadingFile(inputs.MainProgram)};
    for (std::size_t i = 0; i < inputs.Members.size(); ++i)
        parts.push_back(i == inputs.Uninstaller && !inputs.SignedUninstaller.empty()
                            ? ReadingFrom(inputs.SignedUninstaller)
                            : ReadingFile(inputs.Members[i]));
    return std::make_unique<ExpandedReader>(inputs.Outline, layout, std::move(parts));
}

// The CRC-32 of the file, read a block at a time.
std::uint32_t CrcOfFile(const InputFile& input)
{
    const InputSource source = ReadingFile(input);
    ByteVector block(std::size_t(1) << 20);
    std::uint32_t crc = 0;
    for (std::int64_t left = input.Size; left > 0;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, block.size()));
        source(block.data(), count);
        crc = Crc32Update(crc, block.data(), count);
        left -= static_cast<std::int64_t>(count);
    }
    return crc;
}

// What the uninstaller's copy of the table carries: the CRC-32s of the main program
// and of each member, read before they are compressed, since the copy is read with
// the members; and the files whose CRC has no room.
struct InstalledChecksums {
    std::vector<std::uint32_t> Parts;  // the main program's, then each member's
    std::vector<std::string> WithoutRoom;
};

// The CRC-32s of the main program and of each member as Setup places them.
InstalledChecksums ReadInstalledChecksums(const Inputs& inputs)
{
    InstalledChecksums installed;
    if (inputs.Outline.UninstallerName.empty())
        return installed;
    installed.Parts.push_back(CrcOfFile(inputs.MainProgram));
    for (const InputFile& member : inputs.Members)
        installed.Parts.push_back(CrcOfFile(member));
    return installed;
}

// Writes them into the layout's copy of the table for the uninstaller.
void RecordInstalledFiles(const PackageOutline& outline, InstalledChecksums& installed, PackageLayout& layout)
{
    if (outline.UninstallerName.empty())
        return;
    installed.WithoutRoom =
        RecordInstalledChecksums(layout, outline, installed.Parts.front(),
                                 std::vector<std::uint32_t>(installed.Parts.begin() + 1, installed.Parts.end()));
}

// A file whose bytes, as compressed, are not those whose CRC the uninstaller's copy
// holds changed between the two reads. The uninstaller's own part holds the copy too.
void CheckUnchangedSinceRecorded(const Inputs& inputs, const InstalledChecksums& installed,
                                 const ExpandedChecksums& compressed)
{
    const std::vector<std::uint32_t>& parts = compressed.PartCrcs();
    for (std::size_t i = 0; i < installed.Parts.size() && i < parts.size(); ++i) {
        const InputFile& input = i == 0 ? inputs.MainProgram : inputs.Members[i - 1];
        const bool uninstaller =
            i > 0 && UpperAscii(inputs.Outline.Members[i - 1].Name) == UpperAscii(inputs.Outline.UninstallerName);
        if (!uninstaller && parts[i] != installed.Parts[i])
            Fail(ExitFileError, input.What + " " + input.Path + " changed while qkpack read it");
    }
}

// The most times the uninstaller is signed until its copy of the table names the
// signed file's size: a signature's size depends on the certificate and the key,
// not on the file, so the second signing gives the size the first did.
constexpr int SigningRounds = 3;

// Signs the uninstaller with its copy of the table in. The copy names the
// uninstaller's own Size, which the signature changes, so the table is laid out
// again with the signed size and the uninstaller signed again, until the size the
// copy names is the signed file's. Zero bytes between the program and the copy make
// the file a multiple of 8 bytes long, so that the signature adds no padding.
void SignUninstaller(Inputs& inputs, const std::string& command, InstalledChecksums& installed)
{
    const InputFile& file = inputs.Members[inputs.Uninstaller];
    const ByteVector program = ReadWhole(file.What, file.Path);
    const auto size = static_cast<std::int64_t>(program.size());
    PackageOutline outline = inputs.Outline;
    const std::int64_t padding = AlignmentPadding(size + TrailerSize(static_cast<int>(outline.Members.size())));
    outline.Members[inputs.Uninstaller].Size = size + padding;
    for (int round = 0; round < SigningRounds; ++round) {
        PackageLayout layout = LayOutPackage(outline);
        RecordInstalledFiles(outline, installed, layout);
        ByteVector copy = program;
        copy.resize(static_cast<std::size_t>(size + padding));
        copy.insert(copy.end(), layout.UninstallerTrailer.begin(), layout.UninstallerTrailer.end());
        ByteVector signedCopy = SignBytes(command, UninstallerFileName, copy);
        const bool named = layout.Table[inputs.Uninstaller].Size == static_cast<std::int64_t>(signedCopy.size());
        outline.UninstallerCarriesTable = true;
        outline.Members[inputs.Uninstaller].Size = static_cast<std::int64_t>(signedCopy.size());
        if (named) {
            std::vector<InputFault> faults;
            AddTableFaults(FindContentFaults(outline), faults);
            FailOnFaults(faults);
            inputs.Outline = outline;
            inputs.SignedUninstaller = std::move(signedCopy);
            return;
        }
    }
    throw SignError("the sign command gave " + file.Name + " a signature of another size each of " +
                    std::to_string(SigningRounds) + " times, so its copy of the member table cannot name its size");
}

// Exactly diskCount volumes: filled to the maximum size in order when the stream
// needs them all, else of nearly equal sizes.
std::vector<std::int64_t> CutSizes(std::int64_t streamSize, int diskCount, const PackOptions& options)
{
    if (options.MaxVolumeSize == 0)
        return EqualVolumeSizes(streamSize, diskCount);
    const std::int64_t needed = VolumesNeeded(streamSize, options.MaxVolumeSize);
    if (needed > diskCount) {
        const auto smallest = [&](int count) { return std::to_string((streamSize + count - 1) / count); };
        Fail(ExitDoesNotFit,
             "the " + std::to_string(streamSize) + "-byte stream does not fit in " + std::to_string(diskCount) +
                 " volume(s) of at most " + std::to_string(options.MaxVolumeSize) +
                 " bytes; the smallest --max-volume-size that fits is " + smallest(diskCount) +
                 (diskCount < MaxVolumes ? " (with SetupDisk4.exe, " + smallest(MaxVolumes) + ")" : std::string()));
    }
    return needed == diskCount ? FullVolumeSizes(streamSize, options.MaxVolumeSize)
                               : EqualVolumeSizes(streamSize, diskCount);
}

// The streamSize bytes of the written volumes, one after the other, read as the
// decoder asks.
CompressedBlockReader ReadingVolumes(const std::vector<std::string>& paths, std::int64_t streamSize)
{
    struct Volumes {
        std::vector<std::string> Paths;
        std::size_t Next = 0;
        File::Handle Current;
        std::int64_t Unread = 0;
    };
    auto volumes = std::make_shared<Volumes>();
    volumes->Paths = paths;
    volumes->Unread = streamSize;
    return [volumes](std::uint8_t* block, std::size_t room) -> std::size_t {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(volumes->Unread, room));
        while (wanted > 0) {
            if (!volumes->Current.IsOpen()) {
                if (volumes->Next == volumes->Paths.size())
                    Fail(ExitCheckFailed, "the written volumes hold less than the stream");
                volumes->Current = File::Open(volumes->Paths[volumes->Next++], File::Disposition::OpenExisting,
                                              File::Access::ReadOnly, File::Share::Read);
            }
            const std::uint32_t read = File::Read(volumes->Current, block, wanted);
            if (read > 0) {
                volumes->Unread -= read;
                return read;
            }
            File::Close(volumes->Current);
        }
        return 0;
    };
}

// The trailer of the written setup executable, found and read as Setup.exe does
// (before a signature's certificate table), must be the one written.
void CheckTrailerAsSetupReadsIt(const std::string& setupPath, const SealedTrailer& sealed)
{
    File::Handle file =
        File::Open(setupPath, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    std::int32_t expandedSize = 0;
    FileTable table;
    try {
        ReadTrailer(file, expandedSize, table);
    } catch (const PackageError&) {
        table.clear();
    }
    if (EncodeTrailer(table, expandedSize) != sealed.Trailer)
        Fail(ExitCheckFailed, "the written setup executable " + setupPath +
                                  " does not read back its member table where Setup looks for it");
}

// Reads back what was written, from the files themselves: the setup executable is
// the input with the package's trailer after it, and the volumes, decoded a block at
// a time, give the main program and the members, read again from their files.
void CheckWrittenMedium(const std::string& setupPath, const std::vector<std::string>& volumePaths,
                        std::int64_t streamSize, const Inputs& inputs, const PackageLayout& layout,
                        const ByteVector& setupMeant, const SealedTrailer& sealed, bool showProgress)
{
    const ByteVector setup = ReadWhole("the written setup executable", setupPath);
    if (setup != setupMeant)
        Fail(ExitCheckFailed, "the written setup executable " + setupPath + " differs from what was meant");
    CheckTrailerAsSetupReadsIt(setupPath, sealed);
    const std::unique_ptr<ExpandedReader> inputsAgain = ReadingExpanded(inputs, layout);
    ByteVector expected;
    std::int64_t compared = 0;
    bool same = true;
    ProgressBar bar(std::cerr, showProgress, "qkpack: checking");
    const BlockExpansion expansion = ExpandInBlocks(layout.ExpandedSize, ReadingVolumes(volumePaths, streamSize),
                                                    [&](const std::uint8_t* bytes, std::size_t count, std::int64_t) {
                                                        ThrowIfInterrupted();
                                                        expected.resize(count);
                                                        inputsAgain->Read(expected.data(), count);
                                                        same = std::memcmp(bytes, expected.data(), count) == 0;
                                                        compared += static_cast<std::int64_t>(count);
                                                        bar.Show(compared, layout.ExpandedSize);
                                                        return same;
                                                    });
    // Bytes past the expanded size, from a last match that runs past it, are a fault too.
    if (!same || expansion.RanOut || expansion.Overrun > 0 || compared != layout.ExpandedSize)
        Fail(ExitCheckFailed, "the written volumes do not expand to the main program and the members");
}

std::unique_ptr<OutputFolder> OpenOutputFolder(const PackOptions& options)
{
    try {
        auto folder = std::make_unique<OutputFolder>(options.OutputFolder);
        const std::vector<std::string> foreign = folder->ForeignEntries();
        if (!foreign.empty() && !options.Force)
            Fail(ExitInTheWay, "the output folder " + options.OutputFolder + " holds " +
                                   (foreign.size() == 1 ? "\"" + foreign.front() + "\""
                                                        : std::to_string(foreign.size()) + " files (\"" +
                                                              foreign.front() + "\", ...)") +
                                   ", which are no part of an earlier medium; give an empty folder, or --force "
                                   "to write beside them");
        return folder;
    } catch (const PackFailure&) {
        throw;
    } catch (const Exception& error) {
        Fail(ExitFileError, error.what());
    }
}

// What the medium's integrity record covers, file by file, or why it has none.
std::string IntegrityText(const SealedTrailer& sealed)
{
    if (sealed.Integrity == IntegrityRoom::None)
        return "no checksum: every member name has more than 11 characters, so no name leaves room for one; "
               "Setup cannot tell a damaged copy of this medium";
    return "checksum: the CRC-32 of the expanded data, in the spare name bytes; " +
           Windows1252ToUtf8(OwnCrcCoverage(sealed.Table, ReadIntegrityRecord(sealed.Table)));
}

// What the uninstaller's copy of the table lets it check, or which files it cannot.
std::string UninstallRecordText(const InstalledChecksums& installed, const Inputs& inputs)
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
std::string WriteSetupExecutable(PendingFile& file, const ByteVector& setup, const PackOptions& options)
{
    file.Write(setup.data(), setup.size());
    file.TakePermissionsOf(options.SetupFile);
    file.Close();
    return file.TemporaryPath();
}

void Pack(const PackOptions& options)
{
    RefuseOutputFolderOfInputs(options);
    Inputs inputs = CheckInputs(options);
    const std::string setupName = fs::path(options.SetupFile).filename().string();
    std::unique_ptr<OutputFolder> folder = OpenOutputFolder(options);
    const bool signing = !options.SignCommand.empty();
    const bool showProgress = !options.Quiet && StandardErrorIsTerminal();

    std::vector<std::int64_t> sizes;
    std::vector<std::string> written;
    std::vector<std::string> removed;
    std::int64_t streamSize = 0;
    SealedTrailer sealed;
    InstalledChecksums installed;
    PackageLayout layout;
    try {
        installed = ReadInstalledChecksums(inputs);
        if (signing && inputs.Uninstaller != std::string::npos)
            SignUninstaller(inputs, options.SignCommand, installed);
        layout = LayOutPackage(inputs.Outline);
        RecordInstalledFiles(inputs.Outline, installed, layout);
        // The setup executable is renamed into place first; its trailer, with the CRCs
        // of the integrity record, is written once the expanded data has been read.
        PendingFile& setupFile = folder->Add(setupName);
        VolumeWriter volumes(*folder);
        {
            const std::unique_ptr<ExpandedReader> expanded = ReadingExpanded(inputs, layout);
            ProgressBar bar(std::cerr, showProgress, "qkpack: compressing");
            LzhCompress([&](std::uint8_t* bytes, std::size_t count) { expanded->Read(bytes, count); },
                        static_cast<std::size_t>(layout.ExpandedSize), options.Mode,
                        [&](const std::uint8_t* bytes, std::size_t count) { volumes.Write(bytes, count); },
                        [&](std::size_t coded) {
                            ThrowIfInterrupted();
                            bar.Show(static_cast<std::int64_t>(coded), layout.ExpandedSize);
                        });
            CheckUnchangedSinceRecorded(inputs, installed, expanded->Checksums());
            sealed = SealTrailer(layout, expanded->Checksums());
        }
        ByteVector setup = AppendTrailer(inputs.Setup, sealed.Trailer);
        if (signing)
            setup = SignBytes(options.SignCommand, "Setup.exe", setup);
        const std::string setupPath = WriteSetupExecutable(setupFile, setup, options);
        streamSize = volumes.StreamSize();
        sizes = CutSizes(streamSize, inputs.DiskCount, options);
        const std::vector<std::string> volumePaths = volumes.Cut(sizes);
        CheckWrittenMedium(setupPath, volumePaths, streamSize, inputs, layout, setup, sealed, showProgress);
        ThrowIfInterrupted();
        written = folder->Commit();
        removed = folder->RemoveEarlierMedium();
    } catch (const PackFailure&) {
        throw;
    } catch (const Interrupted&) {
        throw;
    } catch (const SignError& error) {
        Fail(ExitSignFailed, error.what());
    } catch (const Exception& error) {
        Fail(ExitFileError, WithFinalNames(error.what()) + "; nothing written is left");
    }
    if (options.Quiet)
        return;
    if (inputs.SetupWasSigned && !signing)
        std::cerr << "qkpack: the setup executable " << options.SetupFile
                  << " was signed; the medium's copy is not, since the member table changes the file (sign it "
                     "with --sign-command, or sign the medium's setup executable afterwards)\n";
    for (const std::string& path : removed)
        std::cout << "qkpack: removed " << path << " of the earlier medium\n";
    std::cout << "qkpack: " << inputs.Members.size() << " member(s); " << layout.ExpandedSize << " bytes expanded, "
              << streamSize << " bytes compressed\n";
    for (const std::string& path : written)
        std::cout << "qkpack: wrote " << path << " (" << fs::file_size(path) << " bytes)\n";
    if (signing)
        std::cout << "qkpack: signed with the sign command: "
                  << (inputs.SignedUninstaller.empty() ? ""
                                                       : inputs.Outline.UninstallerName + " (with its member table), ")
                  << setupName << " (with its member table)\n";
    std::cout << "qkpack: " << sizes.size() << " volume(s), as the setup executable reads (its DiskCount)\n"
              << "qkpack: checked: the volumes expand to the main program and the members\n";
    (sealed.Integrity == IntegrityRoom::None ? std::cerr : std::cout) << "qkpack: " << IntegrityText(sealed) << "\n";
    if (!inputs.Outline.UninstallerName.empty())
        (installed.WithoutRoom.empty() ? std::cout : std::cerr)
            << "qkpack: " << UninstallRecordText(installed, inputs) << "\n";
}

int Run(const std::vector<std::string>& arguments)
{
    PackOptions options;
    const int parsed = ParsePackOptions(arguments, options, std::cout, std::cerr);
    if (parsed >= 0)
        return parsed;
    try {
        Pack(options);
        return ExitOk;
    } catch (const PackFailure& failure) {
        std::cerr << "qkpack: " << failure.Message << "\n";
        return failure.Code;
    } catch (const Interrupted&) {
        std::cerr << "qkpack: interrupted; nothing written is left\n";
        return ExitInterrupted;
    } catch (const PackageError& error) {
        std::cerr << "qkpack: " << Windows1252ToUtf8(error.what()) << "\n";
        return ExitBadInput;
    } catch (const File::InOutError& error) {
        std::cerr << "qkpack: " << error.what() << "\n";
        return ExitFileError;
    } catch (const std::exception& error) {
        std::cerr << "qkpack: internal error: " << error.what() << "\n";
        return ExitCheckFailed;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CatchInterrupts();
    const int code = Run(std::vector<std::string>(argv + 1, argv + argc));
    std::cout.flush();
    if (std::cout)
        return code;
    std::cerr << "qkpack: cannot write to standard output: " << std::strerror(errno) << "\n";
    return code == ExitOk ? ExitFileError : code;
}
