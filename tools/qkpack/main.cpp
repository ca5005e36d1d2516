// qkpack: builds the installation medium of Quillmark Setup. See pack_options.cpp
// for what it does and how it is called.

#include "output_folder.h"
#include "pack_options.h"

#include "package/disk_count_mark.h"
#include "package/file_names.h"
#include "package/package_writer.h"
#include "package/product_names.h"
#include "package/windows_1252.h"
#include "runtime/file_layer.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"

#include <algorithm>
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

[[noreturn]] void Fail(ExitCode code, const std::string& message) { throw PackFailure{code, message}; }

struct InputFile {
    std::string Path;
    std::string Name;  // as given (UTF-8); the table holds its Windows-1252 form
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
        FileHandle file = OpenFile(path, FileDisposition::OpenExisting, FileAccess::ReadOnly, FileShare::Read);
        bytes.resize(static_cast<std::size_t>(FileSize(file)));
        ReadExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CloseFile(file);
    } catch (const InOutError& failure) {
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
        const bool mainProgram = UpperAscii(name) == UpperAscii(MainProgramName) ||
                                 fs::equivalent(entry->path(), mainFile, ignored);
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
        members.push_back({path, fs::path(path).filename().string()});
    if (options.MembersFolder.empty())
        return members;
    const std::vector<std::string> names = options.OrderFile.empty()
                                               ? FolderMembers(options.MembersFolder, options.MainFile)
                                               : ReadOrderFile(options.OrderFile);
    for (const std::string& name : names)
        members.push_back({(fs::path(options.MembersFolder) / name).string(), name});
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
        Fail(ExitFileError, "cannot read " + what + " " + path + ": " +
                                (fs::exists(path, error) ? "not a file" : "File not found"));
    return static_cast<std::int64_t>(fs::file_size(path, error));
}

ByteVector ReadWhole(const std::string& what, const std::string& path)
{
    try {
        FileHandle file = OpenFile(path, FileDisposition::OpenExisting, FileAccess::ReadOnly, FileShare::Read);
        ByteVector bytes(static_cast<std::size_t>(FileSize(file)));
        ReadExactly(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CloseFile(file);
        return bytes;
    } catch (const InOutError& error) {
        Fail(ExitFileError, "cannot read " + what + ": " + error.what());
    }
}

// Reports every fault, one a line. Faults about the table name members in
// Windows-1252; they are shown in UTF-8.
void FailOnFaults(const std::vector<std::string>& faults, bool namesInWindows1252 = true)
{
    const auto shown = [&](const std::string& fault) {
        return namesInWindows1252 ? Windows1252ToUtf8(fault) : fault;
    };
    if (faults.empty())
        return;
    std::string message = shown(faults.front());
    for (std::size_t i = 1; i < faults.size(); ++i)
        message += "\nqkpack: " + shown(faults[i]);
    Fail(ExitBadInput, message);
}

// The product's UnInstal.Exe is what Setup's uninstall entry runs.
std::string UninstallerOf(const PackOptions& options, const PackageContents& names)
{
    if (options.NoUninstaller || names.Members.empty())
        return std::string();
    const bool present = std::any_of(names.Members.begin(), names.Members.end(), [](const PackageMember& m) {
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
PackageContents CheckNames(const std::vector<InputFile>& members, const PackOptions& options)
{
    std::vector<std::string> faults;
    PackageContents names;
    for (std::size_t i = 0; i < members.size(); ++i)
        names.Members.push_back({TableName(members[i], i, faults), {}});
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
        Fail(ExitBadInput, "the setup executable " + options.SetupFile +
                               (mark.Marks > 1 ? " carries more than one DiskCount mark"
                                               : " carries no DiskCount mark") +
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
    ByteVector Setup;
    int DiskCount = 0;
    PackageContents Contents;
};

// Checks every input before reading any into memory, then reads them.
Inputs ReadInputs(const PackOptions& options)
{
    const std::vector<InputFile> members = ListMembers(options);
    const PackageContents names = CheckNames(members, options);
    SizeOf("the setup executable", options.SetupFile);
    const std::int64_t mainSize = SizeOf("the main program", options.MainFile);
    std::vector<std::int64_t> sizes;
    for (const InputFile& member : members)
        sizes.push_back(SizeOf("member \"" + member.Name + "\"", member.Path));
    for (const std::string& fault : FindSizeFaults(mainSize, sizes, !names.UninstallerName.empty()))
        Fail(ExitBadInput, fault);
    if (CarriesPackageTrailer(options.SetupFile))
        Fail(ExitBadInput, "the setup executable " + options.SetupFile +
                               " already carries a member table; give the executable as it was built");

    Inputs inputs;
    inputs.Setup = ReadWhole("the setup executable", options.SetupFile);
    inputs.DiskCount = DiskCountOf(inputs.Setup, options);
    inputs.Contents = names;
    inputs.Contents.MainProgram = ReadWhole("the main program", options.MainFile);
    for (std::size_t i = 0; i < members.size(); ++i)
        inputs.Contents.Members[i].Content = ReadWhole("member \"" + members[i].Name + "\"", members[i].Path);
    FailOnFaults(FindContentFaults(inputs.Contents));
    return inputs;
}

// Exactly diskCount volumes: filled to the maximum size in order when the stream
// needs them all, else of nearly equal sizes.
std::vector<ByteVector> CutStream(const ByteVector& stream, int diskCount, const PackOptions& options)
{
    if (options.MaxVolumeSize == 0)
        return CutIntoVolumes(stream, diskCount);
    const std::int64_t needed = VolumesNeeded(stream.size(), options.MaxVolumeSize);
    if (needed > diskCount) {
        const auto smallest = [&](int count) {
            return std::to_string((static_cast<std::int64_t>(stream.size()) + count - 1) / count);
        };
        Fail(ExitDoesNotFit, "the " + std::to_string(stream.size()) + "-byte stream does not fit in " +
                                 std::to_string(diskCount) + " volume(s) of at most " +
                                 std::to_string(options.MaxVolumeSize) +
                                 " bytes; the smallest --max-volume-size that fits is " + smallest(diskCount) +
                                 (diskCount < MaxVolumes ? " (with SetupDisk4.exe, " + smallest(MaxVolumes) + ")"
                                                         : std::string()));
    }
    return needed == diskCount ? CutBySize(stream, options.MaxVolumeSize) : CutIntoVolumes(stream, diskCount);
}

// Reads back what was written, from the files themselves: the setup executable is
// the input with the package's trailer after it, and the joined volumes expand to
// the main program and the members.
void CheckWrittenMedium(const std::string& setupPath, const std::vector<std::string>& volumePaths,
                        const ByteVector& setupInput, const Package& package)
{
    const ByteVector setup = ReadWhole("the written setup executable", setupPath);
    if (setup != AppendTrailer(setupInput, package.Trailer))
        Fail(ExitCheckFailed, "the written setup executable " + setupPath + " differs from what was meant");
    ByteVector joined;
    for (const std::string& path : volumePaths) {
        const ByteVector volume = ReadWhole("the written volume", path);
        joined.insert(joined.end(), volume.begin(), volume.end());
    }
    if (ExpandInMemory(joined, package.ExpandedSize) != package.Expanded)
        Fail(ExitCheckFailed, "the written volumes do not expand to the main program and the members");
}

std::unique_ptr<OutputFolder> OpenOutputFolder(const PackOptions& options)
{
    try {
        auto folder = std::make_unique<OutputFolder>(options.OutputFolder);
        const std::vector<std::string> foreign = folder->ForeignEntries();
        if (!foreign.empty() && !options.Force)
            Fail(ExitInTheWay, "the output folder " + options.OutputFolder + " holds " +
                                   (foreign.size() == 1 ? "\"" + foreign.front() + "\"" :
                                    std::to_string(foreign.size()) + " files (\"" + foreign.front() + "\", ...)") +
                                   ", which are no part of an earlier medium; give an empty folder, or --force "
                                   "to write beside them");
        return folder;
    } catch (const PackFailure&) {
        throw;
    } catch (const Exception& error) {
        Fail(ExitFileError, error.what());
    }
}

std::size_t ExpandedTotal(const PackageContents& contents)
{
    std::size_t total = contents.MainProgram.size();
    for (const PackageMember& member : contents.Members)
        total += member.Content.size();
    if (!contents.UninstallerName.empty())
        total += static_cast<std::size_t>(TrailerSize(static_cast<int>(contents.Members.size())));
    return total;
}

void Pack(const PackOptions& options)
{
    const Inputs inputs = ReadInputs(options);
    const std::string setupName = fs::path(options.SetupFile).filename().string();
    std::unique_ptr<OutputFolder> folder = OpenOutputFolder(options);

    const std::size_t total = ExpandedTotal(inputs.Contents);
    Package package;
    {
        ProgressBar bar(std::cerr, !options.Quiet && StandardErrorIsTerminal(), "qkpack: compressing");
        package = BuildPackage(inputs.Contents, options.Mode, [&](std::size_t coded) {
            ThrowIfInterrupted();
            bar.Show(static_cast<std::int64_t>(coded), static_cast<std::int64_t>(total));
        });
    }
    const std::vector<ByteVector> volumes = CutStream(package.Stream, inputs.DiskCount, options);

    std::vector<std::string> written;
    std::vector<std::string> removed;
    try {
        const std::string setupPath =
            folder->Write(setupName, AppendTrailer(inputs.Setup, package.Trailer), options.SetupFile);
        std::vector<std::string> volumePaths;
        for (std::size_t k = 0; k < volumes.size(); ++k) {
            ThrowIfInterrupted();
            volumePaths.push_back(folder->Write(VolumeName(FirstVolumeName, static_cast<int>(k + 1)), volumes[k]));
        }
        CheckWrittenMedium(setupPath, volumePaths, inputs.Setup, package);
        ThrowIfInterrupted();
        written = folder->Commit();
        removed = folder->RemoveEarlierMedium();
    } catch (const PackFailure&) {
        throw;
    } catch (const Interrupted&) {
        throw;
    } catch (const Exception& error) {
        Fail(ExitFileError, error.what());
    }
    if (options.Quiet)
        return;
    for (const std::string& path : removed)
        std::cout << "qkpack: removed " << path << " of the earlier medium\n";
    std::cout << "qkpack: " << inputs.Contents.Members.size() << " member(s); " << package.ExpandedSize
              << " bytes expanded, " << package.Stream.size() << " bytes compressed\n";
    for (const std::string& path : written)
        std::cout << "qkpack: wrote " << path << " (" << fs::file_size(path) << " bytes)\n";
    std::cout << "qkpack: " << volumes.size() << " volume(s), as the setup executable reads (its DiskCount)\n"
              << "qkpack: checked: the volumes expand to the main program and the members\n";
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
    } catch (const InOutError& error) {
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
