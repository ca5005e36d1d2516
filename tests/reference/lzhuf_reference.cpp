/*
 * Expands an LZHUF stream by turning bits into symbols with an adaptive code tree and symbols into
 * bytes with a 4096-byte ring. Symbols below 256 are literals; the others are match lengths, each
 * followed by a distance back into the ring. The tree changes after each symbol, so whoever writes
 * a stream must count the same symbols in the same order. Siblings lie side by side and
 * frequencies never fall from one node to the next, which both the update and the rebuild
 * preserve. A tree must be reset before symbols are counted in it.
 */
#include "tests/reference/lzhuf_reference.h"

#include "runtime/proceed.h"

#include <vector>

namespace {

constexpr unsigned RingSize = 4096;
constexpr unsigned Root = ReferenceNodeCount - 1;

/* Bit input: the next bit at bit 15 of Buffer, Count bits valid. */
struct BitInput {
    ReadBytesProc Source;
    std::uint16_t Buffer = 0;
    std::uint8_t Count = 0;
};

// Leaves 9 to 16 valid bits, enough for a bit or a whole byte. With Count 3 the new byte is
// shifted by 5 and lands right below the three valid bits.
void Refill(BitInput& in)
{
    while (in.Count <= 8) {
        std::uint8_t b = 0;
        std::uint16_t delivered = 0;
        in.Source(&b, 1, delivered);
        // Past the end of the source the stream goes on as zero bits, so decoding does not stop
        // here.
        if (delivered != 1)
            b = 0;
        in.Buffer = static_cast<std::uint16_t>(in.Buffer | (b << (8 - in.Count)));
        in.Count = static_cast<std::uint8_t>(in.Count + 8);
    }
}

unsigned TakeBit(BitInput& in)
{
    Refill(in);
    unsigned bit = (in.Buffer >> 15) & 1;
    in.Buffer = static_cast<std::uint16_t>(in.Buffer << 1);
    in.Count = static_cast<std::uint8_t>(in.Count - 1);
    return bit;
}

unsigned TakeByte(BitInput& in)
{
    Refill(in);
    unsigned byte = in.Buffer >> 8;
    in.Buffer = static_cast<std::uint16_t>(in.Buffer << 8);
    in.Count = static_cast<std::uint8_t>(in.Count - 8);
    return byte;
}

// Halves the leaf frequencies and builds the internal nodes anew from them.
void RebuildTree(ReferenceTree& t)
{
    unsigned j = 0;
    for (unsigned i = 0; i < ReferenceNodeCount; ++i) {
        if (static_cast<std::uint16_t>(t.Child[i]) >= ReferenceNodeCount) {
            // Rounding up keeps a frequency of 1 at 1, so no leaf falls to zero. Packing in place
            // works because j never passes i.
            t.Frequency[j] = static_cast<std::uint16_t>((t.Frequency[i] + 1u) / 2);
            t.Child[j] = t.Child[i];
            ++j;
        }
    }
    unsigned i = 0;
    for (unsigned n = ReferenceSymbolCount; n < ReferenceNodeCount; ++n) {
        unsigned f = t.Frequency[i] + t.Frequency[i + 1];
        unsigned k = n - 1;
        // Finds the place after the last node that is not heavier. The sum is larger than either
        // child's frequency, so the new node lands behind its children and pairs already joined
        // stay put.
        while (f < t.Frequency[k])
            --k;
        ++k;
        for (unsigned m = n; m > k; --m) {
            t.Frequency[m] = t.Frequency[m - 1];
            t.Child[m] = t.Child[m - 1];
        }
        t.Frequency[k] = static_cast<std::uint16_t>(f);
        t.Child[k] = static_cast<std::int16_t>(i);
        i += 2;
    }
    // Parents are set last because the insertions above moved nodes.
    for (unsigned n = 0; n < ReferenceNodeCount; ++n) {
        unsigned c = static_cast<std::uint16_t>(t.Child[n]);
        if (c >= ReferenceNodeCount) {
            t.Parent[c] = static_cast<std::int16_t>(n);
        } else {
            t.Parent[c] = static_cast<std::int16_t>(n);
            t.Parent[c + 1] = static_cast<std::int16_t>(n);
        }
    }
}

unsigned DecodeSymbol(ReferenceTree& t, BitInput& in)
{
    unsigned n = static_cast<std::uint16_t>(t.Child[Root]);
    while (n < ReferenceNodeCount)
        n = static_cast<std::uint16_t>(t.Child[n + TakeBit(in)]);
    unsigned symbol = n - ReferenceNodeCount;
    CountReferenceSymbol(t, symbol);
    return symbol;
}

std::uint8_t UpperBits(unsigned i)
{
    if (i < 32)
        return 0;
    if (i < 80)
        return static_cast<std::uint8_t>(1 + (i - 32) / 16);
    if (i < 144)
        return static_cast<std::uint8_t>(4 + (i - 80) / 8);
    if (i < 192)
        return static_cast<std::uint8_t>(12 + (i - 144) / 4);
    if (i < 240)
        return static_cast<std::uint8_t>(24 + (i - 192) / 2);
    return static_cast<std::uint8_t>(48 + (i - 240));
}

unsigned CodeLength(unsigned i)
{
    if (i < 32)
        return 3;
    if (i < 80)
        return 4;
    if (i < 144)
        return 5;
    if (i < 192)
        return 6;
    if (i < 240)
        return 7;
    return 8;
}

// The first byte holds a prefix code of len bits and 8 - len low bits; len - 2 more complete the
// six. Byte 100 gives upper 6 and len 5; if the bits 1, 0, 1 follow, i becomes 805, its low six
// bits are 37, and the distance is 6 * 64 + 37 = 421.
unsigned DecodeOffset(BitInput& in)
{
    unsigned i = TakeByte(in);
    unsigned upper = UpperBits(i);
    unsigned len = CodeLength(i);
    for (unsigned k = 0; k < len - 2; ++k)
        i = i * 2 + TakeBit(in);
    return upper * 64 + (i & 0x3F);
}

void Put(WriteBytesProc sink, std::vector<std::uint8_t>& ring, unsigned& r, std::uint8_t b)
{
    std::uint16_t taken = 0;
    sink(&b, 1, taken);
    ring[r] = b;
    r = (r + 1) & (RingSize - 1);
}

}  // namespace

void ResetReferenceTree(ReferenceTree& t)
{
    for (unsigned s = 0; s < ReferenceSymbolCount; ++s) {
        t.Frequency[s] = 1;
        t.Child[s] = static_cast<std::int16_t>(s + ReferenceNodeCount);
        t.Parent[s + ReferenceNodeCount] = static_cast<std::int16_t>(s);
    }
    unsigned i = 0;
    for (unsigned n = ReferenceSymbolCount; n < ReferenceNodeCount; ++n) {
        t.Frequency[n] = static_cast<std::uint16_t>(t.Frequency[i] + t.Frequency[i + 1]);
        t.Child[n] = static_cast<std::int16_t>(i);
        t.Parent[i] = t.Parent[i + 1] = static_cast<std::int16_t>(n);
        i += 2;
    }
    // No frequency exceeds this sentinel, so the search for an exchange partner stops at the root.
    t.Frequency[ReferenceNodeCount] = 0xFFFF;
    t.Parent[Root] = 0;
}

void CountReferenceSymbol(ReferenceTree& t, unsigned symbol)
{
    // Halving at 0x8000 keeps the 16-bit counters from overflowing and below the sentinel.
    if (t.Frequency[Root] == 0x8000)
        RebuildTree(t);
    unsigned n = static_cast<std::uint16_t>(t.Parent[ReferenceNodeCount + symbol]);
    do {
        unsigned k = ++t.Frequency[n];
        if (k > t.Frequency[n + 1]) {
            unsigned l = n + 1;
            // Moves on to the last node lighter than k: with 3, 3, 3, 5 and the first raised to 4,
            // the exchange is with the third, which restores the order.
            while (t.Frequency[l + 1] < k)
                ++l;
            t.Frequency[n] = t.Frequency[l];
            t.Frequency[l] = static_cast<std::uint16_t>(k);
            unsigned i = static_cast<std::uint16_t>(t.Child[n]);
            t.Parent[i] = static_cast<std::int16_t>(l);
            // A child that is an internal node is one of a pair, and both must learn the new
            // parent; a leaf has a single link.
            if (i < ReferenceNodeCount)
                t.Parent[i + 1] = static_cast<std::int16_t>(l);
            unsigned j = static_cast<std::uint16_t>(t.Child[l]);
            t.Child[l] = static_cast<std::int16_t>(i);
            t.Parent[j] = static_cast<std::int16_t>(n);
            if (j < ReferenceNodeCount)
                t.Parent[j + 1] = static_cast<std::int16_t>(n);
            t.Child[n] = static_cast<std::int16_t>(j);
            n = l;
        }
        // Goes on from the node's new place, so the ancestors counted are those it has now. The
        // root's parent is 0, which ends the loop.
        n = static_cast<std::uint16_t>(t.Parent[n]);
    } while (n != 0);
}

void ReferenceExpand(std::int32_t expandedSize, ReadBytesProc source, WriteBytesProc sink)
{
    ReferenceTree tree;
    ResetReferenceTree(tree);
    BitInput in;
    in.Source = source;
    std::vector<std::uint8_t> ring(RingSize + 60 - 1, 0);
    for (unsigned i = 0; i < RingSize - 60; ++i)
        ring[i] = 0x20;
    unsigned r = RingSize - 60;
    std::int64_t count = 0;
    // Size and Proceed are looked at between symbols only, so a match is written whole even if it
    // passes expandedSize.
    while (count < expandedSize && Proceed != 0) {
        unsigned s = DecodeSymbol(tree, in);
        if (s < 256) {
            Put(sink, ring, r, static_cast<std::uint8_t>(s));
            count += 1;
        } else {
            unsigned p = DecodeOffset(in);
            unsigned start = (r - p - 1) & (RingSize - 1);
            // Symbol 256 means 3 bytes and 313 means 60.
            unsigned length = s - 253;
            for (unsigned k = 0; k < length; ++k) {
                // Reads after the previous byte was stored, so a match may overlap its own output:
                // distance 0 repeats the last byte.
                Put(sink, ring, r, ring[(start + k) & (RingSize - 1)]);
                count += 1;
            }
        }
    }
}
