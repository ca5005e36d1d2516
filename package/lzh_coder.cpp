/*
 * Builds the fixed prefixes for match positions, moves coded bits to the sink, and sets up,
 * searches and rebuilds the adaptive tree. The tree lives in parallel arrays indexed by place,
 * with frequencies kept in ascending order. Count in the header relies on that order, calling the
 * search to find a swap partner and the rebuild when the root's frequency reaches its limit.
 */
#include "lzh_coder.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace LzhEncoding {

PositionCode::PositionCode()
{
    // Groups of the decoder's tables: (prefix length, number of upper values).
    const int groups[][2] = {{3, 1}, {4, 3}, {5, 8}, {6, 12}, {7, 24}, {8, 16}};
    int upper = 0;
    int firstByte = 0;
    for (const auto& group : groups) {
        const int length = group[0];
        const int span = 256 >> length;
        for (int k = 0; k < group[1]; ++k, ++upper, firstByte += span) {
            // Upper value 1 starts at byte 32 with length 4, so its prefix is 32 >> 4 = 2, sent as
            // 0010.
            Prefix[upper] = static_cast<std::uint8_t>(firstByte >> (8 - length));
            PrefixLength[upper] = static_cast<std::uint8_t>(length);
        }
    }
}

void BitWriter::Append(const std::uint8_t* bytes, std::uint64_t count)
{
    for (; count >= 32; bytes += 4, count -= 32)
        Put(std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3],
            32);
    for (; count >= 8; ++bytes, count -= 8)
        Put(*bytes, 8);
    // One to seven bits remain, taken from the top of the last byte.
    if (count > 0)
        Put(std::uint32_t(*bytes) >> (8 - count), static_cast<int>(count));
}

void BitWriter::Flush()
{
    if (filled_ > 0)
        sink_(out_.data(), filled_);
    flushed_ += filled_;
    filled_ = 0;
}

const PositionCode Positions;

AdaptiveCode::AdaptiveCode()
{
    for (int s = 0; s < SymbolCount; ++s) {
        frequency_[s] = 1;
        child_[s] = static_cast<std::int16_t>(s + LeafBase);
        parent_[s + LeafBase] = static_cast<std::int16_t>(s);
    }
    for (int i = 0, n = SymbolCount; n < NodeCount; i += 2, ++n) {
        frequency_[n] = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
        child_[n] = static_cast<std::int16_t>(i);
        parent_[i] = parent_[i + 1] = static_cast<std::int16_t>(n);
    }
    // No count reaches this sentinel, so searches stop here; the root's parent 0 ends Count's
    // climb.
    frequency_[NodeCount] = 0xFFFF;
    parent_[RootNode] = 0;
}

#if defined(__i386__) || defined(__x86_64__)
// A frequency x is below k when x minus k - 1, saturated at 0, is 0: an unsigned
// comparison, which SSE2 lacks.
__attribute__((target("sse2"))) int AdaptiveCode::LastBelowFrom(int m, std::uint16_t k) const
{
    const __m128i highest = _mm_set1_epi16(static_cast<short>(k - 1));
    for (; m + 8 <= NodeCount + 1; m += 8) {
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frequency_ + m));
        const __m128i below = _mm_cmpeq_epi16(_mm_subs_epu16(lanes, highest), _mm_setzero_si128());
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(below));
        // Each lane gives two mask bits: with three lanes below k, ctz is 6 and the result m + 2.
        if (mask != 0xFFFF)
            return m + static_cast<int>(__builtin_ctz(~mask)) / 2 - 1;
    }
    while (frequency_[m] < k)
        ++m;
    return m - 1;
}
#else
int AdaptiveCode::LastBelowFrom(int m, std::uint16_t k) const
{
    while (frequency_[m] < k)
        ++m;
    return m - 1;
}
#endif

void AdaptiveCode::Rebuild()
{
    int j = 0;
    for (int i = 0; i < NodeCount; ++i)
        if (child_[i] >= LeafBase) {
            // Rounding up keeps every leaf at 1 or more, and halving preserves the ascending
            // order.
            frequency_[j] = static_cast<std::uint16_t>((frequency_[i] + 1) / 2);
            child_[j] = child_[i];
            ++j;
        }
    for (int i = 0, n = SymbolCount; n < NodeCount; i += 2, ++n) {
        const std::uint16_t f = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
        int k = n - 1;
        // Stops at place i + 1 at the latest, since f exceeds either child's frequency, so the
        // pair just joined never moves.
        while (f < frequency_[k])
            --k;
        ++k;
        std::memmove(&frequency_[k + 1], &frequency_[k], (n - k) * sizeof frequency_[0]);
        std::memmove(&child_[k + 1], &child_[k], (n - k) * sizeof child_[0]);
        frequency_[k] = f;
        child_[k] = static_cast<std::int16_t>(i);
    }
    // Parent links wait until here because each insertion above shifts places.
    for (int n = 0; n < NodeCount; ++n) {
        const int c = child_[n];
        parent_[c] = static_cast<std::int16_t>(n);
        if (c < LeafBase)
            parent_[c + 1] = static_cast<std::int16_t>(n);
    }
}

}  // namespace LzhEncoding
