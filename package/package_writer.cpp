#include "package_writer.h"

#include "package/file_names.h"
#include "package/lzhuf/lzhuf.h"
#include "runtime/file_layer.h"
#include "runtime/proceed.h"

#include <algorithm>
#include <map>

// Windows file names ignore case, so the uninstaller's name does too.
static bool IsUninstaller(const PackageMember& member, const PackageContents& contents)
{
    return !contents.UninstallerName.empty() && FoldCase(member.Name) == FoldCase(contents.UninstallerName);
}

std::vector<std::string> FindSizeFaults(std::int64_t mainSize, const std::vector<std::int64_t>& memberSizes,
                                        bool withUninstaller)
{
    std::int64_t total = mainSize;
    for (std::int64_t size : memberSizes)
        total += size;
    if (withUninstaller)
        total += TrailerSize(static_cast<int>(memberSizes.size()));
    if (total <= MaxExpandedSize)
        return {};
    return {"the main program and the members come to " + std::to_string(total) +
            " bytes; a package holds at most " + std::to_string(MaxExpandedSize)};
}

std::vector<std::string> FindContentFaults(const PackageContents& contents)
{
    std::vector<std::string> faults;
    const auto& members = contents.Members;
    if (members.empty())
        faults.push_back("the package has no member");
    if (members.size() > MaxMembers)
        faults.push_back("the package has " + std::to_string(members.size()) + " members, more than " +
                         std::to_string(MaxMembers));
    FileTable names;
    bool uninstallerFound = contents.UninstallerName.empty();
    for (const PackageMember& member : members) {
        names.push_back({member.Name, 0, 0});
        if (IsUninstaller(member, contents))
            uninstallerFound = true;
    }
    FindNameFaults(names, faults);
    if (!uninstallerFound)
        faults.push_back("the uninstaller \"" + contents.UninstallerName + "\" is not a member");
    if (members.size() <= MaxMembers) {
        std::vector<std::int64_t> sizes;
        for (const PackageMember& member : members)
            sizes.push_back(static_cast<std::int64_t>(member.Content.size()));
        const auto sizeFaults = FindSizeFaults(static_cast<std::int64_t>(contents.MainProgram.size()),
                                               sizes, !contents.UninstallerName.empty());
        faults.insert(faults.end(), sizeFaults.begin(), sizeFaults.end());
    }
    return faults;
}

// The member table: the members one after the other behind the main program; the
// uninstaller's size counts the trailer it will carry.
static FileTable LayOut(const PackageContents& contents, std::int32_t& expandedSize)
{
    const std::int64_t trailerSize = TrailerSize(static_cast<int>(contents.Members.size()));
    FileTable table;
    std::int64_t offset = static_cast<std::int64_t>(contents.MainProgram.size());
    for (const PackageMember& member : contents.Members) {
        std::int64_t size = static_cast<std::int64_t>(member.Content.size());
        if (IsUninstaller(member, contents))
            size += trailerSize;
        table.push_back({member.Name, static_cast<std::int32_t>(offset), static_cast<std::int32_t>(size)});
        offset += size;
    }
    expandedSize = static_cast<std::int32_t>(offset);
    return table;
}

static ByteVector ExpandedData(const PackageContents& contents, const ByteVector& trailer, std::int32_t expandedSize)
{
    ByteVector expanded;
    expanded.reserve(static_cast<std::size_t>(expandedSize));
    expanded.insert(expanded.end(), contents.MainProgram.begin(), contents.MainProgram.end());
    for (const PackageMember& member : contents.Members) {
        expanded.insert(expanded.end(), member.Content.begin(), member.Content.end());
        if (IsUninstaller(member, contents))
            expanded.insert(expanded.end(), trailer.begin(), trailer.end());
    }
    return expanded;
}

Package BuildPackage(const PackageContents& contents, const CompressOptions& options, const CompressProgress& progress)
{
    const auto faults = FindContentFaults(contents);
    if (!faults.empty())
        throw PackageError(faults.front());
    Package package;
    package.Table = LayOut(contents, package.ExpandedSize);
    CheckPackage(package.Table, package.ExpandedSize);
    package.Trailer = EncodeTrailer(package.Table, package.ExpandedSize);
    package.Expanded = ExpandedData(contents, package.Trailer, package.ExpandedSize);
    package.Stream = LzhCompress(package.Expanded.data(), package.Expanded.size(), options, progress);
    return package;
}

static std::vector<ByteVector> Cut(const ByteVector& stream, const std::vector<std::size_t>& sizes)
{
    std::vector<ByteVector> volumes;
    auto from = stream.begin();
    for (std::size_t size : sizes) {
        volumes.emplace_back(from, from + static_cast<std::ptrdiff_t>(size));
        from += static_cast<std::ptrdiff_t>(size);
    }
    return volumes;
}

std::vector<ByteVector> CutIntoVolumes(const ByteVector& stream, int count)
{
    std::vector<std::size_t> sizes;
    for (int k = 0; k < count; ++k)
        sizes.push_back(stream.size() * (k + 1) / count - stream.size() * k / count);
    return Cut(stream, sizes);
}

std::int64_t VolumesNeeded(std::size_t streamSize, std::int64_t maxVolumeSize)
{
    const auto size = static_cast<std::int64_t>(streamSize);
    return std::max<std::int64_t>(1, (size + maxVolumeSize - 1) / maxVolumeSize);
}

std::vector<ByteVector> CutBySize(const ByteVector& stream, std::int64_t maxVolumeSize)
{
    std::vector<std::size_t> sizes;
    std::size_t left = stream.size();
    do {
        const std::size_t size = std::min<std::size_t>(left, static_cast<std::size_t>(maxVolumeSize));
        sizes.push_back(size);
        left -= size;
    } while (left > 0);
    return Cut(stream, sizes);
}

ByteVector AppendTrailer(const ByteVector& setupExecutable, const ByteVector& trailer)
{
    ByteVector out = setupExecutable;
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

namespace {

// The decoder's callbacks carry no context: the one expansion at a time keeps its
// source and sink here.
const ByteVector* ExpansionInput;
std::size_t ExpansionRead;
ByteVector* ExpansionOutput;

void TakeFromMemory(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered)
{
    delivered = 0;
    while (delivered < count && ExpansionRead < ExpansionInput->size())
        buffer[delivered++] = (*ExpansionInput)[ExpansionRead++];
}

void GiveToMemory(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken)
{
    ExpansionOutput->insert(ExpansionOutput->end(), buffer, buffer + count);
    taken = count;
}

}  // namespace

ByteVector ExpandInMemory(const ByteVector& stream, std::int32_t expandedSize)
{
    ByteVector output;
    output.reserve(static_cast<std::size_t>(std::max<std::int32_t>(expandedSize, 0)));
    ExpansionInput = &stream;
    ExpansionRead = 0;
    ExpansionOutput = &output;
    Proceed = 1;
    LzhExpand(expandedSize, TakeFromMemory, GiveToMemory);
    return output;
}

bool CarriesPackageTrailer(const std::string& path)
{
    FileHandle file = OpenFile(path, FileDisposition::OpenExisting, FileAccess::ReadOnly, FileShare::Read);
    std::int32_t expandedSize = 0;
    FileTable table;
    try {
        ReadTrailer(file, expandedSize, table);
    } catch (const Exception&) {
        return false;  // bytes that do not even read as a trailer
    }
    return TrailerSize(static_cast<int>(table.size())) < FileSize(file) &&
           FindPackageFaults(table, expandedSize).empty();
}
