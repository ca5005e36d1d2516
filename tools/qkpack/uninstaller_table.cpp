/*
 * Gives the uninstaller its copy of the member table with the CRC-32s of the installed files.
 * ReadInstalledChecksums reads the files before compression, RecordInstalledFiles puts the values
 * into a layout, and CheckUnchangedSinceRecorded later compares them with what was compressed.
 * SignUninstaller repeats layout and signing until the size in the table is that of the signed
 * file. Parts links these steps by its order: the main program first, then the members as in the
 * outline.
 */
#include "uninstaller_table.h"

#include "signing.h"

#include "package/crc32.h"
#include "package/file_names.h"
#include "package/pe_signature.h"
#include "package/product_names.h"

#include <algorithm>

// The CRC-32 of the file, read a block at a time.
static std::uint32_t CrcOfFile(const InputFile& input)
{
    const InputSource source = ReadingFile(input);
    ByteVector block(std::size_t(1) << 20);
    std::uint32_t crc = 0;
    // A file of 2.5 MiB is read as 1, 1 and 0.5 MiB; an empty one gives 0.
    for (std::int64_t left = input.Size; left > 0;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, block.size()));
        source(block.data(), count);
        crc = Crc32Update(crc, block.data(), count);
        left -= static_cast<std::int64_t>(count);
    }
    return crc;
}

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

void RecordInstalledFiles(const PackageOutline& outline, InstalledChecksums& installed, PackageLayout& layout)
{
    // Parts is empty in this case, and front() below needs at least one element.
    if (outline.UninstallerName.empty())
        return;
    // WithoutRoom is replaced, not added to, so the repeated calls from SignUninstaller do not
    // list a file twice.
    installed.WithoutRoom =
        RecordInstalledChecksums(layout, outline, installed.Parts.front(),
                                 std::vector<std::uint32_t>(installed.Parts.begin() + 1, installed.Parts.end()));
}

void CheckUnchangedSinceRecorded(const Inputs& inputs, const InstalledChecksums& installed,
                                 const ExpandedChecksums& compressed)
{
    const std::vector<std::uint32_t>& parts = compressed.PartCrcs();
    // Part 0 is the main program, so part i is member i - 1. With no uninstaller Parts is empty
    // and nothing is compared.
    for (std::size_t i = 0; i < installed.Parts.size() && i < parts.size(); ++i) {
        const InputFile& input = i == 0 ? inputs.MainProgram : inputs.Members[i - 1];
        const bool uninstaller =
            i > 0 && FoldCase(inputs.Outline.Members[i - 1].Name) == FoldCase(inputs.Outline.UninstallerName);
        if (!uninstaller && parts[i] != installed.Parts[i])
            throw ToolError(ExitFileError, input.What + " " + input.Path + " changed while qkpack read it");
    }
}

// The most times the uninstaller is signed until its copy of the table names the
// signed file's size: a signature's size depends on the certificate and the key,
// not on the file, so the second signing gives the size the first did.
static constexpr int SigningRounds = 3;

void SignUninstaller(Inputs& inputs, const std::string& command, InstalledChecksums& installed)
{
    const InputFile& file = inputs.Members[inputs.Uninstaller];
    const ByteVector program = ReadWhole(file.What, file.Path);
    const auto size = static_cast<std::int64_t>(program.size());
    PackageOutline outline = inputs.Outline;
    // The trailer's size is asked for by the number of members alone, so one padding serves all
    // rounds. If program and trailer come to 1003 bytes, 5 zero bytes bring them to 1008.
    const std::int64_t padding = AlignmentPadding(size + TrailerSize(static_cast<int>(outline.Members.size())));
    outline.Members[inputs.Uninstaller].Size = size + padding;
    for (int round = 0; round < SigningRounds; ++round) {
        PackageLayout layout = LayOutPackage(outline);
        RecordInstalledFiles(outline, installed, layout);
        ByteVector copy = program;
        copy.resize(static_cast<std::size_t>(size + padding));
        copy.insert(copy.end(), layout.UninstallerTrailer.begin(), layout.UninstallerTrailer.end());
        ByteVector signedCopy = SignBytes(command, UninstallerFileName, copy);
        // The table in the copy was laid out before signing, so it is right only if it already
        // names the size that came out. If not, the next round starts from this size, and again
        // from the unsigned program.
        const bool named = layout.Table[inputs.Uninstaller].Size == static_cast<std::int64_t>(signedCopy.size());
        outline.UninstallerCarriesTable = true;
        outline.Members[inputs.Uninstaller].Size = static_cast<std::int64_t>(signedCopy.size());
        if (named) {
            // The signature has made the uninstaller larger, so the outline is checked again with
            // the final size. inputs is changed only after that; a failure leaves it as it was.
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
