/*
 * Drives a callback-based decoder over plain memory: DecodeInMemory sets the shared pointers that
 * the two callbacks advance, so only one decode can run at a time. Separately, CrcInBlocks runs a
 * checksum over a buffer piece by piece.
 */
#include "bench/memory_decode.h"

#include "package/crc32.h"
#include "runtime/proceed.h"

#include <algorithm>

namespace {

const std::uint8_t* InputNext;
const std::uint8_t* InputEnd;
std::uint8_t* OutputNext;
std::uint8_t* OutputEnd;

volatile std::uint32_t CrcSink;

void MemorySource(std::uint8_t* buffer, std::uint16_t, std::uint16_t& delivered)
{
    if (InputNext == InputEnd) {
        delivered = 0;
        return;
    }
    *buffer = *InputNext++;
    delivered = 1;
}

void MemorySink(const std::uint8_t* buffer, std::uint16_t, std::uint16_t& taken)
{
    if (OutputNext != OutputEnd)
        *OutputNext++ = *buffer;
    // Reported as taken even when the output is full: the surplus byte is dropped, and the
    // returned size stops at outputRoom.
    taken = 1;
}

}  // namespace

std::size_t DecodeInMemory(Expander expand, const std::uint8_t* stream, std::size_t streamSize, std::uint8_t* output,
                           std::size_t outputRoom, std::size_t expandedSize)
{
    InputNext = stream;
    InputEnd = stream + streamSize;
    OutputNext = output;
    OutputEnd = output + outputRoom;
    Proceed = 1;
    expand(static_cast<std::int32_t>(expandedSize), MemorySource, MemorySink);
    return static_cast<std::size_t>(OutputNext - output);
}

void CrcInBlocks(const std::uint8_t* bytes, std::size_t size, std::size_t block)
{
    std::uint32_t crc = 0;
    // block must be above 0 for the loop to advance. With 10 bytes and blocks of 4, the calls take
    // 4, 4 and 2.
    for (std::size_t at = 0; at < size; at += block)
        crc = Crc32Update(crc, bytes + at, std::min(block, size - at));
    CrcSink = crc;
}
