#pragma once
// The decode of a whole stream a block at a time, for the tools: the compressed bytes
// are read in blocks of ExpandedBlockSize, and the expanded bytes within the expanded
// size are handed on in blocks of the same size, in order, on a thread of their own
// while the decoder fills the next block. A stream runs out when the decoder asks for
// more than its look-ahead past the end (RequestsAtEndOfSoundStream); the decode
// stops there.
//
// What may run at once: each call has a decoder, blocks and a handing thread of its
// own, so calls may run at once on different threads.

#include <cstddef>
#include <cstdint>
#include <functional>

constexpr std::size_t ExpandedBlockSize = 1 << 18;

// Fills block with the next compressed bytes, at most room of them; returns how many,
// 0 at the end of the stream.
using CompressedBlockReader = std::function<std::size_t(std::uint8_t* block, std::size_t room)>;

// Receives the expanded bytes at [position, position + size), in order and within
// the expanded size, in blocks of ExpandedBlockSize bytes but the last; returns false
// when it needs no more.
using ExpandedBlockHandler = std::function<bool(const std::uint8_t* bytes, std::size_t size, std::int64_t position)>;

// What the decode did.
struct BlockExpansion {
    std::int64_t Requested = 0;      // compressed bytes the decoder asked for, those past the end included
    std::int64_t ExpandedBytes = 0;  // bytes produced, up to the expanded size
    std::int64_t Overrun = 0;        // bytes the last match produced past the expanded size
    bool RanOut = false;             // the decoder needed bits beyond the stream's end
    std::int64_t RanOutAt = 0;       // expanded bytes produced when it did: all of them good
    bool Stopped = false;            // the handler asked to stop
};

// Decodes the stream that read gives to expandedSize bytes, handing them to handle.
// The decode stops early when the handler says so or when the stream has run out.
// The handler runs on a thread of its own while the decode goes on, so a stop takes
// effect a few blocks later (the handler is given no more blocks). An exception from
// the reader, or from the handler, passes out on the calling thread once the
// handler's thread has ended.
BlockExpansion ExpandInBlocks(std::int32_t expandedSize, const CompressedBlockReader& read,
                              const ExpandedBlockHandler& handle);
