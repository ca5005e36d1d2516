#include "inputs.h"

#include "signing.h"

#include "package/disk_count_mark.h"
#include "package/file_names.h"
#include "package/pe_signature.h"
#include "package/product_names.h"
#include "package/windows_1252.h"
#include "runtime/file_layer.h"
#include "tools/common/tool_paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

void FailOnFaults(const std::vector<InputFault>& faults)
{
    // Must come first, since front() below needs at least one fault.
    if (faults.empty())
        return;
    // The first text goes in without a prefix and the later lines carry it: faults A and B give
    // "A", then "qkpack: B" on the next line.
    std::string message = faults.front().Text;
    for (std::size_t i = 1; i < faults.size(); ++i)
        message += "\nqkpack: " + faults[i].Text;
    throw ToolError(faults.front().Code, message);
}

void AddTableFaults(const std::vector<std::string>& found, std::vector<InputFault>& faults)
{
    for (const std::string& fault : found)
        faults.push_back({ExitBadInput, Windows1252ToUtf8(fault)});
}

static bool SameFolder(const std::string& a, const std::string& b, std::error_code& error)
{
    // Compares the folders themselves and not their spelling, so a relative path or a link to the
    // same folder matches. When the comparison fails it gives false, and the callers treat the
    // folders as different.
    return fs::equivalent(FileSystemPath(DisplayFolder(a)), FileSystemPath(DisplayFolder(b)), error);
}

void RefuseOutputFolderOfInputs(const PackOptions& options)
{
    std::error_code error;
    // A folder that doesn't exist yet can't hold an input, so there is nothing to compare.
    if (!IsFolder(options.OutputFolder))
        return;
    if (!options.MembersFolder.empty() && SameFolder(options.MembersFolder, options.OutputFolder, error))
        throw ToolError(ExitUsage,
                        "the output folder " + options.OutputFolder +
                            " is the members folder (--members): the medium would be written among the files "
                            "it packs, and packed again the next time; give -o another folder");
    // These two stand ahead of the members. The list in the message names the first three, so
    // whatever falls under "more" is sure to be a member.
    std::vector<std::pair<std::string, std::string>> inputs{{"the setup executable", options.SetupFile},
                                                            {"the main program", options.MainFile}};
    for (const std::string& member : options.MemberFiles)
        inputs.emplace_back("member " + QuotedText(PathText(FileSystemPath(member).filename())), member);
    std::vector<std::string> held;
    for (const auto& [what, path] : inputs)
        if (SameFolder(FolderOf(path), options.OutputFolder, error))
            held.push_back(what + " " + path);
    if (held.empty())
        return;
    // Two entries read "a and b", three "a, b and c". With five the loop gives "a, b, c" and the
    // line after it adds "and 2 more member(s)".
    std::string list = held.front();
    for (std::size_t i = 1; i < held.size() && i < 3; ++i)
        list += (i + 1 == held.size() ? " and " : ", ") + held[i];
    if (held.size() > 3)
        list += " and " + std::to_string(held.size() - 3) + " more member(s)";
    throw ToolError(ExitUsage, "the output folder " + options.OutputFolder + " holds " + list +
                                   ", which qkpack reads; the medium written there could replace or remove " +
                                   (held.size() == 1 ? "it" : "them") + ", so give -o another folder");
}

// The name as the table stores it: UTF-8 text in Windows-1252.
static std::string TableName(const InputFile& member, std::size_t index, std::vector<InputFault>& faults)
{
    const Windows1252Conversion conversion = Utf8ToWindows1252(member.Name);
    if (conversion.Converted)
        return conversion.Text;
    faults.push_back({ExitBadInput, "member " + std::to_string(index + 1) + " " + QuotedText(member.Name) + " " +
                                        conversion.Problem + "; Setup writes names in Windows-1252"});
    // The unconverted name keeps the outline as long as the member list, so indexes still agree.
    // The fault just recorded ends the run before the name can reach a table.
    return member.Name;
}

// Opens the file and reads its size, as the first read of it; what is wrong with it
// goes to the faults. hint follows a folder's fault.
static std::int64_t MeasureInput(const std::string& what, const std::string& path, std::vector<InputFault>& faults,
                                 const std::string& hint = std::string())
{
    std::error_code error;
    // A faulty file measures 0, the same as an empty one. A caller that must tell them apart has
    // to compare the number of faults before and after.
    const auto fault = [&](const std::string& why) {
        faults.push_back({ExitFileError, "cannot read " + what + " " + path + ": " + why});
        return std::int64_t(0);
    };
    // Tested ahead of the regular-file check, because a folder would fail that one too and lose
    // its hint.
    if (IsFolder(path))
        return fault("it is a folder" + hint);
    // A path where nothing exists passes this test on purpose: opening it below gives the error
    // text for a missing file.
    if (fs::exists(FileSystemPath(path), error) && !fs::is_regular_file(FileSystemPath(path), error))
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
static bool IsWindowsProgram(const std::string& path)
{
    File::Handle file;
    if (File::TryOpen(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read, file) !=
        File::Ok)
        return false;
    // 64 bytes is the size of the MZ header, whose last four, at 0x3C, hold the offset of the PE
    // signature. A shorter file can't be a Windows program.
    std::uint8_t header[64] = {};
    std::uint32_t read = 0;
    if (File::TryRead(file, header, sizeof header, read) != File::Ok || read < sizeof header || header[0] != 'M' ||
        header[1] != 'Z')
        return false;
    // The offset is little-endian: the bytes F8 00 00 00 give 248. The top byte is made unsigned
    // before the shift, because a value of 0x80 or more would not fit in a signed int.
    const std::uint32_t at = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | std::uint32_t(header[0x3F]) << 24;
    std::uint8_t signature[4] = {};
    // An offset beyond the end of the file shows up as a failed seek or a short read, and either
    // one gives false.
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
        // Callers of qkpack's own functions expect ToolError with an exit code, so the file
        // layer's exception is translated here.
        throw ToolError(ExitFileError, "cannot read " + what + ": " + error.what());
    }
}

// The product's UnInstal.Exe is what Setup's uninstall entry runs.
static std::string UninstallerOf(const PackOptions& options, const PackageOutline& names,
                                 std::vector<InputFault>& faults)
{
    // An empty name means that no member gets the table. A product without members returns here
    // too, so it isn't also blamed for a missing uninstaller.
    if (options.NoUninstaller || names.Members.empty())
        return std::string();
    // Both sides are upper-cased, so the case in which the file was named makes no difference.
    const bool present = std::any_of(names.Members.begin(), names.Members.end(), [](const MemberOutline& m) {
        return UpperAscii(m.Name) == UpperAscii(UninstallerFileName);
    });
    if (!present) {
        faults.push_back({ExitBadInput, std::string("the product has no member ") + UninstallerFileName +
                                            ", which Setup registers as the uninstall command; add it, or pass "
                                            "--no-uninstaller to pack the product without one"});
        return std::string();
    }
    // As the table holds the name, Windows-1252, so that a name beyond ASCII is found.
    return options.UninstallerName.empty() ? UninstallerFileName : MemberNameTyped(options.UninstallerName);
}

// The names as the table will hold them; names without a Windows-1252 form are faults.
static PackageOutline TableNames(const std::vector<InputFile>& members, const PackOptions& options,
                                 std::vector<InputFault>& faults)
{
    PackageOutline names;
    // The sizes start at 0; CheckInputs fills them in once the files are measured.
    for (std::size_t i = 0; i < members.size(); ++i)
        names.Members.push_back({TableName(members[i], i, faults), 0});
    // Has to follow the loop, because UninstallerOf searches names.Members.
    names.UninstallerName = UninstallerOf(options, names, faults);
    return names;
}

// How many volumes the setup executable reads, from its mark; --volumes and
// --disk-count must agree with it.
static int DiskCountOf(const ByteVector& setup, const PackOptions& options, std::vector<InputFault>& faults)
{
    const DiskCountMarkReading mark = ReadDiskCountMark(setup.data(), setup.size());
    // A count of 0 covers two cases, no mark and several marks; Marks tells them apart for the
    // message.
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
    // An option left at 0 was not given. Each is compared by itself: with a mark of 2, --volumes 3
    // and --disk-count 4 make two faults, which name SetupDisk3.exe and SetupDisk4.exe.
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

// The member that gets the table appended.
static std::size_t UninstallerIndex(const PackageOutline& outline)
{
    // Takes the first member whose name matches without regard to case. An empty uninstaller name
    // matches nothing, even if a member's name were empty.
    for (std::size_t i = 0; i < outline.Members.size(); ++i)
        if (!outline.UninstallerName.empty() && FoldCase(outline.Members[i].Name) == FoldCase(outline.UninstallerName))
            return i;
    // npos is larger than any real index, so later tests of the form i == Uninstaller fail for
    // each member.
    return std::string::npos;
}

// A signature of the uninstaller breaks when qkpack appends the table to it.
static void RefuseSignedUninstaller(const InputFile& uninstaller, std::vector<InputFault>& faults)
{
    // A read error becomes one more fault instead of an exception, so the remaining checks still
    // run and are reported together.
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
static std::vector<InputFile> ListedInputs(const PackOptions& options, std::vector<InputFault>& faults,
                                           std::ostream& err)
{
    const MemberListing listing = ListMembers(options);
    if (!options.Quiet)
        for (const std::string& file : listing.LeftOut)
            err << "qkpack: left out " << file << "\n";
    // Copied before the names are converted, so that problems with the listing come first in the
    // message and decide the exit code.
    faults.insert(faults.end(), listing.Faults.begin(), listing.Faults.end());
    std::vector<InputFile> members;
    for (const ListedMember& member : listing.Members)
        members.push_back({"member " + QuotedText(member.Name), member.Path, member.Name});
    return members;
}

Inputs CheckInputs(const PackOptions& options, std::ostream& err)
{
    std::vector<InputFault> faults;
    Inputs inputs;
    inputs.Members = ListedInputs(options, faults, err);
    inputs.Outline = TableNames(inputs.Members, options, faults);
    // The names are checked first; a member whose name breaks the rule is not read.
    const bool named = faults.empty();
    // Runs while the sizes are still 0, to judge the names. It is skipped when the listing or a
    // conversion failed, since the outline may then hold names that aren't in the table's
    // encoding.
    if (named)
        AddTableFaults(FindContentFaults(inputs.Outline), faults);
    const bool namesSound = faults.empty();
    // MeasureInput returns 0 for an empty file as well as for a fault, so a growing fault count is
    // what shows that the setup executable can't be read.
    const std::size_t faultsBefore = faults.size();
    MeasureInput("the setup executable", options.SetupFile, faults);
    const bool setupReadable = faults.size() == faultsBefore;
    inputs.MainProgram = {"the main program", options.MainFile, MainProgramName,
                          MeasureInput("the main program", options.MainFile, faults)};
    inputs.Outline.MainProgramSize = inputs.MainProgram.Size;
    // A size of 0 is passed over, so an unreadable main program isn't also reported as not being a
    // Windows program.
    if (inputs.MainProgram.Size > 0 && !IsWindowsProgram(options.MainFile))
        faults.push_back({ExitBadInput, "the main program " + options.MainFile +
                                            " is not a Windows program (an MZ image with a PE header), which "
                                            "Setup installs as Quillmark.Exe and starts"});
    for (std::size_t i = 0; i < inputs.Members.size(); ++i) {
        InputFile& member = inputs.Members[i];
        // MemberNameProblem can judge these names only when named is true, as they are then all in
        // Windows-1252. A skipped member keeps size 0, and its name is already among the faults.
        if (named && !MemberNameProblem(inputs.Outline.Members[i].Name).empty())
            continue;
        member.Size = MeasureInput(member.What, member.Path, faults,
                                   "; give its files, or --members " + member.Path + " to pack the files in it");
        // The size is kept twice: in the outline for the table and the layout, and in the
        // InputFile for the message when a file turns out shorter.
        inputs.Outline.Members[i].Size = member.Size;
    }
    // After a first pass with faults, a second one would list the same names again.
    if (namesSound)  // now only the sizes can be at fault
        AddTableFaults(FindContentFaults(inputs.Outline), faults);
    inputs.Uninstaller = UninstallerIndex(inputs.Outline);
    // Has to wait for the sizes: 0 means unread or empty, and opening an unreadable uninstaller
    // again would report it twice.
    if (inputs.Uninstaller != std::string::npos && inputs.Members[inputs.Uninstaller].Size > 0)
        RefuseSignedUninstaller(inputs.Members[inputs.Uninstaller], faults);
    // ReadWhole throws at once, which would hide the faults collected so far, so it is kept from a
    // file already known to be unreadable.
    if (setupReadable) {
        if (CarriesPackageTrailer(options.SetupFile)) {
            faults.push_back({ExitBadInput, "the setup executable " + options.SetupFile +
                                                " already carries a member table; give the executable as it was "
                                                "built"});
        } else {
            inputs.Setup = ReadWhole("the setup executable", options.SetupFile);
            inputs.SetupWasSigned = IsSigned(options.SetupFile);
            // The signature goes before the mark is read, so DiskCountOf sees the same bytes that
            // are kept in Setup. SetupWasSigned remembers that there was one.
            if (inputs.SetupWasSigned)
                inputs.Setup = WithoutSignature(options.SetupFile, inputs.Setup);
            inputs.DiskCount = DiskCountOf(inputs.Setup, options, faults);
        }
    }
    // The single exit for collected faults. Past this point the names are converted, the sizes
    // measured and DiskCount is not 0.
    FailOnFaults(faults);
    return inputs;
}

// Read a block at a time, as asked; a file that has fewer bytes than it had when it
// was measured changed while it was packed.
InputSource ReadingFile(const InputFile& input, std::int64_t from)
{
    auto file = std::make_shared<File::Handle>();
    return [input, from, file](std::uint8_t* bytes, std::size_t count) {
        try {
            if (!file->IsOpen()) {
                *file =
                    File::Open(input.Path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
                if (from != 0)
                    File::Seek(*file, from);
            }
            for (std::size_t done = 0; done < count;) {
                const std::uint32_t read = File::Read(
                    *file, bytes + done, static_cast<std::uint32_t>(std::min<std::size_t>(count - done, 1 << 30)));
                if (read == 0)
                    throw ToolError(ExitFileError, input.What + " " + input.Path + " has fewer than its " +
                                                       std::to_string(input.Size) +
                                                       " bytes: it changed while qkpack read it");
                done += read;
            }
        } catch (const File::InOutError& error) {
            throw ToolError(ExitFileError, "cannot read " + input.What + ": " + error.what());
        }
    };
}

std::unique_ptr<ExpandedReader> ReadingExpanded(const Inputs& inputs, const PackageLayout& layout, Summing summed)
{
    std::vector<InputSource> parts{ReadingFile(inputs.MainProgram)};
    for (std::size_t i = 0; i < inputs.Members.size(); ++i)
        parts.push_back(i == inputs.Uninstaller && !inputs.SignedUninstaller.empty()
                            ? ReadingFrom(inputs.SignedUninstaller)
                            : ReadingFile(inputs.Members[i]));
    return std::make_unique<ExpandedReader>(inputs.Outline, layout, std::move(parts), summed);
}
