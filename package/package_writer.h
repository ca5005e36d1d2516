#pragma once
// Builds a package in memory: the expanded data (the main program, then the members
// in table order), its member table and trailer, the one compressed stream and its
// cut into volumes. An uninstaller member carries the package's trailer at its end,
// so that it can learn the member table; its Size includes those bytes.

#include "package/lzh_encoder.h"
#include "package/package_format.h"

#include <cstdint>
#include <string>
#include <vector>

using ByteVector = std::vector<std::uint8_t>;

struct PackageMember {
    std::string Name;
    ByteVector Content;
};

struct PackageContents {
    ByteVector MainProgram;
    std::vector<PackageMember> Members;  // in table order
    std::string UninstallerName;         // the member that gets the trailer; empty for none
};

// Everything that keeps the contents from making a package, one sentence each,
// naming the member: no member or more than 255, a name that breaks the member-name
// rule or equals another member's or the main program's (letter case aside; see
// FindNameFaults), an uninstaller name that is no member, 2,147,483,648 bytes or more
// in all.
std::vector<std::string> FindContentFaults(const PackageContents& contents);

// The sizes alone, for a check before any file is read into memory.
std::vector<std::string> FindSizeFaults(std::int64_t mainSize, const std::vector<std::int64_t>& memberSizes,
                                        bool withUninstaller);

struct Package {
    FileTable Table;
    std::int32_t ExpandedSize = 0;
    ByteVector Trailer;   // records, count byte and ExpandedSize
    ByteVector Expanded;  // what the decoder must give back
    ByteVector Stream;    // the compressed stream of all volumes
};

// Lays out, encodes and compresses the contents. Raises PackageError with the
// first fault of the contents.
Package BuildPackage(const PackageContents& contents, const CompressOptions& options = CompressOptions(),
                     const CompressProgress& progress = CompressProgress());

// The stream cut into count volumes (1 to 4) of nearly equal sizes.
std::vector<ByteVector> CutIntoVolumes(const ByteVector& stream, int count);

// How many volumes of at most maxVolumeSize bytes the stream needs (at least one).
std::int64_t VolumesNeeded(std::size_t streamSize, std::int64_t maxVolumeSize);

// The stream cut into volumes of maxVolumeSize bytes, the last one holding the rest.
std::vector<ByteVector> CutBySize(const ByteVector& stream, std::int64_t maxVolumeSize);

// The setup executable with the trailer appended.
ByteVector AppendTrailer(const ByteVector& setupExecutable, const ByteVector& trailer);

// Runs LzhExpand over a stream held in memory.
ByteVector ExpandInMemory(const ByteVector& stream, std::int32_t expandedSize);

// Whether the file already ends in a package trailer: one that reads without a
// failure, fits in the file with bytes in front of it, and has no fault (so its
// members lie one after the other, the last ending at ExpandedSize, as every
// package writer lays them out). Executables that carry no trailer end in
// padding, a certificate or resources; such bytes pass all these tests only by
// an improbable chance.
bool CarriesPackageTrailer(const std::string& path);
