#pragma once
// The package trailer at the end of the setup executable:
//   N records of 28 bytes | N (1 byte) | ExpandedSize (int32, little-endian)
// A record is: name length L (1 byte) | 19 name bytes (the first L count) |
// Offset (int32) | Size (int32). Members are runs of the expanded stream; the bytes
// before the first member's Offset are the main program.

#include "runtime/exception.h"
#include "runtime/file_layer.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int FileRecordSize = 28;
constexpr int MaxNameLength = 19;
constexpr int MaxMembers = 255;
constexpr int MaxVolumes = 4;
constexpr std::int64_t MaxExpandedSize = 2147483647;

struct FileEntry {
    std::string Name;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
};

// The member table in record order.
using FileTable = std::vector<FileEntry>;

// A trailer that cannot describe a package.
class PackageError : public Exception {
public:
    explicit PackageError(const std::string& fault);
};

// Length of a trailer with count records.
constexpr std::int64_t TrailerSize(int count) { return std::int64_t(FileRecordSize) * count + 5; }

// Reads the trailer of an open file field by field (ExpandedSize, count, then the
// records front to back). File failures raise InOutError; a name length over 19
// raises PackageError. No name byte is taken from outside its record.
void ReadTrailer(FileHandle& file, std::int32_t& expandedSize, FileTable& table);

// The trailer bytes for a table; unused name bytes are zero.
std::vector<std::uint8_t> EncodeTrailer(const FileTable& table, std::int32_t expandedSize);

// Everything that makes the table unusable as a package, one sentence each, naming
// the member: no member, a name that is not a plain file name, a negative field,
// a member reaching past the expanded size. Empty for a sound table.
std::vector<std::string> FindPackageFaults(const FileTable& table, std::int32_t expandedSize);

// Raises PackageError with the first fault, if any.
void CheckPackage(const FileTable& table, std::int32_t expandedSize);
