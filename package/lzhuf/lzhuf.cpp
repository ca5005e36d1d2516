#include "lzhuf.h"

#include "runtime/proceed.h"

#include <cstring>
#include <new>

const char* const CannotGetMemoryText = "LZH : Cannot get memory for dictionary tables";
const char* const ErrorFreeingMemoryText = "LZH : Error freeing memory for dictionary tables";

namespace {

constexpr unsigned RingSize = 4096;
constexpr unsigned RingMask = RingSize - 1;
constexpr unsigned LookAhead = 60;
constexpr unsigned MatchThreshold = 2;
constexpr unsigned SymbolCount = 256 + LookAhead - MatchThreshold;  // 314
constexpr unsigned NodeCount = 2 * SymbolCount - 1;                   // 627
constexpr unsigned RootNode = NodeCount - 1;                          // 626
constexpr unsigned MaxFrequency = 0x8000;
constexpr unsigned RingPreFill = RingSize - LookAhead;                // 4036

constexpr std::size_t RingBytes = RingSize + LookAhead - 1;           // 4155
constexpr std::size_t FrequencyBytes = (NodeCount + 1) * 2;           // 1256
constexpr std::size_t ParentBytes = (NodeCount + SymbolCount) * 2;    // 1882
constexpr std::size_t ChildBytes = NodeCount * 2;                     // 1254

// The decoder's state between AllocateTables and ReleaseTables: the bit input, the
// ring and the code tree. About 8.5 KB of tables, one decode at a time.
struct DecoderState {
    std::uint16_t BitBuffer;  // unconsumed bits, next one at bit 15
    std::uint8_t BitCount;    // valid bits in BitBuffer
    std::uint8_t* Ring;       // RingBytes; positions 0..4095 used
    std::uint16_t* Frequency; // 0..626 node frequencies, 627 the 0xFFFF sentinel
    std::int16_t* Parent;     // 0..626 parent of each node; 627 + s the leaf of symbol s
    std::int16_t* Child;      // first child of an internal node, 627 + symbol for a leaf
    ReadBytesProc Source;
    WriteBytesProc Sink;
};

DecoderState State;

/* The fixed code of match offsets, by the first byte of a code: the offset's upper six
   bits and the code's length in bits. */
struct OffsetTables {
    std::uint8_t UpperBits[256];
    std::uint8_t CodeLength[256];
};

constexpr OffsetTables MakeOffsetTables() {
    // Runs of equal upper-bit values: for each code length, how many entries each value takes.
    constexpr struct { unsigned Entries, RunLength, CodeLength; } Groups[] = {
        {32, 32, 3}, {48, 16, 4}, {64, 8, 5}, {48, 4, 6}, {48, 2, 7}, {16, 1, 8}};
    OffsetTables tables{};
    unsigned index = 0;
    unsigned upper = 0;
    for (const auto& group : Groups) {
        for (unsigned k = 0; k < group.Entries; ++k, ++index) {
            tables.UpperBits[index] = static_cast<std::uint8_t>(upper + k / group.RunLength);
            tables.CodeLength[index] = static_cast<std::uint8_t>(group.CodeLength);
        }
        upper += group.Entries / group.RunLength;
    }
    return tables;
}

constexpr OffsetTables Offsets = MakeOffsetTables();

/* Gives back every block held, in reverse order of allocation. */
void ReleaseTables() {
    ::operator delete(State.Child);
    ::operator delete(State.Parent);
    ::operator delete(State.Frequency);
    ::operator delete(State.Ring);
    State.Child = nullptr;
    State.Parent = nullptr;
    State.Frequency = nullptr;
    State.Ring = nullptr;
}

/* Obtains one block, or raises the out-of-memory exception after releasing the ones already held. */
void* AllocateBlock(std::size_t bytes) {
    void* block = ::operator new(bytes, std::nothrow);
    if (block == nullptr) {
        ReleaseTables();
        throw ElzhException(CannotGetMemoryText);
    }
    return block;
}

/* Zeroes the bit input and obtains the ring and the tree tables. */
void AllocateTables() {
    State.BitBuffer = 0;
    State.BitCount = 0;
    State.Ring = static_cast<std::uint8_t*>(AllocateBlock(RingBytes));
    State.Frequency = static_cast<std::uint16_t*>(AllocateBlock(FrequencyBytes));
    State.Parent = static_cast<std::int16_t*>(AllocateBlock(ParentBytes));
    State.Child = static_cast<std::int16_t*>(AllocateBlock(ChildBytes));
}

/* Releases the tables when the decode ends, by return or by exception. */
struct TablesHeld {
    TablesHeld() = default;
    TablesHeld(const TablesHeld&) = delete;
    TablesHeld& operator=(const TablesHeld&) = delete;
    ~TablesHeld() { ReleaseTables(); }
};

/* Tops the bit buffer up to at least 9 bits, one source byte at a time. */
void Refill() {
    while (State.BitCount <= 8) {
        std::uint8_t byte = 0;
        std::uint16_t delivered = 0;
        State.Source(&byte, 1, delivered);
        if (delivered != 1) byte = 0;
        State.BitBuffer = static_cast<std::uint16_t>(State.BitBuffer | (byte << (8 - State.BitCount)));
        State.BitCount = static_cast<std::uint8_t>(State.BitCount + 8);
    }
}

unsigned TakeBit() {
    Refill();
    unsigned bit = State.BitBuffer >> 15;
    State.BitBuffer = static_cast<std::uint16_t>(State.BitBuffer << 1);
    State.BitCount = static_cast<std::uint8_t>(State.BitCount - 1);
    return bit;
}

unsigned TakeByte() {
    Refill();
    unsigned byte = State.BitBuffer >> 8;
    State.BitBuffer = static_cast<std::uint16_t>(State.BitBuffer << 8);
    State.BitCount = static_cast<std::uint8_t>(State.BitCount - 8);
    return byte;
}

/* The initial tree: every symbol with frequency 1, paired level by level. */
void ResetTree() {
    for (unsigned s = 0; s < SymbolCount; ++s) {
        State.Frequency[s] = 1;
        State.Child[s] = static_cast<std::int16_t>(s + NodeCount);
        State.Parent[s + NodeCount] = static_cast<std::int16_t>(s);
    }
    unsigned i = 0;
    for (unsigned n = SymbolCount; n < NodeCount; ++n, i += 2) {
        State.Frequency[n] = static_cast<std::uint16_t>(State.Frequency[i] + State.Frequency[i + 1]);
        State.Child[n] = static_cast<std::int16_t>(i);
        State.Parent[i] = State.Parent[i + 1] = static_cast<std::int16_t>(n);
    }
    State.Frequency[NodeCount] = 0xFFFF;
    State.Parent[RootNode] = 0;
}

/* Halves every leaf frequency and builds the tree anew from the leaves. */
void RebuildTree() {
    std::uint16_t* frequency = State.Frequency;
    std::int16_t* child = State.Child;
    unsigned j = 0;
    for (unsigned i = 0; i < NodeCount; ++i) {
        if (static_cast<std::uint16_t>(child[i]) >= NodeCount) {
            frequency[j] = static_cast<std::uint16_t>((frequency[i] + 1u) / 2);
            child[j] = child[i];
            ++j;
        }
    }
    unsigned i = 0;
    for (unsigned n = SymbolCount; n < NodeCount; ++n, i += 2) {
        unsigned f = frequency[i] + frequency[i + 1];
        unsigned k = n - 1;
        while (f < frequency[k]) --k;
        ++k;
        std::memmove(frequency + k + 1, frequency + k, (n - k) * sizeof *frequency);
        std::memmove(child + k + 1, child + k, (n - k) * sizeof *child);
        frequency[k] = static_cast<std::uint16_t>(f);
        child[k] = static_cast<std::int16_t>(i);
    }
    for (unsigned n = 0; n < NodeCount; ++n) {
        unsigned c = static_cast<std::uint16_t>(child[n]);
        State.Parent[c] = static_cast<std::int16_t>(n);
        if (c < NodeCount) State.Parent[c + 1] = static_cast<std::int16_t>(n);
    }
}

/* Highest node above n whose frequency is below k; frequencies never decrease upwards. */
unsigned FindExchangePartner(unsigned n, unsigned k) {
    unsigned l = n + 1;
    while (State.Frequency[l + 1] < k) ++l;
    return l;
}

/* Swaps the subtrees at nodes n and l. */
void ExchangeNodes(unsigned n, unsigned l) {
    std::int16_t* parent = State.Parent;
    std::int16_t* child = State.Child;
    unsigned i = static_cast<std::uint16_t>(child[n]);
    parent[i] = static_cast<std::int16_t>(l);
    if (i < NodeCount) parent[i + 1] = static_cast<std::int16_t>(l);
    unsigned j = static_cast<std::uint16_t>(child[l]);
    child[l] = static_cast<std::int16_t>(i);
    parent[j] = static_cast<std::int16_t>(n);
    if (j < NodeCount) parent[j + 1] = static_cast<std::int16_t>(n);
    child[n] = static_cast<std::int16_t>(j);
}

/* Counts one more occurrence of a symbol and keeps the tree ordered by frequency. */
void CountSymbol(unsigned symbol) {
    std::uint16_t* frequency = State.Frequency;
    if (frequency[RootNode] == MaxFrequency) RebuildTree();
    unsigned n = static_cast<std::uint16_t>(State.Parent[NodeCount + symbol]);
    do {
        unsigned k = ++frequency[n];
        if (k > frequency[n + 1]) {
            unsigned l = FindExchangePartner(n, k);
            frequency[n] = frequency[l];
            frequency[l] = static_cast<std::uint16_t>(k);
            ExchangeNodes(n, l);
            n = l;
        }
        n = static_cast<std::uint16_t>(State.Parent[n]);
    } while (n != 0);
}

unsigned DecodeSymbol() {
    unsigned n = static_cast<std::uint16_t>(State.Child[RootNode]);
    while (n < NodeCount) n = static_cast<std::uint16_t>(State.Child[n + TakeBit()]);
    unsigned symbol = n - NodeCount;
    CountSymbol(symbol);
    return symbol;
}

/* How far back a match starts, minus 1: 0..4095. */
unsigned DecodeOffset() {
    unsigned i = TakeByte();
    unsigned upper = Offsets.UpperBits[i];
    unsigned length = Offsets.CodeLength[i];
    for (unsigned k = 2; k < length; ++k) i = i * 2 + TakeBit();
    return upper * 64 + (i & 0x3F);
}

void PutByte(std::uint8_t byte, unsigned& r) {
    std::uint16_t taken = 0;
    State.Sink(&byte, 1, taken);
    State.Ring[r] = byte;
    r = (r + 1) & RingMask;
}

}  // namespace

void LzhExpand(std::int32_t expandedSize, ReadBytesProc source, WriteBytesProc sink) {
    AllocateTables();
    TablesHeld held;
    State.Source = source;
    State.Sink = sink;
    ResetTree();
    std::memset(State.Ring, 0x20, RingPreFill);
    // The rest is zeroed so that a match reaching it before it is written gives the same bytes every time.
    std::memset(State.Ring + RingPreFill, 0, RingBytes - RingPreFill);
    unsigned r = RingPreFill;
    std::int64_t count = 0;  // wide, so a last match near the 32-bit limit cannot wrap it
    while (count < expandedSize && Proceed != 0) {
        unsigned symbol = DecodeSymbol();
        if (symbol < 256) {
            PutByte(static_cast<std::uint8_t>(symbol), r);
            ++count;
        } else {
            unsigned start = (r - DecodeOffset() - 1) & RingMask;
            unsigned length = symbol - 256 + MatchThreshold + 1;
            for (unsigned k = 0; k < length; ++k) PutByte(State.Ring[(start + k) & RingMask], r);
            count += length;
        }
    }
}
