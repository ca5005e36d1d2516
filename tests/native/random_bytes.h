#pragma once
// Bytes of a fixed seed, the same on every run, for streams and inputs that must
// look like noise.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// count bytes, each below alphabet.
inline std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed, unsigned alphabet = 256)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random() % alphabet);
    return bytes;
}
