#pragma once
// A plain, unoptimised LZHUF decoder that follows the published algorithms step by
// step: bit by bit input, linear search for the exchange partner. It is the yardstick
// for package/lzhuf: same output bytes, same order of source and sink calls, same
// reading of Proceed. Its adaptive code tree is also exposed, so that tests can
// write streams symbol by symbol with the code the decoder will expect.

#include "package/lzhuf/lzhuf.h"

#include <cstdint>

constexpr unsigned ReferenceSymbolCount = 314;
constexpr unsigned ReferenceNodeCount = 627;  // leaves and internal nodes; 626 is the root

// The adaptive Huffman code of literals and match lengths.
struct ReferenceTree {
    std::uint16_t Frequency[ReferenceNodeCount + 1];                 // + the 0xFFFF sentinel
    std::int16_t Parent[ReferenceNodeCount + ReferenceSymbolCount];  // 627 + s: leaf of symbol s
    std::int16_t Child[ReferenceNodeCount];                          // 627 + s marks a leaf
};

void ResetReferenceTree(ReferenceTree& tree);
// One more occurrence of symbol, rebuilding the tree first when the root reaches 0x8000.
void CountReferenceSymbol(ReferenceTree& tree, unsigned symbol);

void ReferenceExpand(std::int32_t expandedSize, ReadBytesProc source, WriteBytesProc sink);
