#pragma once
// Runs the decoder over the volumes of a medium, reading and gathering in large
// blocks (package/block_expansion.h), and tells what the stream did.

#include "medium.h"
#include "package/block_expansion.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the decode did, and of the medium:
struct StreamReport : BlockExpansion {
    std::int64_t CompressedSize = 0;      // bytes in the volumes
    std::uint32_t StreamCrc = 0;          // CRC-32 of the expanded bytes produced
    std::vector<std::uint32_t> PartCrcs;  // of the main program and each member, when decoded whole

    // Bytes of the stream that hold bits the decoder used.
    std::int64_t BytesUsed() const { return Requested > 0 ? Requested - 1 : 0; }
    // Bytes after the last one used, when the decode ran to its end.
    std::int64_t TrailingBytes() const;
};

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
