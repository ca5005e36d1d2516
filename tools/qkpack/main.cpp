// qkpack: builds the installation medium of Quillmark Setup. See PackHelpText.

#include "output_folder.h"
#include "pack_options.h"

#include "package/file_names.h"
#include "package/package_writer.h"
#include "runtime/file_layer.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

enum ExitCode {
    ExitOk = 0,
    ExitBadInput = 1,
    ExitUsage = 2,
    ExitCannotWrite = 3,
    ExitDoesNotFit = 4,
    ExitCheckFailed = 5,
};

const char* const FirstVolumeFile = "Quillmar.001";  // the product's first volume
constexpr int BuiltDiskCount = QK_DISK_COUNT;

// A failure with the exit code it ends qkpack with.
struct PackFailure {
    ExitCode Code;
    std::string Message;
};

[[noreturn]] void Fail(ExitCode code, const std::string& message) { throw PackFailure{code, message}; }

struct InputFile {
    std::string Path;
    std::string Name;  // the name in the member table
};

std::vector<InputFile> ListMembers(const PackOptions& options)
{
    std::vector<InputFile> members;
    for (const std::string& path : options.MemberFiles)
        members.push_back({path, fs::path(path).filename().string()});
    if (options.OrderFile.empty())
        return members;
    std::FILE* list = std::fopen(options.OrderFile.c_str(), "rb");
    if (list == nullptr || fs::is_directory(options.OrderFile))
        Fail(ExitBadInput, "cannot read the member list " + options.OrderFile);
    std::string line;
    for (int c; (c = std::fgetc(list)) != EOF || !line.empty();) {
        if (c != EOF && c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            members.push_back({(fs::path(options.MembersFolder) / line).string(), line});
        line.clear();
        if (c == EOF)
            break;
    }
    std::fclose(list);
    return members;
}

std::int64_t SizeOf(const std::string& what, const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        Fail(ExitBadInput, "cannot read " + what + " " + path + ": " +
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
        Fail(ExitBadInput, "cannot read " + what + ": " + error.what());
    }
}

// Reports every fault, one a line.
void FailOnFaults(const std::vector<std::string>& faults)
{
    if (faults.empty())
        return;
    std::string message = faults.front();
    for (std::size_t i = 1; i < faults.size(); ++i)
        message += "\nqkpack: " + faults[i];
    Fail(ExitBadInput, message);
}

struct Inputs {
    ByteVector Setup;
    PackageContents Contents;
};

// Checks every input before reading any into memory, then reads them.
Inputs ReadInputs(const PackOptions& options)
{
    const std::vector<InputFile> members = ListMembers(options);
    PackageContents names;
    names.UninstallerName = options.UninstallerName;
    for (const InputFile& member : members)
        names.Members.push_back({member.Name, {}});
    FailOnFaults(FindContentFaults(names));
    SizeOf("the setup executable", options.SetupFile);
    const std::int64_t mainSize = SizeOf("the main program", options.MainFile);
    std::vector<std::int64_t> sizes;
    for (const InputFile& member : members)
        sizes.push_back(SizeOf("member \"" + member.Name + "\"", member.Path));
    for (const std::string& fault : FindSizeFaults(mainSize, sizes, !options.UninstallerName.empty()))
        Fail(ExitBadInput, fault);
    if (CarriesPackageTrailer(options.SetupFile))
        Fail(ExitBadInput, "the setup executable " + options.SetupFile +
                               " already carries a member table; give the executable as it was built");

    Inputs inputs;
    inputs.Setup = ReadWhole("the setup executable", options.SetupFile);
    inputs.Contents.MainProgram = ReadWhole("the main program", options.MainFile);
    inputs.Contents.UninstallerName = options.UninstallerName;
    for (const InputFile& member : members)
        inputs.Contents.Members.push_back({member.Name, ReadWhole("member \"" + member.Name + "\"", member.Path)});
    FailOnFaults(FindContentFaults(inputs.Contents));
    return inputs;
}

int DiskCountOf(const PackOptions& options)
{
    return options.DiskCount != 0 ? options.DiskCount : BuiltDiskCount;
}

void RequireDiskCount(int volumes, const std::string& why, const PackOptions& options)
{
    const int diskCount = DiskCountOf(options);
    if (volumes > MaxVolumes)
        Fail(ExitDoesNotFit, why + " " + std::to_string(volumes) + " volumes; a medium has at most " +
                                 std::to_string(MaxVolumes));
    if (volumes != diskCount)
        Fail(ExitDoesNotFit, why + " " + std::to_string(volumes) + " volume(s), but the setup executable reads " +
                                 std::to_string(diskCount) + " (its DiskCount). Build Setup.exe with -DQK_DISK_COUNT=" +
                                 std::to_string(volumes) + " and pass --disk-count " + std::to_string(volumes) +
                                 ", or cut the stream differently");
}

std::vector<ByteVector> CutStream(const ByteVector& stream, const PackOptions& options)
{
    if (options.MaxVolumeSize == 0)
        return CutIntoVolumes(stream, DiskCountOf(options));
    const std::int64_t needed = VolumesNeeded(stream.size(), options.MaxVolumeSize);
    RequireDiskCount(static_cast<int>(std::min<std::int64_t>(needed, MaxVolumes + 1)),
                     "the " + std::to_string(stream.size()) + "-byte stream in volumes of at most " +
                         std::to_string(options.MaxVolumeSize) + " bytes needs",
                     options);
    return CutBySize(stream, options.MaxVolumeSize);
}

// Prints the percent of the input compressed, each value once.
class ProgressLine {
public:
    ProgressLine(std::size_t total, bool quiet) : total_(total), quiet_(quiet) {}

    void Show(std::size_t coded)
    {
        const int percent = total_ == 0 ? 100 : static_cast<int>(coded * 100 / total_);
        if (quiet_ || percent == shown_)
            return;
        shown_ = percent;
        std::fprintf(stderr, "\rqkpack: compressing %3d%%", percent);
        if (percent == 100)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    std::size_t total_;
    bool quiet_;
    int shown_ = -1;
};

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

void RemoveOldVolumes(const std::string& folder, int from, bool quiet)
{
    for (int k = from; k <= MaxVolumes; ++k) {
        const fs::path old = fs::path(folder) / VolumeName(FirstVolumeFile, k);
        std::error_code error;
        if (fs::remove(old, error) && !quiet)
            std::cout << "qkpack: removed the older volume " << old.string() << "\n";
    }
}

void Pack(const PackOptions& options)
{
    if (options.Volumes != 0)
        RequireDiskCount(options.Volumes, "--volumes asks for", options);
    const Inputs inputs = ReadInputs(options);
    const auto& contents = inputs.Contents;
    std::size_t total = contents.MainProgram.size();
    for (const PackageMember& member : contents.Members)
        total += member.Content.size();
    if (!contents.UninstallerName.empty())
        total += static_cast<std::size_t>(TrailerSize(static_cast<int>(contents.Members.size())));
    ProgressLine progress(total, options.Quiet);
    const Package package = BuildPackage(contents, ParseMode::Optimal, [&](std::size_t coded) { progress.Show(coded); });
    const std::vector<ByteVector> volumes = CutStream(package.Stream, options);

    const std::string setupName = fs::path(options.SetupFile).filename().string();
    std::vector<std::string> written;
    try {
        OutputFolder folder(options.OutputFolder);
        const std::string setupPath = folder.Write(setupName, AppendTrailer(inputs.Setup, package.Trailer));
        std::vector<std::string> volumePaths;
        for (std::size_t k = 0; k < volumes.size(); ++k)
            volumePaths.push_back(folder.Write(VolumeName(FirstVolumeFile, static_cast<int>(k + 1)), volumes[k]));
        CheckWrittenMedium(setupPath, volumePaths, inputs.Setup, package);
        written = folder.Commit();
    } catch (const PackFailure&) {
        throw;
    } catch (const Exception& error) {
        Fail(ExitCannotWrite, error.what());
    }
    RemoveOldVolumes(options.OutputFolder, static_cast<int>(volumes.size()) + 1, options.Quiet);
    if (options.Quiet)
        return;
    std::cout << "qkpack: " << contents.Members.size() << " member(s); " << package.ExpandedSize
              << " bytes expanded, " << package.Stream.size() << " bytes compressed\n";
    for (const std::string& path : written)
        std::cout << "qkpack: wrote " << path << " (" << fs::file_size(path) << " bytes)\n";
    std::cout << "qkpack: the medium has " << volumes.size() << " volume(s); the setup executable must read "
              << volumes.size() << " (DiskCount, CMake QK_DISK_COUNT=" << volumes.size() << ")\n"
              << "qkpack: checked: the volumes expand to the main program and the members\n";
}

int Run(const std::vector<std::string>& arguments)
{
    try {
        const PackOptions options = ParsePackOptions(arguments);
        if (options.Help) {
            std::cout << PackHelpText;
            return ExitOk;
        }
        Pack(options);
        return ExitOk;
    } catch (const UsageError& error) {
        std::cerr << "qkpack: " << error.what() << "\nTry qkpack --help.\n";
        return ExitUsage;
    } catch (const PackFailure& failure) {
        std::cerr << "qkpack: " << failure.Message << "\n";
        return failure.Code;
    } catch (const PackageError& error) {
        std::cerr << "qkpack: " << error.what() << "\n";
        return ExitBadInput;
    } catch (const std::exception& error) {
        std::cerr << "qkpack: internal error: " << error.what() << "\n";
        return ExitCheckFailed;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
