#pragma once
// Builds a package: lays out its member table from the parts' sizes, reads the
// expanded data (the main program, then the members in table order) part by part,
// and cuts the one compressed stream into volumes. An uninstaller member carries the
// package's trailer at its end, so that it can learn the member table; its Size
// includes those bytes.

#include "package/integrity_record.h"
#include "package/lzh_encoder.h"
#include "package/package_format.h"

#include <cstdint>
#include <string>
#include <vector>

using ByteVector = std::vector<std::uint8_t>;

// A package before any of its bytes is read: the main program's size, the members'
// names (as the table holds them) and sizes in table order, and the uninstaller.
struct MemberOutline {
    std::string Name;
    std::int64_t Size = 0;
};

struct PackageOutline {
    std::int64_t MainProgramSize = 0;
    std::vector<MemberOutline> Members;  // in table order
    std::string UninstallerName;         // the member that gets the trailer; empty for none
    // The uninstaller's Size already holds its copy of the trailer (it was signed
    // after the copy was added): nothing is appended to it.
    bool UninstallerCarriesTable = false;
};

// Everything that keeps the outline from making a package, one sentence each,
// naming the member: no member or more than 255, a name that breaks the member-name
// rule or equals another member's or the main program's (letter case aside; see
// FindNameFaults), an uninstaller name that is no member, 2,147,483,648 bytes or more
// in all.
std::vector<std::string> FindContentFaults(const PackageOutline& outline);

// The sizes alone.
std::vector<std::string> FindSizeFaults(std::int64_t mainSize, const std::vector<std::int64_t>& memberSizes,
                                        bool withUninstaller);

struct PackageLayout {
    FileTable Table;
    std::int32_t ExpandedSize = 0;
    ByteVector Trailer;  // records, count byte and ExpandedSize; zeros in the spare name bytes
    // The copy of the trailer that the uninstaller member carries: the Trailer, with
    // the uninstall record once RecordInstalledChecksums has written it.
    ByteVector UninstallerTrailer;
};

// The members one after the other behind the main program. Raises PackageError with
// the first fault of the outline.
PackageLayout LayOutPackage(const PackageOutline& outline);

// Writes the uninstall record (uninstall_record.h) into the uninstaller's copy of the
// trailer, before the expanded data is read: the CRC-32s of the main program and of
// each member (table order; the uninstaller's own is passed over). Returns the names
// of the files whose CRC the names leave no room for.
std::vector<std::string> RecordInstalledChecksums(PackageLayout& layout, const PackageOutline& outline,
                                                  std::uint32_t mainProgramCrc,
                                                  const std::vector<std::uint32_t>& memberCrcs);

// Reads the bytes in memory, in order.
InputSource ReadingFrom(const ByteVector& bytes);

// The expanded data, read in order: the main program, then the members in table
// order, the uninstaller followed by its copy of the trailer (the layout's
// UninstallerTrailer, without the integrity record: a CRC cannot cover itself). Every
// expanded byte the encoder or a check reads passes through Read, in order, and into
// the CRC-32s of the integrity record, unless summed is Summing::Off: for a reader
// whose bytes another reader of the same data sums (qkpack's compression, whose check
// reads them all again and compares them with the stream's expansion). parts: the
// sources of the main program and then of each member; each is asked for exactly its
// part's size.
enum class Summing { On, Off };

class ExpandedReader {
public:
    ExpandedReader(const PackageOutline& outline, const PackageLayout& layout, std::vector<InputSource> parts,
                   Summing summed = Summing::On);
    ExpandedReader(const ExpandedReader&) = delete;
    ExpandedReader& operator=(const ExpandedReader&) = delete;

    // The next count bytes.
    void Read(std::uint8_t* bytes, std::size_t count);

    // The CRC-32s of the bytes read so far (with Summing::On).
    const ExpandedChecksums& Checksums() const { return checksums_; }

private:
    ExpandedChecksums checksums_;
    Summing summed_;
    struct Piece {
        std::int64_t Size;
        InputSource Source;
    };

    ByteVector trailer_;
    std::vector<Piece> pieces_;
    std::size_t piece_ = 0;
    std::int64_t readInPiece_ = 0;
};

// The setup executable's trailer: the layout's with the integrity record of the
// expanded data, once all of it has been read (checksums), and what of the record the
// names left room for.
struct SealedTrailer {
    FileTable Table;  // the layout's, the record in its Spare bytes
    ByteVector Trailer;
    IntegrityRoom Integrity = IntegrityRoom::None;
};
SealedTrailer SealTrailer(const PackageLayout& layout, const ExpandedChecksums& checksums);

// The sizes of count volumes (1 to 4) of nearly equal sizes that hold the stream.
std::vector<std::int64_t> EqualVolumeSizes(std::int64_t streamSize, int count);

// How many volumes of at most maxVolumeSize bytes the stream needs (at least one).
std::int64_t VolumesNeeded(std::int64_t streamSize, std::int64_t maxVolumeSize);

// The sizes of volumes of maxVolumeSize bytes that hold the stream, the last one
// holding the rest.
std::vector<std::int64_t> FullVolumeSizes(std::int64_t streamSize, std::int64_t maxVolumeSize);

// The setup executable, the zero bytes that make the whole a multiple of 8 bytes long,
// and the trailer: a signing tool then puts its certificate table right after the
// trailer, with no padding between them (see ReadTrailer).
ByteVector AppendTrailer(const ByteVector& setupExecutable, const ByteVector& trailer);
