#pragma once
// CRC-32 with the zlib polynomial (reflected 0xEDB88320, starting from and ending with
// all bits inverted): the checksum of the integrity record (integrity_record.h).
// Portable: no file, window or library code.

#include <cstddef>
#include <cstdint>

// The CRC of the bytes that follow those whose CRC is crc (0 for none), as zlib's
// crc32(crc, bytes, size). Sixteen bytes a step, through tables made at compile time.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size);

// The CRC of A followed by B, from the CRC of A, the CRC of B and B's length, without
// the bytes themselves (as zlib's crc32_combine).
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::int64_t sizeB);
