/*
 * Walks a PE image's headers from the MZ header to the security directory entry, and tells whether
 * the certificate table named there ends the file. Each read is checked against the file's size
 * first, and the walk stops at the first check that fails, returning the fields filled in so far.
 * A result can therefore have IsPeImage true while DirectoryPosition is still -1.
 */
#include "pe_signature.h"

namespace {

constexpr std::int64_t NewHeaderPointer = 0x3C;  // e_lfanew in the MZ header
constexpr std::int64_t CoffHeaderSize = 20;
constexpr std::int64_t CheckSumInOptionalHeader = 64;
constexpr int SecurityDirectory = 4;
constexpr int DirectoryEntrySize = 8;

// Starts at the highest byte, so the bytes 0B 02 with width 2 give 0x20B; width must not exceed 4.
std::uint32_t LittleEndian(const std::uint8_t* bytes, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// Reads count bytes at position when the file holds them all.
bool ReadInside(File::Handle& file, std::int64_t size, std::int64_t position, std::uint8_t* bytes, int count)
{
    if (position < 0 || position + count > size)
        return false;
    File::Seek(file, position);
    File::ReadExactly(file, bytes, static_cast<std::uint32_t>(count));
    return true;
}

}  // namespace

PeSignatureFields ReadPeSignatureFields(File::Handle& file)
{
    PeSignatureFields fields;
    const std::int64_t size = File::Size(file);
    std::uint8_t bytes[4];
    if (!ReadInside(file, size, 0, bytes, 2) || bytes[0] != 'M' || bytes[1] != 'Z')
        return fields;
    if (!ReadInside(file, size, NewHeaderPointer, bytes, 4))
        return fields;
    const std::int64_t peHeader = LittleEndian(bytes, 4);
    if (!ReadInside(file, size, peHeader, bytes, 4) || bytes[0] != 'P' || bytes[1] != 'E' || bytes[2] != 0 ||
        bytes[3] != 0)
        return fields;
    const std::int64_t coffHeader = peHeader + 4;
    // The optional header's size is a 2-byte field 16 bytes into the COFF header.
    if (!ReadInside(file, size, coffHeader + 16, bytes, 2))
        return fields;
    const std::int64_t optionalSize = LittleEndian(bytes, 2);
    const std::int64_t optionalHeader = coffHeader + CoffHeaderSize;
    if (!ReadInside(file, size, optionalHeader, bytes, 2))
        return fields;
    const std::uint32_t magic = LittleEndian(bytes, 2);
    if (magic != 0x10B && magic != 0x20B)
        return fields;
    // PE32 and PE32+ differ in the width of four fields before the count of directories.
    const std::int64_t countField = magic == 0x10B ? 92 : 108;
    fields.IsPeImage = true;
    fields.CheckSumPosition = optionalHeader + CheckSumInOptionalHeader;
    if (optionalSize < countField + 4 || !ReadInside(file, size, optionalHeader + countField, bytes, 4))
        return fields;
    // For PE32 the entry is at 92 + 4 + 4 * 8 = 128, so the optional header needs 136 bytes; for
    // PE32+ it is at 144 and needs 152. A directory count of 4 covers only entries 0 to 3, so the
    // count must be at least 5.
    const std::int64_t entry = countField + 4 + std::int64_t(SecurityDirectory) * DirectoryEntrySize;
    if (LittleEndian(bytes, 4) <= SecurityDirectory || optionalSize < entry + DirectoryEntrySize)
        return fields;
    std::uint8_t directory[DirectoryEntrySize];
    if (!ReadInside(file, size, optionalHeader + entry, directory, DirectoryEntrySize))
        return fields;
    fields.DirectoryPosition = optionalHeader + entry;
    fields.TableOffset = LittleEndian(directory, 4);
    fields.TableSize = LittleEndian(directory + 4, 4);
    return fields;
}

bool TableEndsFile(const PeSignatureFields& fields, std::int64_t fileSize)
{
    return fields.TableSize > 0 && fields.TableOffset > 0 && fields.TableOffset + fields.TableSize == fileSize;
}
