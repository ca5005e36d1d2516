#include "lzhuf.h"

#include "runtime/proceed.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

const char* const CannotGetMemoryText = "LZH : Cannot get memory for dictionary tables";
const char* const ErrorFreeingMemoryText = "LZH : Error freeing memory for dictionary tables";

namespace {

constexpr unsigned RingSize = 4096;
constexpr unsigned RingMask = RingSize - 1;
constexpr unsigned LookAhead = 60;
constexpr unsigned MatchThreshold = 2;
constexpr unsigned SymbolCount = 256 + LookAhead - MatchThreshold;  // 314
constexpr unsigned NodeCount = 2 * SymbolCount - 1;                 // 627
constexpr unsigned RootNode = NodeCount - 1;                        // 626
constexpr unsigned MaxFrequency = 0x8000;
constexpr unsigned RingPreFill = RingSize - LookAhead;  // 4036

constexpr std::size_t RingBytes = RingSize + LookAhead - 1;         // 4155
constexpr std::size_t FrequencyBytes = (NodeCount + 1) * 2;         // 1256
constexpr std::size_t ParentBytes = (NodeCount + SymbolCount) * 2;  // 1882
constexpr std::size_t ChildBytes = NodeCount * 2;                   // 1254

// The tables of one decode, between AllocateTables and ReleaseTables: 8547 bytes.
// Nodes are numbered 0..626 in order of non-decreasing frequency, the root last;
// 627 + s stands for the leaf of symbol s.
//   Ring       RingBytes; positions 0..4095 used
//   Frequency  0..626 node frequencies, 627 the 0xFFFF sentinel
//   Parent     0..626 parent of each node (0 for the root); 627 + s the leaf of symbol s
//   Child      first child of an internal node (the second follows it), or 627 + symbol
using DecoderTables = LzhDecoder::Tables;

// LzhExpand's record: one LzhExpand at a time.
LzhDecoder SetupDecoder;

// Where a decode finds its record: LzhExpand's own, whose address is fixed when the
// program is linked (on i686 that spares the decoding loop a register, which it
// would otherwise take from the walk), or the caller's.
struct SetupRecord {
    LzhDecoder& operator*() const { return SetupDecoder; }
};
struct CallersRecord {
    LzhDecoder* Decoder;
    LzhDecoder& operator*() const { return *Decoder; }
};

/* The fixed code of match offsets, by the first byte of a code: the offset's upper six
   bits and the code's length in bits. */
struct OffsetTables {
    std::uint8_t UpperBits[256];
    std::uint8_t CodeLength[256];
};

constexpr OffsetTables MakeOffsetTables()
{
    // Runs of equal upper-bit values: for each code length, how many entries each value takes.
    constexpr struct {
        unsigned Entries, RunLength, CodeLength;
    } Groups[] = {{32, 32, 3}, {48, 16, 4}, {64, 8, 5}, {48, 4, 6}, {48, 2, 7}, {16, 1, 8}};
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
void ReleaseTables(DecoderTables& held)
{
    ::operator delete(held.Child);
    ::operator delete(held.Parent);
    ::operator delete(held.Frequency);
    ::operator delete(held.Ring);
    held = {};
}

/* Obtains one block, or raises the out-of-memory exception after releasing the ones already held. */
void* AllocateBlock(DecoderTables& held, std::size_t bytes)
{
    void* block = ::operator new(bytes, std::nothrow);
    if (block == nullptr) {
        ReleaseTables(held);
        throw ElzhException(CannotGetMemoryText);
    }
    return block;
}

void AllocateTables(DecoderTables& held)
{
    held.Ring = static_cast<std::uint8_t*>(AllocateBlock(held, RingBytes));
    held.Frequency = static_cast<std::uint16_t*>(AllocateBlock(held, FrequencyBytes));
    held.Parent = static_cast<std::uint16_t*>(AllocateBlock(held, ParentBytes));
    held.Child = static_cast<std::uint16_t*>(AllocateBlock(held, ChildBytes));
}

/* Releases the tables when the decode ends, by return or by exception. */
struct TablesHeld {
    DecoderTables& Held;
    TablesHeld(const TablesHeld&) = delete;
    TablesHeld& operator=(const TablesHeld&) = delete;
    ~TablesHeld() { ReleaseTables(Held); }
};

// The compressed bits not yet decoded, left-aligned in a machine word (the next one in
// the top bit), and how many there are. A byte is asked for only when its bits are
// needed, and every symbol ends with 8 to 15 bits held. So by the end of each symbol
// the source has been asked for the same bytes as by a reader that takes bit after bit
// and tops up whenever fewer than 9 remain. A symbol and its offset never need more
// than 22 bits at once, so 7 more fit even in a 32-bit word.
using BitWord = std::uintptr_t;
constexpr unsigned WordBits = sizeof(BitWord) * 8;

// Up to this length a match is copied byte by byte: cheaper than a call of memcpy.
constexpr unsigned ShortMatch = 16;

/* Copies a match longer than ShortMatch inside the ring, to and from not wrapping, as a
   copy byte after byte forwards would: where to lies less than length bytes after from,
   the copy reads bytes it has itself written, and the bytes from from to to repeat. Long
   matches are mostly such runs (of a period of 1 for a run of one byte), copied here a
   period, then twice that, and so on at a time, rather than byte by byte through the
   store just made. */
__attribute__((noinline)) void CopyLongMatch(std::uint8_t* to, const std::uint8_t* from, unsigned length)
{
    const std::size_t period = static_cast<std::size_t>(to - from);
    if (to <= from || period >= length) {
        std::memmove(to, from, length);
    } else if (period == 1) {
        std::memset(to, *from, length);
    } else {
        // [from, to + done) repeats with the period, and done is a whole number of periods.
        std::size_t done = 0;
        while (done < length) {
            const std::size_t chunk = std::min<std::size_t>(period + done, length - done);
            std::memcpy(to + done, from, chunk);
            done += chunk;
        }
    }
}

// The decode is written once over its bytes' way in and out, Bytes: TakeByte() gives
// the next compressed byte (0 when there is none), Put(byte) hands one expanded byte
// on, PutMatch(to, from, length) copies a match inside the ring and hands its bytes
// on. Two kinds: the one-byte callbacks, and blocks of memory for the tools.

// On i686 a long match's copy through the callbacks is kept out of the decoding loop:
// inlined, it takes registers from the loop in GCC's build, and every class runs 1 to
// 2 % more instructions. The x86-64 build has the registers, and there a call per long
// match costs the text class 2 % of its time.
#if defined(__i386__)
#define QK_OUT_OF_LOOP_ON_I686 __attribute__((noinline))
#else
#define QK_OUT_OF_LOOP_ON_I686
#endif

/* The one-byte callbacks, one call per compressed and per expanded byte. */
struct ByteCallbacks {
    ReadBytesProc Source;
    WriteBytesProc Sink;

    bool Proceeding() const { return Proceed != 0; }
    std::uint8_t TakeByte() const
    {
        std::uint8_t byte = 0;
        std::uint16_t delivered = 0;
        Source(&byte, 1, delivered);
        return delivered == 1 ? byte : 0;
    }
    void Put(const std::uint8_t* byte) const
    {
        std::uint16_t taken;
        Sink(byte, 1, taken);
    }
    // A match is handed to the sink byte by byte as it is stored, so the copy may repeat
    // bytes it has just written, except a long one that is a run of one byte or does
    // not overlap itself: that is stored whole first, then handed on. Either way the
    // sink sees each byte at its place in the ring.
    void PutMatch(std::uint8_t* to, const std::uint8_t* from, unsigned length) const
    {
        if (length <= ShortMatch) {
            std::uint8_t* const end = to + length;
            std::uint16_t taken;
            do {
                *to = *from++;
                Sink(to, 1, taken);
            } while (++to != end);
        } else {
            PutLongMatch(Sink, to, from, length);
        }
    }

private:
    // A long run with a period above one is not stored a period at a time here: each
    // copy would read the bytes of the one before while they are still on their way to
    // memory, and wait for them, while stored and handed on byte by byte the copy goes
    // on in the shadow of the calls. Given the sink rather than this object, whose
    // address would make GCC's i686 build keep a frame pointer throughout the decode.
    QK_OUT_OF_LOOP_ON_I686 static void PutLongMatch(WriteBytesProc sink, std::uint8_t* to, const std::uint8_t* from,
                                                    unsigned length)
    {
        const std::size_t period = static_cast<std::size_t>(to - from);  // wraps when from lies ahead
        if (period == 1 || period >= length) {
            CopyLongMatch(to, from, length);
            HandOn(sink, to, length);
        } else {
            CopyHandingOn(sink, to, from, length);
        }
    }
    // The calls are unrolled four at a time: with a taken branch back after every call, a
    // loop of one call a turn takes some 40 % longer per call.
    static void HandOn(WriteBytesProc sink, const std::uint8_t* at, unsigned length)
    {
        std::uint16_t taken;
#pragma GCC unroll 4
        for (unsigned k = 0; k < length; ++k)
            sink(at + k, 1, taken);
    }
    static void CopyHandingOn(WriteBytesProc sink, std::uint8_t* to, const std::uint8_t* from, unsigned length)
    {
        std::uint16_t taken;
#pragma GCC unroll 4
        for (unsigned k = 0; k < length; ++k) {
            to[k] = from[k];
            sink(to + k, 1, taken);
        }
    }
};

/* Blocks of memory: a byte is taken from or put into the block at hand, and the caller is
   called only when a block is used up or full. The decode keeps its own copies of the
   four block pointers, which can stay in registers; the caller's own could be changed by
   any byte stored, as far as the compiler knows, and would be read again after each one
   (7 % of the time). The caller's are brought up to date for each call of it and when the
   decode ends. The stop flag, which only the caller's Refill and Flush change, is read
   again after each of them in the same way. */
class MemoryBlocks {
public:
    MemoryBlocks(LzhBlocks& blocks, const bool& proceed) : blocks_(blocks), proceed_(proceed) { TakeUp(); }
    MemoryBlocks(const MemoryBlocks&) = delete;
    MemoryBlocks& operator=(const MemoryBlocks&) = delete;
    ~MemoryBlocks() { HandBack(); }

    bool Proceeding() const { return proceeding_; }
    std::uint8_t TakeByte()
    {
        if (inNext_ == inEnd_ && !CallRefill())
            return 0;
        return *inNext_++;
    }
    void Put(const std::uint8_t* byte)
    {
        if (outNext_ == outEnd_)
            CallFlush();
        *outNext_++ = *byte;
    }
    // A short match is stored in the ring and in the output block in one pass, byte by
    // byte, since from may overlap to; a long one is copied in the ring, then once into
    // the block. Where the block has no room for it, byte by byte with flushes.
    void PutMatch(std::uint8_t* to, const std::uint8_t* from, unsigned length)
    {
        const bool room = static_cast<std::size_t>(outEnd_ - outNext_) >= length;
        if (length <= ShortMatch && room) {
            for (unsigned k = 0; k < length; ++k)
                outNext_[k] = to[k] = from[k];
            outNext_ += length;
            return;
        }
        if (length <= ShortMatch) {
            for (unsigned k = 0; k < length; ++k)
                to[k] = from[k];
        } else {
            CopyLongMatch(to, from, length);
        }
        if (room) {
            std::memcpy(outNext_, to, length);
            outNext_ += length;
        } else {
            for (unsigned k = 0; k < length; ++k)
                Put(to + k);
        }
    }

private:
    void TakeUp()
    {
        inNext_ = blocks_.InNext;
        inEnd_ = blocks_.InEnd;
        outNext_ = blocks_.OutNext;
        outEnd_ = blocks_.OutEnd;
        proceeding_ = proceed_;
    }
    void HandBack() const
    {
        blocks_.InNext = inNext_;
        blocks_.OutNext = outNext_;
    }
    // The caller's Refill and Flush, each with the caller's pointers up to date and
    // the decode's own taken up again after it, even by an exception. Kept out of the
    // decoding loop, and each a function of its own: called through a pointer to the
    // member, GCC's i686 build keeps a frame pointer throughout the decode, a register
    // fewer for the loop.
    __attribute__((noinline)) bool CallRefill()
    {
        HandBack();
        TakeUpAfter after{*this};
        return blocks_.Refill();
    }
    __attribute__((noinline)) void CallFlush()
    {
        HandBack();
        TakeUpAfter after{*this};
        blocks_.Flush();
    }
    struct TakeUpAfter {
        MemoryBlocks& Memory;
        ~TakeUpAfter() { Memory.TakeUp(); }
    };

    LzhBlocks& blocks_;
    const bool& proceed_;
    bool proceeding_;
    const std::uint8_t* inNext_;
    const std::uint8_t* inEnd_;
    std::uint8_t* outNext_;
    std::uint8_t* outEnd_;
};

template <typename Bytes> struct BitInput {
    Bytes& In;
    BitWord Bits;
    unsigned Held;
};

/* Appends the next compressed byte, or 0 when there is none, below the bits held. */
template <typename Bytes> void AppendByte(BitInput<Bytes>& in)
{
    in.Bits |= BitWord{in.In.TakeByte()} << (WordBits - 8 - in.Held);
    in.Held += 8;
}

/* Ends a symbol with at least a byte's worth of bits held. */
template <typename Bytes> void HoldByteAhead(BitInput<Bytes>& in)
{
    if (in.Held < 8)
        AppendByte(in);
}

/* Takes the next count bits, count > 0. */
template <typename Bytes> unsigned TakeBits(BitInput<Bytes>& in, unsigned count)
{
    unsigned value = static_cast<unsigned>(in.Bits >> (WordBits - count));
    in.Bits <<= count;
    in.Held -= count;
    return value;
}

/* The initial tree: every symbol with frequency 1, paired level by level. */
void ResetTree(const DecoderTables& t)
{
    for (unsigned s = 0; s < SymbolCount; ++s) {
        t.Frequency[s] = 1;
        t.Child[s] = static_cast<std::uint16_t>(s + NodeCount);
        t.Parent[s + NodeCount] = static_cast<std::uint16_t>(s);
    }
    unsigned i = 0;
    for (unsigned n = SymbolCount; n < NodeCount; ++n, i += 2) {
        t.Frequency[n] = static_cast<std::uint16_t>(t.Frequency[i] + t.Frequency[i + 1]);
        t.Child[n] = static_cast<std::uint16_t>(i);
        t.Parent[i] = t.Parent[i + 1] = static_cast<std::uint16_t>(n);
    }
    t.Frequency[NodeCount] = 0xFFFF;
    t.Parent[RootNode] = 0;
}

/* Halves every leaf frequency and builds the tree anew from the leaves. Each new
   node joins the first two nodes not yet joined, and goes after every node whose
   frequency is at most its own. The leaves stand in order of frequency, and so do the
   new nodes, made one after the other: the tree is the merge of the two, a leaf before
   a new node of the same frequency. */
void RebuildTree(const DecoderTables& t)
{
    std::uint16_t* frequency = t.Frequency;
    std::uint16_t* child = t.Child;
    struct Nodes {
        std::uint16_t Frequency[SymbolCount];
        std::uint16_t Child[SymbolCount];
    } leaves, joined;
    unsigned j = 0;
    for (unsigned i = 0; i < NodeCount; ++i) {
        if (child[i] >= NodeCount) {
            leaves.Frequency[j] = static_cast<std::uint16_t>((frequency[i] + 1u) / 2);
            leaves.Child[j] = child[i];
            ++j;
        }
    }
    unsigned nextLeaf = 0, nextJoined = 0, made = 0, placed = 0;
    // Places the next node of the merge; a new node not yet made is never the next.
    auto place = [&] {
        if (nextLeaf < SymbolCount &&
            (nextJoined == made || leaves.Frequency[nextLeaf] <= joined.Frequency[nextJoined])) {
            frequency[placed] = leaves.Frequency[nextLeaf];
            child[placed++] = leaves.Child[nextLeaf++];
        } else {
            frequency[placed] = joined.Frequency[nextJoined];
            child[placed++] = joined.Child[nextJoined++];
        }
    };
    for (unsigned i = 0; made < SymbolCount - 1; i += 2, ++made) {
        while (placed <= i + 1)
            place();
        joined.Frequency[made] = static_cast<std::uint16_t>(frequency[i] + frequency[i + 1]);
        joined.Child[made] = static_cast<std::uint16_t>(i);
    }
    while (placed < NodeCount)
        place();
    for (unsigned n = 0; n < NodeCount; ++n) {
        unsigned c = child[n];
        t.Parent[c] = static_cast<std::uint16_t>(n);
        if (c < NodeCount)
            t.Parent[c + 1] = static_cast<std::uint16_t>(n);
    }
}

// The top of the tree, walked for every possible next TopBits bits at once: for each,
// the node the walk has reached when it stops, at a leaf or after TopBits levels, and
// the number of levels. Each node less than TopBits levels deep is marked with the
// bits that lead to it, (1 << levels) | prefix; an exchange that involves such a node
// changes the walks through it, and those entries are walked anew. Such nodes are
// near the root, where frequencies are high and ties rare, so that is seldom. A node
// that an exchange has moved deeper keeps its mark until it is itself exchanged; the
// mark is checked against the tree before it is used.
constexpr unsigned TopBits = 6;
constexpr unsigned TopLevelShift = 12;  // an entry: node | levels << TopLevelShift
constexpr unsigned TopNodeMask = (1u << TopLevelShift) - 1;

// Entry and Walk by the next TopBits bits (Walk: of each entry, the nodes passed by
// depth, 1 to its levels), Mark by node.
using TreeTop = LzhDecoder::TreeTop;
static_assert(sizeof TreeTop::Entry == (2u << TopBits) && sizeof TreeTop::Mark == NodeCount);

// The nodes the walk of the symbol being decoded has passed, by depth from 1 to the
// leaf's. The tree is a Huffman tree of frequencies of at least 1 and at most 32768
// in all, so no leaf is deeper than 21 levels (its ancestors' frequencies grow at least
// as the Fibonacci numbers); the walk is taken from here only below WalkLimit levels.
constexpr unsigned WalkLimit = 32;
static_assert(sizeof LzhDecoder::Walked == 2 * WalkLimit);

/* Fills the entries of the walks that reach node after levels levels, by prefix: the
   bits taken on the way. */
void WalkTop(TreeTop& top, const std::uint16_t* child, unsigned node, unsigned levels, unsigned prefix,
             std::uint16_t* walk)
{
    walk[levels] = static_cast<std::uint16_t>(node);
    unsigned first = child[node];
    if (first < NodeCount && levels < TopBits) {
        top.Mark[node] = static_cast<std::uint8_t>(1u << levels | prefix);
        WalkTop(top, child, first, levels + 1, prefix * 2, walk);
        WalkTop(top, child, first + 1, levels + 1, prefix * 2 + 1, walk);
        return;
    }
    // A leaf above the last level is marked too: should it trade places with a subtree,
    // the walk goes on into that.
    top.Mark[node] = levels < TopBits ? static_cast<std::uint8_t>(1u << levels | prefix) : 0;
    const unsigned free = TopBits - levels;
    for (unsigned e = prefix << free; e < (prefix + 1) << free; ++e) {
        top.Entry[e] = static_cast<std::uint16_t>(node | levels << TopLevelShift);
        std::memcpy(top.Walk[e], walk, sizeof top.Walk[e]);
    }
}

void WalkTopOfTree(TreeTop& top, const std::uint16_t* child)
{
    std::memset(top.Mark, 0, sizeof top.Mark);
    std::uint16_t walk[8] = {};
    unsigned first = child[RootNode];
    WalkTop(top, child, first, 1, 0, walk);
    WalkTop(top, child, first + 1, 1, 1, walk);
}

/* Walks the entries through node anew after an exchange, if node is less than TopBits
   levels deep. */
void RewalkTopThrough(TreeTop& top, const std::uint16_t* child, unsigned node)
{
    unsigned mark = top.Mark[node];
    unsigned levels = 31u - static_cast<unsigned>(__builtin_clz(mark));
    unsigned prefix = mark ^ 1u << levels;
    std::uint16_t walk[8] = {};
    unsigned reached = RootNode;
    unsigned depth = 0;
    while (depth < levels) {
        unsigned first = child[reached];
        if (first >= NodeCount)
            break;  // a leaf on the way: the bits lead elsewhere now
        ++depth;
        reached = first + (prefix >> (levels - depth) & 1);
        walk[depth] = static_cast<std::uint16_t>(reached);
    }
    if (depth != levels || reached != node) {
        top.Mark[node] = 0;  // moved deeper since it was marked
        return;
    }
    WalkTop(top, child, node, levels, prefix, walk);
}

#if defined(__i386__) || defined(__x86_64__)
/* The highest node of frequency f, given that node n + 1 has it. Frequencies never
   decrease from node to node, so this is the node before the first one above n + 1
   whose frequency differs; the search compares eight frequencies at a time with SSE2
   (which every x86-64 processor has, and every one that runs Windows 8 or a Windows 7
   updated since 2018), and the sentinel ends every run. On random bytes the i686
   decode runs 3 to 4 % fewer instructions than with two frequencies a word. */
__attribute__((target("sse2"))) unsigned FindExchangePartner(const std::uint16_t* frequency, unsigned n, unsigned f)
{
    const __m128i run = _mm_set1_epi16(static_cast<short>(f));
    unsigned m = n + 2;
    for (; m + 8 <= NodeCount + 1; m += 8) {
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frequency + m));
        const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(lanes, run)));
        if (equal != 0xFFFF)
            return m + static_cast<unsigned>(__builtin_ctz(~equal)) / 2 - 1;
    }
    while (frequency[m] == f)
        ++m;
    return m - 1;
}
#else
/* The same a machine word of frequencies at a time. */
unsigned FindExchangePartner(const std::uint16_t* frequency, unsigned n, unsigned f)
{
    constexpr unsigned PerWord = WordBits / 16;
    const BitWord run = f * (~BitWord{0} / 0xFFFF);  // f in every 16-bit lane
    unsigned m = n + 2;
    for (; m + PerWord <= NodeCount + 1; m += PerWord) {
        BitWord lanes = 0;
        for (unsigned k = 0; k < PerWord; ++k)
            lanes |= BitWord{frequency[m + k]} << (16 * k);
        BitWord differing = lanes ^ run;
        if (differing != 0) {
            unsigned lowest = sizeof differing > sizeof(unsigned)
                                  ? static_cast<unsigned>(__builtin_ctzll(differing))
                                  : static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(differing)));
            return m + lowest / 16 - 1;
        }
    }
    while (frequency[m] == f)
        ++m;
    return m - 1;
}

#endif

/* Swaps the subtrees at nodes n and l. Always inlined into CountSymbol: GCC's i686
   build would otherwise call it, 3 % more instructions per byte. */
__attribute__((always_inline)) inline void ExchangeSubtrees(TreeTop& top, const DecoderTables& t, unsigned n,
                                                            unsigned l)
{
    std::uint16_t* parent = t.Parent;
    std::uint16_t* child = t.Child;
    // A leaf's one entry is written twice rather than a branch taken on what the child is.
    unsigned i = child[n];
    parent[i] = static_cast<std::uint16_t>(l);
    parent[i + (i < NodeCount)] = static_cast<std::uint16_t>(l);
    unsigned j = child[l];
    child[l] = static_cast<std::uint16_t>(i);
    parent[j] = static_cast<std::uint16_t>(n);
    parent[j + (j < NodeCount)] = static_cast<std::uint16_t>(n);
    child[n] = static_cast<std::uint16_t>(j);
    if (top.Mark[n] != 0)
        RewalkTopThrough(top, child, n);
    if (top.Mark[l] != 0)
        RewalkTopThrough(top, child, l);
}

/* Counts one more occurrence of a symbol on every node from its leaf to the root. A
   node that would pass the frequency of the next one first trades places with the
   highest node of its own frequency, so the order by frequency holds. Up to the first
   such node the nodes are those the decoding walk passed, depth levels of them, which
   need not be found one parent after the other. Kept out of the decoding loop: on i686
   the loop's own state would leave too few registers for the walk up, which then runs
   through memory. Aligned to 64 bytes, so that where its loops fall in the processor's
   fetch blocks does not move with the size of the code before it: natively that moved
   LzhExpand's time by 2 to 3 %. */
template <typename Record>
__attribute__((noinline, aligned(64))) void CountSymbol(Record record, unsigned symbol, unsigned depth)
{
    LzhDecoder& d = *record;
    const DecoderTables& t = d.Held;
    std::uint16_t* frequency = t.Frequency;
    const std::uint16_t* parent = t.Parent;
    std::size_t n;
    if (frequency[RootNode] == MaxFrequency) {
        RebuildTree(t);
        WalkTopOfTree(d.Top, t.Child);
        n = parent[NodeCount + symbol];
    } else if (depth < WalkLimit) {
        for (;; --depth) {
            if (depth == 0) {
                ++frequency[RootNode];  // the root trades places with no node
                return;
            }
            n = d.Walked[depth];
            unsigned f = frequency[n];
            if (f == frequency[n + 1])
                break;
            frequency[n] = static_cast<std::uint16_t>(f + 1);
        }
    } else {
        n = parent[NodeCount + symbol];
    }
    for (;;) {
        unsigned f = frequency[n];
        while (f != frequency[n + 1]) {  // the count passes no other node's
            frequency[n] = static_cast<std::uint16_t>(f + 1);
            n = parent[n];
            if (n == 0)
                return;
            f = frequency[n];
        }
        unsigned l = FindExchangePartner(frequency, static_cast<unsigned>(n), f);
        frequency[l] = static_cast<std::uint16_t>(f + 1);
        ExchangeSubtrees(d.Top, t, static_cast<unsigned>(n), l);
        n = parent[l];
        if (n == 0)
            return;
    }
}

/* Walks from the root to a leaf, at least 8 bits held on entry: the top of the tree by
   its entries, then level by level, asking for a byte only when the bits held are used
   up. */
template <typename Record, typename Bytes>
unsigned DecodeSymbol(Record record, const DecoderTables& t, BitInput<Bytes>& in)
{
    LzhDecoder& d = *record;
    const std::uint16_t* child = t.Child;
    const unsigned index = static_cast<unsigned>(in.Bits >> (WordBits - TopBits));
    const unsigned entry = d.Top.Entry[index];
    unsigned depth = entry >> TopLevelShift;
    TakeBits(in, depth);
    unsigned n;
    if constexpr (std::is_same_v<Record, CallersRecord>) {
        // Where the record takes a register, the entry's node is followed before the walk
        // is copied, so that the entry is used up at once: kept across the copy, GCC's
        // i686 build spills it as 16 bits and reads it back as 32, which the processor
        // cannot forward from the store, a stall on every symbol. LzhExpand keeps the
        // other order, with which clang's x86-64 build of it spills less.
        n = child[entry & TopNodeMask];
        std::memcpy(d.Walked, d.Top.Walk[index], sizeof d.Top.Walk[index]);
    } else {
        std::memcpy(d.Walked, d.Top.Walk[index], sizeof d.Top.Walk[index]);
        n = child[entry & TopNodeMask];
    }
    while (n < NodeCount) {
        if (in.Held == 0)
            AppendByte(in);
        unsigned node = n + TakeBits(in, 1);
        d.Walked[++depth % WalkLimit] = static_cast<std::uint16_t>(node);
        n = child[node];
    }
    unsigned symbol = n - NodeCount;
    CountSymbol(record, symbol, depth);
    return symbol;
}

/* How far back a match starts, minus 1: 0..4095. At least 8 bits are held on entry;
   the bytes the code needs beyond them are asked for before it is taken. */
template <typename Bytes> unsigned DecodeOffset(BitInput<Bytes>& in)
{
    unsigned first = static_cast<unsigned>(in.Bits >> (WordBits - 8));
    unsigned length = Offsets.CodeLength[first] + 6u;  // the first 8 bits and CodeLength - 2 more
    while (in.Held < length + 8)
        AppendByte(in);
    unsigned code = TakeBits(in, length);
    return Offsets.UpperBits[first] * 64u + (code & 0x3F);
}

/* Stores a byte at the write position and hands it on. */
template <typename Bytes> void PutByte(std::uint8_t* ring, unsigned& r, std::uint8_t byte, Bytes& out)
{
    ring[r] = byte;
    out.Put(ring + r);
    r = (r + 1) & RingMask;
}

/* Copies length bytes from start to the write position, one at a time, each handed on
   as it is stored, so the copy may repeat bytes it has just written. */
template <typename Bytes> void CopyMatch(std::uint8_t* ring, unsigned& r, unsigned start, unsigned length, Bytes& out)
{
    if (start + length <= RingSize && r + length <= RingSize) {
        out.PutMatch(ring + r, ring + start, length);
        r = (r + length) & RingMask;
    } else {
        for (unsigned k = 0; k < length; ++k)
            PutByte(ring, r, ring[(start + k) & RingMask], out);
    }
}

/* Decodes symbols until expandedSize bytes are out or the decode is to stop. */
template <typename Record, typename Bytes>
void ExpandSymbols(Record record, const DecoderTables& t, std::int32_t expandedSize, Bytes& bytes)
{
    BitInput<Bytes> in{bytes, 0, 0};
    std::uint8_t* ring = t.Ring;
    unsigned r = RingPreFill;
    std::int32_t remaining = expandedSize;  // the last match may take it below 0, by at most 59
    const auto proceeding = [&] { return remaining > 0 && bytes.Proceeding(); };
    if (proceeding())
        HoldByteAhead(in);  // the first symbol's bits; every symbol ends with a byte's worth held
    while (proceeding()) {
        unsigned symbol = DecodeSymbol(record, t, in);
        if (symbol < 256) {
            HoldByteAhead(in);
            PutByte(ring, r, static_cast<std::uint8_t>(symbol), bytes);
            --remaining;
        } else {
            HoldByteAhead(in);
            unsigned start = (r - DecodeOffset(in) - 1) & RingMask;
            unsigned length = symbol - 256 + MatchThreshold + 1;
            CopyMatch(ring, r, start, length, bytes);
            remaining -= static_cast<std::int32_t>(length);
        }
    }
}

/* One whole decode: the tables obtained, the tree and the ring set up, the symbols
   decoded, the tables released. */
template <typename Record, typename Bytes> void Expand(Record record, std::int32_t expandedSize, Bytes& bytes)
{
    LzhDecoder& d = *record;
    AllocateTables(d.Held);
    TablesHeld held{d.Held};
    const DecoderTables tables = d.Held;
    ResetTree(tables);
    WalkTopOfTree(d.Top, tables.Child);
    std::memset(tables.Ring, 0x20, RingPreFill);
    // The rest is zeroed so that a match reaching it before it is written gives the same bytes every time.
    std::memset(tables.Ring + RingPreFill, 0, RingBytes - RingPreFill);
    ExpandSymbols(record, tables, expandedSize, bytes);
}

}  // namespace

void LzhExpand(std::int32_t expandedSize, ReadBytesProc source, WriteBytesProc sink)
{
    ByteCallbacks callbacks{source, sink};
    Expand(SetupRecord(), expandedSize, callbacks);
}

void LzhExpandBlocks(LzhDecoder& decoder, std::int32_t expandedSize, LzhBlocks& blocks, const bool& proceed)
{
    MemoryBlocks memory(blocks, proceed);
    Expand(CallersRecord{&decoder}, expandedSize, memory);
}
