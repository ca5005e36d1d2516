#include "crc32.h"

#include <array>

namespace {

constexpr std::uint32_t Polynomial = 0xEDB88320u;

// Table k maps a byte to the CRC of that byte followed by k zero bytes, so sixteen
// bytes are folded in with sixteen independent look-ups.
using Crc32Tables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr Crc32Tables MakeTables()
{
    Crc32Tables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? crc >> 1 ^ Polynomial : crc >> 1;
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::size_t byte = 0; byte < 256; ++byte)
            tables[k][byte] = tables[k - 1][byte] >> 8 ^ tables[0][tables[k - 1][byte] & 0xFF];
    return tables;
}

constexpr Crc32Tables Tables = MakeTables();

std::uint32_t Load32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// A 32x32 matrix over GF(2), one column a word: the effect of zero bits on a CRC.
using Matrix = std::array<std::uint32_t, 32>;

std::uint32_t Times(const Matrix& matrix, std::uint32_t vector)
{
    std::uint32_t sum = 0;
    for (int column = 0; vector != 0; vector >>= 1, ++column)
        if (vector & 1)
            sum ^= matrix[column];
    return sum;
}

Matrix Squared(const Matrix& matrix)
{
    Matrix square{};
    for (int column = 0; column < 32; ++column)
        square[column] = Times(matrix, matrix[column]);
    return square;
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size)
{
    crc = ~crc;
    for (; size >= 16; bytes += 16, size -= 16) {
        // Byte b of the step is followed by 15 - b more bytes of it. The look-ups go
        // into one sum per four bytes, so that they do not wait on one another in a
        // single chain of exclusive ors.
        const std::uint32_t first = Load32(bytes) ^ crc;
        std::uint32_t sums[4] = {};
        for (unsigned b = 0; b < 4; ++b)
            sums[0] ^= Tables[15 - b][first >> 8 * b & 0xFF];
        for (unsigned b = 4; b < 16; ++b)
            sums[b / 4] ^= Tables[15 - b][bytes[b]];
        crc = sums[0] ^ sums[1] ^ sums[2] ^ sums[3];
    }
    for (; size > 0; ++bytes, --size)
        crc = crc >> 8 ^ Tables[0][(crc ^ *bytes) & 0xFF];
    return ~crc;
}

// Appending B to A shifts A's CRC by 8 x sizeB zero bits and adds B's: the shift is
// the one-bit operator raised to that power, by repeated squaring.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::int64_t sizeB)
{
    if (sizeB <= 0)
        return crcA;
    Matrix oneBit{};
    oneBit[0] = Polynomial;
    for (int column = 1; column < 32; ++column)
        oneBit[column] = 1u << (column - 1);
    Matrix power = Squared(Squared(Squared(oneBit)));  // one zero byte
    for (; sizeB != 0; sizeB >>= 1) {
        if (sizeB & 1)
            crcA = Times(power, crcA);
        power = Squared(power);
    }
    return crcA ^ crcB;
}
