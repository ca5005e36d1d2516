#pragma once
// A decode from one memory block into another through the decoder's one-byte callbacks,
// as cheap as a callback pair can be: the benchmarks' measure of a decoder itself. And
// the CRC-32 of the integrity record over expanded bytes, as a caller handing them over
// in blocks takes it.

#include "package/lzhuf/lzhuf.h"

#include <cstddef>
#include <cstdint>

using Expander = void (*)(std::int32_t, ReadBytesProc, WriteBytesProc);

// Decodes the stream into output, which has room for outputRoom bytes (the last match
// may run past expandedSize), with Proceed set; returns the bytes written.
std::size_t DecodeInMemory(Expander expand, const std::uint8_t* stream, std::size_t streamSize, std::uint8_t* output,
                           std::size_t outputRoom, std::size_t expandedSize);

// Takes the CRC-32 (package/crc32) of the size bytes, block bytes a call, into a volatile
// that keeps it from being optimised away.
void CrcInBlocks(const std::uint8_t* bytes, std::size_t size, std::size_t block);
