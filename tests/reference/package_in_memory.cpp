/*
 * Turns contents held in memory into a finished package by running layout, expansion, compression
 * and sealing in that order. The outline carries just names and sizes, from which the layout is
 * made; the bytes themselves come in later through the reader, whose checksums go into the
 * trailer.
 */
#include "package_in_memory.h"

#include "package/crc32.h"

PackageOutline OutlineOf(const PackageContents& contents)
{
    PackageOutline outline;
    outline.MainProgramSize = static_cast<std::int64_t>(contents.MainProgram.size());
    for (const PackageMember& member : contents.Members)
        outline.Members.push_back({member.Name, static_cast<std::int64_t>(member.Content.size())});
    outline.UninstallerName = contents.UninstallerName;
    return outline;
}

Package BuildPackage(const PackageContents& contents, const CompressOptions& options, const CompressProgress& progress)
{
    const PackageOutline outline = OutlineOf(contents);
    PackageLayout layout = LayOutPackage(outline);
    // Without an uninstaller there is no record of installed files to fill in. The checksums must
    // enter the layout before the reader is built from it.
    if (!outline.UninstallerName.empty()) {
        std::vector<std::uint32_t> memberCrcs;
        for (const PackageMember& member : contents.Members)
            memberCrcs.push_back(Crc32Update(0, member.Content.data(), member.Content.size()));
        RecordInstalledChecksums(layout, outline,
                                 Crc32Update(0, contents.MainProgram.data(), contents.MainProgram.size()), memberCrcs);
    }
    // The main program comes first and the members follow in the outline's order.
    std::vector<InputSource> parts{ReadingFrom(contents.MainProgram)};
    for (const PackageMember& member : contents.Members)
        parts.push_back(ReadingFrom(member.Content));
    ExpandedReader reader(outline, layout, std::move(parts));
    Package package;
    package.Expanded.resize(static_cast<std::size_t>(layout.ExpandedSize));
    reader.Read(package.Expanded.data(), package.Expanded.size());
    package.Stream = LzhCompress(package.Expanded.data(), package.Expanded.size(), options, progress);
    // Sealing needs the checksums of the expanded data, so it comes after the reader has delivered
    // everything.
    SealedTrailer sealed = SealTrailer(layout, reader.Checksums());
    package.Integrity = sealed.Integrity;
    package.Trailer = std::move(sealed.Trailer);
    package.Table = std::move(sealed.Table);
    package.ExpandedSize = layout.ExpandedSize;
    return package;
}
