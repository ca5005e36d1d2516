#pragma once
// Runs the decoder over the volumes of a medium, reading and gathering in large
// blocks, and tells what the stream did. A stream runs out when the decoder asks
// for more than its look-ahead past the end (RequestsAtEndOfSoundStream).

#include "medium.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct StreamReport {
    std::int64_t CompressedSize = 0;      // bytes in the volumes
    std::int64_t Requested = 0;           // bytes the decoder asked for
    std::int64_t ExpandedBytes = 0;       // bytes produced, up to the expanded size
    std::int64_t Overrun = 0;             // bytes the last match produced past the expanded size
    bool RanOut = false;                  // the decoder needed bits beyond the stream's end
    std::int64_t RanOutAt = 0;            // expanded bytes produced when it did: all of them good
    bool Stopped = false;                 // the block handler asked to stop
    std::uint32_t StreamCrc = 0;          // CRC-32 of the expanded bytes produced
    std::vector<std::uint32_t> PartCrcs;  // of the main program and each member, when decoded whole

    // Bytes of the stream that hold bits the decoder used.
    std::int64_t BytesUsed() const { return Requested > 0 ? Requested - 1 : 0; }
    // Bytes after the last one used, when the decode ran to its end.
    std::int64_t TrailingBytes() const;
};

// Receives the expanded bytes at [position, position + size), in order and within
// the expanded size, in blocks of ExpandedBlockSize bytes but the last; returns false
// when it needs no more.
using ExpandedBlockHandler = std::function<bool(const std::uint8_t* bytes, std::size_t size, std::int64_t position)>;

constexpr std::size_t ExpandedBlockSize = 1 << 18;

// Decodes the medium's stream (all its volumes must be present). The decode stops
// early when the handler says so or when the stream has run out. The handler runs on
// a thread of its own while the decode goes on, so a stop takes effect a few blocks
// later (the handler is given no more blocks). File failures raise File::InOutError;
// an exception from the handler passes out on the calling thread, files closed. An
// interrupt (tools/common/interrupts.h) raises Interrupted.
StreamReport ExpandMedium(const Medium& medium, const ExpandedBlockHandler& handler);

// A CRC as qkunpack shows it: 0x1234ABCD.
std::string Hex(std::uint32_t value);

// What a whole decode says about the medium: a stream that ran out or ran past the
// expanded size is a fault, and so is expanded data that does not match the CRC-32 of
// the medium's integrity record (with the damaged member named when the record has
// each member's CRC); bytes left unused are a note.
void CheckStream(const Medium& medium, const StreamReport& report, Findings& findings);
