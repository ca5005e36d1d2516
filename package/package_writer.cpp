/*
 * Checks an outline of sizes, turns it into a member table and trailer, then serves the expanded
 * data in table order while summing it. LayOutPackage comes first; RecordInstalledChecksums, where
 * used, must run before an ExpandedReader is built, because the reader copies the uninstaller's
 * trailer at construction. SealTrailer needs the checksums of a finished read, and AppendTrailer
 * puts its result behind the setup executable. A trailer's length depends on the member count
 * alone, so records written into it later move no offset. The volume functions work from the
 * stream's length and share no state with the rest.
 */
#include "package_writer.h"

#include "package/file_names.h"
#include "package/uninstall_record.h"
#include "package/pe_signature.h"
#include "runtime/file_layer.h"

#include <algorithm>
#include <cstring>

// Windows file names ignore case, so the uninstaller's name does too.
static bool IsUninstaller(const MemberOutline& member, const PackageOutline& outline)
{
    // Without the test for an empty name, a member with an empty name would match an outline that
    // has no uninstaller.
    return !outline.UninstallerName.empty() && FoldCase(member.Name) == FoldCase(outline.UninstallerName);
}

// The uninstaller that gets the trailer appended.
static bool TakesTrailer(const MemberOutline& member, const PackageOutline& outline)
{
    return IsUninstaller(member, outline) && !outline.UninstallerCarriesTable;
}

std::vector<std::string> FindSizeFaults(std::int64_t mainSize, const std::vector<std::int64_t>& memberSizes,
                                        bool withUninstaller)
{
    // Summed in 64 bits, so a total beyond the 32-bit fields of the table is seen here instead of
    // wrapping.
    std::int64_t total = mainSize;
    for (std::int64_t size : memberSizes)
        total += size;
    if (withUninstaller)
        total += TrailerSize(static_cast<int>(memberSizes.size()));
    if (total <= MaxExpandedSize)
        return {};
    return {"the main program and the members come to " + std::to_string(total) + " bytes; a package holds at most " +
            std::to_string(MaxExpandedSize)};
}

std::vector<std::string> FindContentFaults(const PackageOutline& outline)
{
    std::vector<std::string> faults;
    const auto& members = outline.Members;
    if (members.empty())
        faults.push_back("the package has no member");
    if (members.size() > MaxMembers)
        faults.push_back("the package has " + std::to_string(members.size()) + " members, more than " +
                         std::to_string(MaxMembers));
    FileTable names;
    // No uninstaller asked for counts as found, which keeps the fault below from being reported.
    bool uninstallerFound = outline.UninstallerName.empty();
    for (const MemberOutline& member : members) {
        // Offset and size stay 0 because FindNameFaults looks at the names alone.
        names.push_back({member.Name, 0, 0});
        if (IsUninstaller(member, outline))
            uninstallerFound = true;
    }
    FindNameFaults(names, faults);
    if (!uninstallerFound)
        faults.push_back("the uninstaller " + QuotedName(outline.UninstallerName) + " is not a member");
    // Beyond 255 members the count does not fit its byte, so there is no trailer whose size could
    // be added.
    if (members.size() <= MaxMembers) {
        std::vector<std::int64_t> sizes;
        for (const MemberOutline& member : members)
            sizes.push_back(member.Size);
        const auto sizeFaults = FindSizeFaults(outline.MainProgramSize, sizes,
                                               !outline.UninstallerName.empty() && !outline.UninstallerCarriesTable);
        faults.insert(faults.end(), sizeFaults.begin(), sizeFaults.end());
    }
    return faults;
}

PackageLayout LayOutPackage(const PackageOutline& outline)
{
    const auto faults = FindContentFaults(outline);
    if (!faults.empty())
        throw PackageError(faults.front());
    // Known before the trailer exists, which lets the uninstaller's size include a trailer that in
    // turn states that size.
    const std::int64_t trailerSize = TrailerSize(static_cast<int>(outline.Members.size()));
    PackageLayout layout;
    std::int64_t offset = outline.MainProgramSize;
    for (const MemberOutline& member : outline.Members) {
        // With a main program of 1000 bytes, a member of 200 and an uninstaller of 300, the
        // trailer takes 28 * 2 + 5 = 61 bytes: the offsets are 1000 and 1200, the uninstaller's
        // size is 361 and ExpandedSize is 1561.
        const std::int64_t size = member.Size + (TakesTrailer(member, outline) ? trailerSize : 0);
        layout.Table.push_back({member.Name, static_cast<std::int32_t>(offset), static_cast<std::int32_t>(size)});
        offset += size;
    }
    layout.ExpandedSize = static_cast<std::int32_t>(offset);
    // Also catches what the outline's check passes, such as a main program of 0 bytes.
    CheckPackage(layout.Table, layout.ExpandedSize);
    layout.Trailer = EncodeTrailer(layout.Table, layout.ExpandedSize);
    layout.UninstallerTrailer = layout.Trailer;
    return layout;
}

std::vector<std::string> RecordInstalledChecksums(PackageLayout& layout, const PackageOutline& outline,
                                                  std::uint32_t mainProgramCrc,
                                                  const std::vector<std::uint32_t>& memberCrcs)
{
    // The record goes into a copy, so the layout's Table and Trailer keep their spare bytes free
    // for the integrity record.
    FileTable copy = layout.Table;
    const std::vector<std::string> withoutRoom =
        WriteUninstallRecord(copy, outline.UninstallerName, mainProgramCrc, memberCrcs);
    layout.UninstallerTrailer = EncodeTrailer(copy, layout.ExpandedSize);
    return withoutRoom;
}

InputSource ReadingFrom(const ByteVector& bytes)
{
    // The position lives in the returned source, while the bytes are held by reference: they must
    // outlive it, and its requests together must not exceed their number.
    std::size_t read = 0;
    return [&bytes, read](std::uint8_t* out, std::size_t count) mutable {
        std::memcpy(out, bytes.data() + read, count);
        read += count;
    };
}

ExpandedReader::ExpandedReader(const PackageOutline& outline, const PackageLayout& layout,
                               std::vector<InputSource> parts, Summing summed)
    : checksums_(layout.Table, layout.ExpandedSize), summed_(summed), trailer_(layout.UninstallerTrailer)
{
    // A parts list that is too short raises std::out_of_range from at().
    pieces_.push_back({outline.MainProgramSize, std::move(parts.at(0))});
    for (std::size_t i = 0; i < outline.Members.size(); ++i) {
        pieces_.push_back({outline.Members[i].Size, std::move(parts.at(i + 1))});
        // The piece before holds the member's own size; the trailer follows as a piece of its own,
        // and the two add up to the size in the table. Its source refers to trailer_ inside this
        // object.
        if (TakesTrailer(outline.Members[i], outline))
            pieces_.push_back({static_cast<std::int64_t>(trailer_.size()), ReadingFrom(trailer_)});
    }
}

void ExpandedReader::Read(std::uint8_t* bytes, std::size_t count)
{
    const std::uint8_t* const start = bytes;
    const std::size_t total = count;
    while (count > 0) {
        if (piece_ == pieces_.size())
            throw PackageError("more bytes read than the package holds");
        Piece& piece = pieces_[piece_];
        // A request may span pieces: with pieces of 1000 and 200 bytes, a first Read of 1100 takes
        // 1000 from the one and 100 from the other, leaving readInPiece_ at 100. An empty piece
        // gives n = 0, so its source is not called and the test below steps past it.
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(piece.Size - readInPiece_, count));
        if (n > 0)
            piece.Source(bytes, n);
        bytes += n;
        count -= n;
        readInPiece_ += static_cast<std::int64_t>(n);
        if (readInPiece_ == piece.Size) {
            piece.Source = InputSource();  // a file it read is closed
            ++piece_;
            readInPiece_ = 0;
        }
    }
    // The block is summed once, after it has been filled from all its pieces; a Read that throws
    // adds nothing.
    if (summed_ == Summing::On)
        checksums_.Add(start, total);
}

SealedTrailer SealTrailer(const PackageLayout& layout, const ExpandedChecksums& checksums)
{
    const std::vector<std::uint32_t>& parts = checksums.PartCrcs();
    SealedTrailer sealed;
    sealed.Table = layout.Table;
    // The first part's CRC is not passed on, only those from the second on; the test for an empty
    // list keeps begin() + 1 from passing its end.
    sealed.Integrity = WriteIntegrityRecord(sealed.Table, checksums.StreamCrc(),
                                            parts.empty() ? std::vector<std::uint32_t>()
                                                          : std::vector<std::uint32_t>(parts.begin() + 1, parts.end()));
    sealed.Trailer = EncodeTrailer(sealed.Table, layout.ExpandedSize);
    return sealed;
}

std::vector<std::int64_t> EqualVolumeSizes(std::int64_t streamSize, int count)
{
    std::vector<std::int64_t> sizes;
    // Each size is the difference of two rounded-down boundaries, so the sizes always add up to
    // the stream: 10 bytes in 3 volumes have boundaries 3, 6 and 10, giving 3, 3 and 4.
    for (int k = 0; k < count; ++k)
        sizes.push_back(streamSize * (k + 1) / count - streamSize * k / count);
    return sizes;
}

std::int64_t VolumesNeeded(std::int64_t streamSize, std::int64_t maxVolumeSize)
{
    // Rounds up: 10 bytes at 4 per volume give 13 / 4 = 3. An empty stream gives 0, which the
    // maximum raises to 1.
    return std::max<std::int64_t>(1, (streamSize + maxVolumeSize - 1) / maxVolumeSize);
}

std::vector<std::int64_t> FullVolumeSizes(std::int64_t streamSize, std::int64_t maxVolumeSize)
{
    std::vector<std::int64_t> sizes;
    std::int64_t left = streamSize;
    // The body runs before the test, so an empty stream still gets one volume, of size 0, in step
    // with VolumesNeeded. maxVolumeSize must be above 0, or left would never shrink.
    do {
        const std::int64_t size = std::min(left, maxVolumeSize);
        sizes.push_back(size);
        left -= size;
    } while (left > 0);
    return sizes;
}

ByteVector AppendTrailer(const ByteVector& setupExecutable, const ByteVector& trailer)
{
    ByteVector out = setupExecutable;
    // The padding is reckoned from both lengths but put before the trailer, which must stay last
    // to be found: 1000 and 61 bytes make 1061, so 3 zeros go between them and the whole is 1064.
    out.resize(out.size() + static_cast<std::size_t>(
                                AlignmentPadding(static_cast<std::int64_t>(setupExecutable.size() + trailer.size()))));
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}
