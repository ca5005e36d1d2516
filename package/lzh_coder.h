#pragma once
// The code of an LZHUF stream as the encoder writes it: the format's constants, the
// bits in stream order, the fixed code of match positions, the adaptive code of
// literals and match lengths (updated exactly as the decoder updates its own), and
// the coder that writes a parse's steps with them. One coder writes one stream; each
// object belongs to one thread at a time.

#include "package/lzh_encoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace LzhEncoding {

constexpr int RingSize = 4096;
constexpr int LookAhead = 60;                  // longest match
constexpr int MinMatch = 3;                    // shortest match
constexpr int PreFill = RingSize - LookAhead;  // spaces in the ring before the first byte
constexpr int SymbolCount = 314;               // 256 literals, then lengths 3..60
constexpr int NodeCount = 2 * SymbolCount - 1;
constexpr int RootNode = NodeCount - 1;
constexpr int LeafBase = NodeCount;  // a child value of 627 + s is the leaf of s
constexpr std::uint16_t MaxFrequency = 0x8000;
constexpr int LengthSymbolBase = 256 - MinMatch;
constexpr int PositionLowBits = 6;
constexpr int PositionGroups = RingSize >> PositionLowBits;

// Bits go out most significant first; the last byte is padded with zero bits,
// which is also what the decoder reads past the end of the stream. Whole pieces of
// the stream go to the sink as they fill.
class BitWriter {
public:
    explicit BitWriter(const StreamSink& sink) : sink_(sink) {}

    // count is at most 32
    void Put(std::uint32_t bits, int count)
    {
        pending_ = (pending_ << count) | bits;
        pendingCount_ += count;
        if (pendingCount_ >= 32)
            PutWord();
    }

    // The bits put so far.
    std::uint64_t Bits() const { return (flushed_ + filled_) * 8 + static_cast<std::uint64_t>(pendingCount_); }

    // The first count bits of bytes, most significant first: the bits of another writer.
    void Append(const std::uint8_t* bytes, std::uint64_t count);

    void Finish()
    {
        for (; pendingCount_ >= 8; pendingCount_ -= 8)
            out_[filled_++] = static_cast<std::uint8_t>(pending_ >> (pendingCount_ - 8));
        if (pendingCount_ > 0)
            out_[filled_++] = static_cast<std::uint8_t>(pending_ << (8 - pendingCount_));
        pendingCount_ = 0;
        Flush();
    }

private:
    static constexpr std::size_t PieceSize = 1 << 16;

    // The 32 oldest pending bits out, in four bytes.
    void PutWord()
    {
        pendingCount_ -= 32;
        const std::uint32_t word = static_cast<std::uint32_t>(pending_ >> pendingCount_);
        std::uint8_t* const to = out_.data() + filled_;
        to[0] = static_cast<std::uint8_t>(word >> 24);
        to[1] = static_cast<std::uint8_t>(word >> 16);
        to[2] = static_cast<std::uint8_t>(word >> 8);
        to[3] = static_cast<std::uint8_t>(word);
        filled_ += 4;
        if (filled_ >= PieceSize)
            Flush();
    }

    // Out of line: it runs once a piece, and the coding loop stays small.
    void Flush();

    const StreamSink& sink_;
    // A piece and the few bytes past it that its last word and Finish add.
    std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(PieceSize + 8);
    std::size_t filled_ = 0;
    std::uint64_t flushed_ = 0;  // bytes given to the sink
    std::uint64_t pending_ = 0;  // its lowest pendingCount_ bits, fewer than 32 between calls
    int pendingCount_ = 0;
};

// The fixed code of a match position p (0-4095): a prefix for the upper six bits,
// then the lower six bits plain. The prefixes are the inverse of the decoder's
// table pair: upper value u is decoded from the 256/2^len byte values that start
// with its prefix.
struct PositionCode {
    std::array<std::uint8_t, PositionGroups> Prefix{};
    std::array<std::uint8_t, PositionGroups> PrefixLength{};

    PositionCode();

    int Bits(int position) const { return PrefixLength[position >> PositionLowBits] + PositionLowBits; }

    void Put(int position, BitWriter& out) const
    {
        const int upper = position >> PositionLowBits;
        out.Put(std::uint32_t(Prefix[upper]) << PositionLowBits | (position & 0x3F),
                PrefixLength[upper] + PositionLowBits);
    }
};

extern const PositionCode Positions;

// The adaptive code of literals and match lengths. It is updated exactly as the
// decoder updates its own, so both sides hold the same tree before every symbol.
class AdaptiveCode {
public:
    AdaptiveCode();

    // The code of a symbol, read from its leaf up to the root; the bit nearest
    // the root is sent first. A tree of frequencies below 2^16 is at most about
    // 23 levels deep, so the code fits 32 bits. Every pair of children sits at an
    // even place and the next one (the tree is built so, and an update swaps what
    // two places hold, never the places), so a node's bit is its place's lowest.
    void Put(int symbol, BitWriter& out) const
    {
        std::uint32_t code = 0;
        int length = 0;
        for (int n = parent_[LeafBase + symbol]; n != RootNode; n = parent_[n], ++length)
            code |= std::uint32_t(n & 1) << length;
        out.Put(code, length);
    }

    int Length(int symbol) const
    {
        int length = 0;
        for (int n = parent_[LeafBase + symbol]; n != RootNode; n = parent_[n])
            ++length;
        return length;
    }

    // One symbol coded: the decoder's CountSymbol.
    void Count(int symbol)
    {
        if (frequency_[RootNode] == MaxFrequency)
            Rebuild();
        int n = parent_[LeafBase + symbol];
        do {
            const std::uint16_t k = ++frequency_[n];
            if (k > frequency_[n + 1]) {
                const int l = LastBelow(n + 1, k);
                frequency_[n] = frequency_[l];
                frequency_[l] = k;
                const int i = child_[n];
                parent_[i] = static_cast<std::int16_t>(l);
                if (i < LeafBase)
                    parent_[i + 1] = static_cast<std::int16_t>(l);
                const int j = child_[l];
                child_[l] = static_cast<std::int16_t>(i);
                parent_[j] = static_cast<std::int16_t>(n);
                if (j < LeafBase)
                    parent_[j + 1] = static_cast<std::int16_t>(n);
                child_[n] = static_cast<std::int16_t>(j);
                n = l;
            }
            n = parent_[n];
        } while (n != 0);
    }

private:
    // The last place from first on whose frequency is below k, given that first's
    // is; the sentinel ends the search. Most such runs of places are short, and their
    // first places are looked at one by one; the rest of a long one (on random bytes,
    // where many leaves have the same count) out of line, on x86 eight at a time.
    int LastBelow(int first, std::uint16_t k) const
    {
        int m = first + 1;
        for (const int last = first + 1 + ShortRun; m < last; ++m)
            if (frequency_[m] >= k)
                return m - 1;
        return LastBelowFrom(m, k);
    }

    static constexpr int ShortRun = 4;

    // The same from place m on, which may be the sentinel.
    int LastBelowFrom(int m, std::uint16_t k) const;

    // The decoder's RebuildTree: halve the leaves, then rebuild the inner nodes
    // and the parent links.
    void Rebuild();

    std::uint16_t frequency_[NodeCount + 1];  // the last entry is a sentinel
    std::int16_t parent_[NodeCount + SymbolCount];
    std::int16_t child_[NodeCount];
};

// One step of a parse: a literal (length 1) or a copy of length 3-60 from distance
// 1-4096 back.
struct Match {
    std::uint16_t Length;
    std::uint16_t Distance;
};

constexpr Match LiteralStep{1, 0};

// A step's symbol; literal is the input byte where it starts.
inline int SymbolOf(const Match& step, std::uint8_t literal)
{
    return step.Length == 1 ? literal : LengthSymbolBase + step.Length;
}

// Writes the steps of a parse into the stream, each with the code as it stands, and
// counts each symbol as the decoder will.
class Encoder {
public:
    explicit Encoder(const StreamSink& sink) : out_(sink) {}

    // A writer of part of a stream, whose code starts as start.
    Encoder(const StreamSink& sink, const AdaptiveCode& start) : code_(start), out_(sink) {}

    // literal: the input byte where the step starts. Always inlined into the loop
    // over the steps, which left to itself the compiler does not: a call per step
    // and the state it keeps in memory cost about a tenth of the coding.
    [[gnu::always_inline]] void Code(const Match& step, std::uint8_t literal)
    {
        const int symbol = SymbolOf(step, literal);
        code_.Put(symbol, out_);
        code_.Count(symbol);
        if (step.Length > 1)
            Positions.Put(step.Distance - 1, out_);
    }

    std::uint64_t Bits() const { return out_.Bits(); }

    void Finish() { out_.Finish(); }

private:
    AdaptiveCode code_;
    BitWriter out_;
};

}  // namespace LzhEncoding
