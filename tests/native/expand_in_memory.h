#pragma once
// The decode of a stream held in memory, for the tests of what makes streams: the
// expanded bytes, expandedSize of them and any that the last match carries past it.

#include "package/lzhuf/lzhuf.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

inline std::vector<std::uint8_t> ExpandInMemory(const std::vector<std::uint8_t>& stream, std::int32_t expandedSize)
{
    // The whole stream is the one input block, and the output block has room for the
    // longest match past the expanded size, so neither is ever asked for again.
    struct WholeBlocks final : LzhBlocks {
        bool Refill() override { return false; }
        void Flush() override { throw std::logic_error("the decode ran more than a match past its expanded size"); }
    } blocks;
    std::vector<std::uint8_t> expanded(static_cast<std::size_t>(std::max<std::int32_t>(expandedSize, 0)) + 59);
    blocks.InNext = stream.data();
    blocks.InEnd = stream.data() + stream.size();
    blocks.OutNext = expanded.data();
    blocks.OutEnd = expanded.data() + expanded.size();
    LzhDecoder decoder;
    const bool proceed = true;
    LzhExpandBlocks(decoder, expandedSize, blocks, proceed);
    expanded.resize(static_cast<std::size_t>(blocks.OutNext - expanded.data()));
    return expanded;
}
