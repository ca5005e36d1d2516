#pragma once
// Writes LZHUF streams symbol by symbol with the adaptive code the decoder follows,
// and keeps the bytes a decoder must produce from them.

#include "tests/reference/lzhuf_reference.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

class LzhStreamWriter {
public:
    LzhStreamWriter()
    {
        ResetReferenceTree(tree_);
        ring_.assign(4096, 0);
        for (std::size_t i = 0; i < 4036; ++i)
            ring_[i] = 0x20;
    }

    void Literal(std::uint8_t byte)
    {
        WriteSymbol(byte);
        Emit(byte);
    }

    // A match of 3 to 60 bytes starting offset + 1 bytes back.
    void Match(unsigned length, unsigned offset)
    {
        WriteSymbol(253 + length);
        WriteOffset(offset);
        unsigned start = (position_ - offset - 1) & 4095;
        for (unsigned k = 0; k < length; ++k)
            Emit(ring_[(start + k) & 4095]);
    }

    std::size_t BitsWritten() const { return bits_; }
    // The stream, its last byte padded with zero bits.
    const std::vector<std::uint8_t>& Stream() const { return stream_; }
    const std::vector<std::uint8_t>& Expected() const { return expected_; }

private:
    void WriteBit(unsigned bit)
    {
        if (bits_ % 8 == 0)
            stream_.push_back(0);
        if (bit)
            stream_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }

    void WriteBits(unsigned value, unsigned count)
    {
        while (count > 0)
            WriteBit((value >> --count) & 1);
    }

    // The code of a symbol is its path from the root: 0 to a node's first child, 1 to the second.
    void WriteSymbol(unsigned symbol)
    {
        std::vector<unsigned> path;
        unsigned n = static_cast<std::uint16_t>(tree_.Parent[ReferenceNodeCount + symbol]);
        while (n != ReferenceNodeCount - 1) {
            unsigned parent = static_cast<std::uint16_t>(tree_.Parent[n]);
            path.push_back(n - static_cast<std::uint16_t>(tree_.Child[parent]));
            n = parent;
        }
        for (auto bit = path.rbegin(); bit != path.rend(); ++bit)
            WriteBit(*bit);
        CountReferenceSymbol(tree_, symbol);
    }

    // Upper six bits in a code of 3 to 8 bits (shorter for nearer matches), lower six plain.
    void WriteOffset(unsigned offset)
    {
        static constexpr struct {
            unsigned FirstUpper, Length, FirstCode;
        } Bands[] = {{0, 3, 0b000},     {1, 4, 0b0010},     {4, 5, 0b01010},
                     {12, 6, 0b100100}, {24, 7, 0b1100000}, {48, 8, 0b11110000}};
        unsigned upper = offset >> 6;
        for (auto band = std::size(Bands); band-- > 0;) {
            if (upper >= Bands[band].FirstUpper) {
                WriteBits(Bands[band].FirstCode + upper - Bands[band].FirstUpper, Bands[band].Length);
                break;
            }
        }
        WriteBits(offset & 0x3F, 6);
    }

    void Emit(std::uint8_t byte)
    {
        expected_.push_back(byte);
        ring_[position_] = byte;
        position_ = (position_ + 1) & 4095;
    }

    ReferenceTree tree_;
    std::vector<std::uint8_t> ring_;
    unsigned position_ = 4036;
    std::vector<std::uint8_t> stream_;
    std::size_t bits_ = 0;
    std::vector<std::uint8_t> expected_;
};
