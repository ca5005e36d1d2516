/*
 * Expands a compressed stream one symbol at a time: a symbol below 256 is a literal byte, a higher
 * one a match length whose offset follows in the bit input. DecodeSymbol walks the tree from the
 * root, then has CountSymbol raise the symbol's count, so the next symbol is read with the updated
 * tree. Expanded bytes go both to the output and to the ring that later matches copy from. All of
 * this works on the shared State, which PlainExpand sets up anew before the first symbol.
 */
#include "bench/lzhuf_plain.h"

#include "runtime/proceed.h"

#include <cstring>

namespace {

constexpr unsigned RingSize = 4096;
constexpr unsigned LookAhead = 60;
// 256 literals plus the 58 match lengths 3 to 60. A binary tree with 314 leaves has 627 nodes, the
// root being the last.
constexpr unsigned SymbolCount = 314;
constexpr unsigned NodeCount = 627;
constexpr unsigned RootNode = 626;
constexpr unsigned MaxFrequency = 0x8000;
constexpr unsigned RingPreFill = RingSize - LookAhead;

struct OffsetTables {
    std::uint8_t UpperBits[256];
    std::uint8_t CodeLength[256];
};

/* The fixed code of offsets by its first byte: index ranges, the upper bits they take
   (each value repeated over a run of entries) and the code's length. */
constexpr OffsetTables MakeOffsetTables()
{
    constexpr struct {
        unsigned First, Last, FirstUpper, Repeat, Length;
    } Ranges[] = {{0, 31, 0, 32, 3},    {32, 79, 1, 16, 4},   {80, 143, 4, 8, 5},
                  {144, 191, 12, 4, 6}, {192, 239, 24, 2, 7}, {240, 255, 48, 1, 8}};
    OffsetTables tables{};
    for (const auto& range : Ranges) {
        for (unsigned i = range.First; i <= range.Last; ++i) {
            // Index 100 falls in the range that starts at 80: its upper bits are 4 + (100 - 80) /
            // 8 = 6 and its length is 5.
            tables.UpperBits[i] = static_cast<std::uint8_t>(range.FirstUpper + (i - range.First) / range.Repeat);
            tables.CodeLength[i] = static_cast<std::uint8_t>(range.Length);
        }
    }
    return tables;
}

constexpr OffsetTables Offsets = MakeOffsetTables();

// The decoder's state: the bit input, the ring and the code tree.
struct PlainState {
    const std::uint8_t* InNext;
    const std::uint8_t* InEnd;
    std::uint16_t BitBuffer;
    std::uint8_t BitCount;
    std::uint8_t Ring[RingSize + LookAhead - 1];
    // Kept in ascending order over the nodes. The extra entry is a sentinel above every count,
    // which ends the search in CountSymbol at the root.
    std::uint16_t Frequency[NodeCount + 1];
    std::uint16_t Parent[NodeCount + SymbolCount];
    // The first of two adjacent children, or NodeCount + symbol in a leaf.
    std::uint16_t Child[NodeCount];
};

PlainState State;

void Refill()
{
    // At least 9 bits are valid afterwards, enough for TakeByte. With 3 valid bits the new byte is
    // shifted left by 5, which puts it right below them.
    while (State.BitCount <= 8) {
        unsigned b = State.InNext != State.InEnd ? *State.InNext++ : 0;
        State.BitBuffer = static_cast<std::uint16_t>(State.BitBuffer | b << (8 - State.BitCount));
        State.BitCount = static_cast<std::uint8_t>(State.BitCount + 8);
    }
}

unsigned TakeBit()
{
    Refill();
    unsigned bit = State.BitBuffer >> 15;
    State.BitBuffer = static_cast<std::uint16_t>(State.BitBuffer << 1);
    State.BitCount = static_cast<std::uint8_t>(State.BitCount - 1);
    return bit;
}

unsigned TakeByte()
{
    Refill();
    unsigned byte = State.BitBuffer >> 8;
    State.BitBuffer = static_cast<std::uint16_t>(State.BitBuffer << 8);
    State.BitCount = static_cast<std::uint8_t>(State.BitCount - 8);
    return byte;
}

void ResetTree()
{
    for (unsigned s = 0; s < SymbolCount; ++s) {
        State.Frequency[s] = 1;
        State.Child[s] = static_cast<std::uint16_t>(s + NodeCount);
        State.Parent[s + NodeCount] = static_cast<std::uint16_t>(s);
    }
    unsigned i = 0;
    for (unsigned n = SymbolCount; n < NodeCount; ++n) {
        State.Frequency[n] = static_cast<std::uint16_t>(State.Frequency[i] + State.Frequency[i + 1]);
        State.Child[n] = static_cast<std::uint16_t>(i);
        State.Parent[i] = State.Parent[i + 1] = static_cast<std::uint16_t>(n);
        i += 2;
    }
    State.Frequency[NodeCount] = 0xFFFF;
    // Parents lie above their children, so node 0 is never a parent and 0 can mark the end of the
    // climb in CountSymbol.
    State.Parent[RootNode] = 0;
}

void RebuildTree()
{
    unsigned j = 0;
    for (unsigned i = 0; i < NodeCount; ++i) {
        if (State.Child[i] >= NodeCount) {
            // Halving rounds up, so a count of 1 stays 1 and none becomes 0.
            State.Frequency[j] = static_cast<std::uint16_t>((State.Frequency[i] + 1u) / 2);
            State.Child[j] = State.Child[i];
            ++j;
        }
    }
    unsigned i = 0;
    for (unsigned n = SymbolCount; n < NodeCount; ++n) {
        unsigned f = State.Frequency[i] + State.Frequency[i + 1];
        unsigned k = n - 1;
        // The scan stops at i + 1 at the latest, since the sum is no smaller than either child.
        // The insertion therefore never moves a pair that already has its parent.
        while (f < State.Frequency[k])
            --k;
        ++k;
        std::memmove(&State.Frequency[k + 1], &State.Frequency[k], (n - k) * sizeof State.Frequency[0]);
        std::memmove(&State.Child[k + 1], &State.Child[k], (n - k) * sizeof State.Child[0]);
        State.Frequency[k] = static_cast<std::uint16_t>(f);
        State.Child[k] = static_cast<std::uint16_t>(i);
        i += 2;
    }
    for (unsigned n = 0; n < NodeCount; ++n) {
        unsigned c = State.Child[n];
        if (c >= NodeCount) {
            State.Parent[c] = static_cast<std::uint16_t>(n);
        } else {
            State.Parent[c] = State.Parent[c + 1] = static_cast<std::uint16_t>(n);
        }
    }
}

void CountSymbol(unsigned symbol)
{
    if (State.Frequency[RootNode] == MaxFrequency)
        RebuildTree();
    unsigned n = State.Parent[NodeCount + symbol];
    do {
        unsigned k = ++State.Frequency[n];
        if (k > State.Frequency[n + 1]) {
            unsigned l = n + 1;
            // Finds the last node that still has the old count. With counts 3, 3, 3, 5 and the
            // first raised to 4, it changes places with the third, giving 3, 3, 4, 5.
            while (State.Frequency[l + 1] < k)
                ++l;
            State.Frequency[n] = State.Frequency[l];
            State.Frequency[l] = static_cast<std::uint16_t>(k);
            unsigned i = State.Child[n];
            State.Parent[i] = static_cast<std::uint16_t>(l);
            if (i < NodeCount)
                State.Parent[i + 1] = static_cast<std::uint16_t>(l);
            unsigned j = State.Child[l];
            State.Child[l] = static_cast<std::uint16_t>(i);
            State.Parent[j] = static_cast<std::uint16_t>(n);
            if (j < NodeCount)
                State.Parent[j + 1] = static_cast<std::uint16_t>(n);
            State.Child[n] = static_cast<std::uint16_t>(j);
            n = l;
        }
        n = State.Parent[n];
    } while (n != 0);
}

unsigned DecodeSymbol()
{
    unsigned n = State.Child[RootNode];
    while (n < NodeCount)
        n = State.Child[n + TakeBit()];
    unsigned symbol = n - NodeCount;
    CountSymbol(symbol);
    return symbol;
}

unsigned DecodeOffset()
{
    unsigned i = TakeByte();
    unsigned upper = Offsets.UpperBits[i];
    unsigned length = Offsets.CodeLength[i];
    // The byte already holds 8 - length of the six low bits, so length - 2 are left to read. Byte
    // 100 has upper bits 6 and length 5; with 1, 0, 1 coming next, i becomes 805 and the offset 6
    // * 64 + 37 = 421.
    for (unsigned k = 0; k < length - 2; ++k)
        i = i * 2 + TakeBit();
    return upper * 64 + (i & 0x3F);
}

}  // namespace

std::size_t PlainExpand(const std::uint8_t* stream, std::size_t streamSize, std::uint8_t* output,
                        std::int32_t expandedSize)
{
    State.InNext = stream;
    State.InEnd = stream + streamSize;
    State.BitBuffer = 0;
    State.BitCount = 0;
    ResetTree();
    std::memset(State.Ring, 0x20, RingPreFill);
    std::memset(State.Ring + RingPreFill, 0, sizeof State.Ring - RingPreFill);
    unsigned r = RingPreFill;
    std::int32_t count = 0;
    while (count < expandedSize && Proceed != 0) {
        unsigned s = DecodeSymbol();
        if (s < 256) {
            output[count] = static_cast<std::uint8_t>(s);
            State.Ring[r] = static_cast<std::uint8_t>(s);
            r = (r + 1) & (RingSize - 1);
            ++count;
        } else {
            unsigned start = (r - DecodeOffset() - 1) & (RingSize - 1);
            unsigned length = s - 253;
            // Copied singly because the source may overlap the bytes being written: offset 0 with
            // length 5 repeats the last byte five times.
            for (unsigned k = 0; k < length; ++k) {
                std::uint8_t b = State.Ring[(start + k) & (RingSize - 1)];
                output[count] = b;
                State.Ring[r] = b;
                r = (r + 1) & (RingSize - 1);
                ++count;
            }
        }
    }
    return static_cast<std::size_t>(count);
}
