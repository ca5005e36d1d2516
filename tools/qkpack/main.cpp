// qkpack: builds the installation medium of Quillmark Setup. See pack_options.cpp
// for what it does and how it is called.

#include "output_folder.h"
#include "pack_options.h"
#include "signing.h"
#include "volume_writer.h"

#include "package/block_expansion.h"
#include "package/crc32.h"
#include "package/disk_count_mark.h"
#include "package/file_names.h"
#include "package/package_writer.h"
#include "package/pe_signature.h"
#include "package/product_names.h"
#include "package/windows_1252.h"
#include "runtime/file_layer.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"

#include <algorithm>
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

// The text of the order file: the UTF-8 byte-order mark, blanks at either end of a
// line, blank lines and "#" comment lines go; CR LF ends a line as LF does.
std::vector<std::string> ReadOrderFile(const std::string& path)
{
    std::error_code error;
    if (fs::is_directory(path, error))
        Fail(ExitFileError, "cannot read the member list " + path + ": it is a folder");
    ByteVector bytes;
    try {
        File::Handle file =
            File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
        bytes.resize(static_cast<std::size_t>(File::Size(file)));
        File::ReadExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        File::Close(file);
    } catch (const File::InOutError& failure) {
        Fail(ExitFileError, "cannot read the member list: " + std::string(failure.what()));
    }
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        names.push_back(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
    }
    return names;
}

// Every file of the folder in name order (ASCII letter case ignored), without the
// main program.
std::vector<std::string> FolderMembers(const std::string& folder, const std::string& mainFile)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        Fail(ExitFileError, "cannot read the member folder " + folder + ": " +
                                (fs::exists(folder, error) ? "not a folder" : "File not found"));
    std::vector<std::string> names;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        const std::string name = entry->path().filename().string();
        const bool mainProgram =
            UpperAscii(name) == UpperAscii(MainProgramName) || fs::equivalent(entry->path(), mainFile, ignored);
        if (entry->is_regular_file(ignored) && !mainProgram)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return UpperAscii(a) != UpperAscii(b) ? UpperAscii(a) < UpperAscii(b) : a < b;
    });
    return names;
}

std::vector<InputFile> ListMembers(const PackOptions& options)
{
    std::vector<InputFile> members;
    for (const std::string& path : options.MemberFiles)
        members.push_back({"", path, fs::path(path).filename().string()});
    if (options.MembersFolder.empty())
        return members;
    const std::vector<std::string> names = options.OrderFile.empty()
                                               ? FolderMembers(options.MembersFolder, options.MainFile)
                                               : ReadOrderFile(options.OrderFile);
    for (const std::string& name : names)
        members.push_back({"", (fs::path(options.MembersFolder) / name).string(), name});
    for (InputFile& member : members)
        member.What = "member \"" + member.Name + "\"";
    return members;
}

// The name as the table stores it: UTF-8 text in Windows-1252. A Windows build takes
// a name that is not UTF-8 as ANSI text already, as Windows hands it over.
std::string TableName(const InputFile& member, std::size_t index, std::vector<std::string>& faults)
{
    const Windows1252Conversion conversion = Utf8ToWindows1252(member.Name);
    if (conversion.Converted)
        return conversion.Text;
#ifdef _WIN32
    if (!IsUtf8(member.Name))
        return member.Name;
#endif
    faults.push_back("member " + std::to_string(index + 1) + " \"" + member.Name + "\" " + conversion.Problem +
                     "; Setup writes names in Windows-1252");
    return member.Name;
}

std::int64_t SizeOf(const std::string& what, const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        Fail(ExitFileError,
             "cannot read " + what + " " + path + ": " + (fs::exists(path, error) ? "not a file" : "File not found"));
    return static_cast<std::int64_t>(fs::file_size(path, error));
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

// Reports every fault, one a line. Faults about the table name members in
// Windows-1252; they are shown in UTF-8.
void FailOnFaults(const std::vector<std::string>& faults, bool namesInWindows1252 = true)
{
    const auto shown = [&](const std::string& fault) { return namesInWindows1252 ? Windows1252ToUtf8(fault) : fault; };
    if (faults.empty())
        return;
    std::string message = shown(faults.front());
    for (std::size_t i = 1; i < faults.size(); ++i)
        message += "\nqkpack: " + shown(faults[i]);
    Fail(ExitBadInput, message);
}

// The product's UnInstal.Exe is what Setup's uninstall entry runs.
std::string UninstallerOf(const PackOptions& options, const PackageOutline& names)
{
    if (options.NoUninstaller || names.Members.empty())
        return std::string();
    const bool present = std::any_of(names.Members.begin(), names.Members.end(), [](const MemberOutline& m) {
        return UpperAscii(m.Name) == UpperAscii(UninstallerFileName);
    });
    if (!present)
        Fail(ExitBadInput, std::string("the product has no member ") + UninstallerFileName +
                               ", which Setup registers as the uninstall command; add it, or pass "
                               "--no-uninstaller to pack the product without one");
    return options.UninstallerName.empty() ? UninstallerFileName : options.UninstallerName;
}

// The names as the table will hold them, checked by the rules of a medium before any
// byte is read or compressed.
PackageOutline CheckNames(const std::vector<InputFile>& members, const PackOptions& options)
{
    std::vector<std::string> faults;
    PackageOutline names;
    for (std::size_t i = 0; i < members.size(); ++i)
        names.Members.push_back({TableName(members[i], i, faults), 0});
    FailOnFaults(faults, false);
    names.UninstallerName = UninstallerOf(options, names);
    FailOnFaults(FindContentFaults(names));
    return names;
}

// How many volumes the setup executable reads, from its mark; --volumes and
// --disk-count must agree with it.
int DiskCountOf(const ByteVector& setup, const PackOptions& options)
{
    const DiskCountMarkReading mark = ReadDiskCountMark(setup.data(), setup.size());
    if (mark.DiskCount == 0)
        Fail(ExitBadInput,
             "the setup executable " + options.SetupFile +
                 (mark.Marks > 1 ? " carries more than one DiskCount mark" : " carries no DiskCount mark") +
                 ", so qkpack cannot tell how many volumes it reads. Give the Setup.exe or "
                 "SetupDisk2.exe to SetupDisk4.exe that this project builds (build/win32/setup/; "
                 "the CMake option QK_DISK_COUNT sets Setup.exe's count)");
    for (const auto& [option, wanted] : {std::pair<const char*, int>{"--volumes", options.Volumes},
                                         std::pair<const char*, int>{"--disk-count", options.DiskCount}})
        if (wanted != 0 && wanted != mark.DiskCount)
            Fail(ExitDoesNotFit, std::string(option) + " " + std::to_string(wanted) + ": the setup executable " +
                                     options.SetupFile + " reads " + std::to_string(mark.DiskCount) +
                                     " volume(s) (its DiskCount), so Setup would install a medium of " +
                                     std::to_string(wanted) + " wrongly. Give SetupDisk" + std::to_string(wanted) +
                                     ".exe (Setup.exe for 1), built beside Setup.exe");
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
void RefuseSignedUninstaller(const InputFile& uninstaller)
{
    bool signedAlready = false;
    try {
        signedAlready = IsSigned(uninstaller.Path);
    } catch (const File::InOutError& error) {
        Fail(ExitFileError, "cannot read " + uninstaller.What + ": " + error.what());
    }
    if (signedAlready)
        Fail(ExitBadInput, "the uninstaller " + uninstaller.Path +
                               " is signed already; the member table qkpack appends to it would break its "
                               "signature. Give it unsigned, and sign it with --sign-command, which runs once the "
                               "table is in");
}

// Checks every input before any of the main program and the members is read; the
// setup executable is read whole, for its DiskCount mark.
Inputs CheckInputs(const PackOptions& options)
{
    Inputs inputs;
    inputs.Members = ListMembers(options);
    inputs.Outline = CheckNames(inputs.Members, options);
    SizeOf("the setup executable", options.SetupFile);
    inputs.MainProgram = {"the main program", options.MainFile, MainProgramName,
                          SizeOf("the main program", options.MainFile)};
    inputs.Outline.MainProgramSize = inputs.MainProgram.Size;
    for (std::size_t i = 0; i < inputs.Members.size(); ++i) {
        InputFile& member = inputs.Members[i];
        member.Size = SizeOf(member.What, member.Path);
        inputs.Outline.Members[i].Size = member.Size;
    }
    FailOnFaults(FindContentFaults(inputs.Outline));
    inputs.Uninstaller = UninstallerIndex(inputs.Outline);
    if (inputs.Uninstaller != std::string::npos)
        RefuseSignedUninstaller(inputs.Members[inputs.Uninstaller]);
    if (CarriesPackageTrailer(options.SetupFile))
        Fail(ExitBadInput, "the setup executable " + options.SetupFile +
                               " already carries a member table; give the executable as it was built");
    inputs.Setup = ReadWhole("the setup executable", options.SetupFile);
    inputs.SetupWasSigned = IsSigned(options.SetupFile);
    if (inputs.SetupWasSigned)
        inputs.Setup = WithoutSignature(options.SetupFile, inputs.Setup);
    inputs.DiskCount = DiskCountOf(inputs.Setup, options);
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
            FailOnFaults(FindContentFaults(outline));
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

// What the medium's integrity record covers, or why it has none.
std::string IntegrityText(IntegrityRoom room)
{
    switch (room) {
    case IntegrityRoom::StreamAndMembers:
        return "checksum: the CRC-32 of the expanded data and of each member, in the spare name bytes";
    case IntegrityRoom::StreamOnly:
        return "checksum: the CRC-32 of the expanded data, in the spare name bytes (a name of more than 15 "
               "characters leaves no room for each member's)";
    case IntegrityRoom::None: break;
    }
    return "no checksum: every member name has more than 11 characters, so no name leaves room for one; "
           "Setup cannot tell a damaged copy of this medium";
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
        Fail(ExitFileError, error.what());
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
    (sealed.Integrity == IntegrityRoom::None ? std::cerr : std::cout)
        << "qkpack: " << IntegrityText(sealed.Integrity) << "\n";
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
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
