#pragma once
// The package trailer at the end of the setup executable:
//   N records of 28 bytes | N (1 byte) | ExpandedSize (int32, little-endian)
// A record is: name length L (1 byte) | 19 name bytes (the first L count) |
// Offset (int32) | Size (int32). Members are runs of the expanded stream; the bytes
// before the first member's Offset are the main program. The 19 - L spare name bytes
// carry nothing the format defines; this project's packer puts its integrity record
// there (integrity_record.h).

#include "runtime/exception.h"
#include "runtime/file_layer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int FileRecordSize = 28;
constexpr int MaxNameLength = 19;
constexpr int MaxMembers = 255;
constexpr int MaxVolumes = 4;
constexpr std::int64_t MaxExpandedSize = 2147483647;

struct FileEntry {
    FileEntry() = default;
    FileEntry(std::string name, std::int32_t offset, std::int32_t size)
        : Name(std::move(name)), Offset(offset), Size(size)
    {
    }

    std::string Name;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    std::string Spare;  // the 19 - L name bytes after the name, as read or to be written
};

// The member table in record order.
using FileTable = std::vector<FileEntry>;

// A trailer that cannot describe a package.
class PackageError : public Exception {
public:
    explicit PackageError(const std::string& fault);
};

// Length of a trailer with count records.
constexpr std::int64_t TrailerSize(int count)
{
    return std::int64_t(FileRecordSize) * count + 5;
}

// Where the trailer was found. A signed setup executable ends in the certificate
// table of its signature (pe_signature.h), and the trailer lies just before it.
struct TrailerPlace {
    std::int64_t End = 0;               // the position after the trailer's last byte
    std::int64_t Padding = 0;           // zero bytes between End and the certificate table
    std::int64_t CertificateTable = 0;  // where the table that ends the file starts; 0: none
};

// Reads the trailer of an open file field by field (ExpandedSize, count, then the
// records front to back), each entry's Spare bytes included, and says where it lay.
// Without a certificate table that ends the file, the trailer's last byte is the
// file's, as the format has it. With one, the trailer ends where the table starts;
// only when the trailer read there fails to read or has a fault (FindPackageFaults)
// are 1 to 7 zero bytes before the table taken as the padding that aligns it, the
// fewest that give a sound trailer (qkpack makes its files' lengths multiples of 8,
// so that a signing tool adds none). File failures raise File::InOutError; a name
// length over 19 raises PackageError. No name byte is taken from outside its record.
TrailerPlace ReadTrailer(File::Handle& file, std::int32_t& expandedSize, FileTable& table);

// The most zero bytes a signing tool puts before the certificate table to align it.
constexpr int MaxTablePadding = 7;

// The trailer bytes for a table: each name followed by its Spare bytes, cut to the
// room the name leaves, and zeros after them. A name of more than 19 characters has no
// room in a record (PackageError).
std::vector<std::uint8_t> EncodeTrailer(const FileTable& table, std::int32_t expandedSize);

// The one check of a member table, made by every program before it writes anything:
// every fault, one sentence each naming the member. No member; a name that breaks
// the member-name rule (MemberNameProblem), or that equals another member's or the
// main program's with letter case aside; a negative field; members that are not the
// contiguous run of the writing steps (the first at the end of a main program of at
// least one byte, each where the one before ends, the last ending at the expanded
// size): overlaps, gaps and a declared size beyond the last member. Empty for a
// sound table.
std::vector<std::string> FindPackageFaults(const FileTable& table, std::int32_t expandedSize);

// The part of that check that looks at the names alone, adding to faults.
void FindNameFaults(const FileTable& table, std::vector<std::string>& faults);

// Raises PackageError with the first fault, if any.
void CheckPackage(const FileTable& table, std::int32_t expandedSize);

// Reads the trailer of the file at path (opened for reading only, others may read it)
// and refuses a table with any fault (PackageError). File failures raise File::InOutError.
void ReadPackageTrailer(const std::string& path, std::int32_t& expandedSize, FileTable& table);

// Whether the file already ends in a package trailer: one that reads without a
// failure, fits in the file with bytes in front of it, and has no fault (so its
// members lie one after the other, the last ending at ExpandedSize, as every
// package writer lays them out). Executables that carry no trailer end in
// padding, a certificate or resources; such bytes pass all these tests only by
// an improbable chance.
bool CarriesPackageTrailer(const std::string& path);

// How the decoder's reads tell a damaged stream. It refills its bit buffer whenever 8
// bits or fewer are left, and a symbol ends with a single-bit read; so a decode that
// uses bits up to byte n-1 asks for exactly n+1 bytes: one byte of look-ahead. The
// first request at the end of the data is that look-ahead; the second means the
// decoder is using bits the stream does not have.
constexpr int RequestsAtEndOfSoundStream = 1;

// The faults of a stream that ran out after produced bytes, and of one whose last match
// runs past the expanded size.
std::string StreamRunsOutFault(std::int64_t produced, std::int32_t expandedSize);
std::string StreamOverrunFault(std::int32_t expandedSize);
