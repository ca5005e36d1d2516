#pragma once
// Text of a few words of the product's own, of a fixed seed, the same on every run:
// input with near and far repetitions for the encoder and the decoders.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Whole words drawn from the vocabulary until there are size bytes or more.
inline std::vector<std::uint8_t> VocabularyText(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    const char* const vocabulary[] = {"Quillmark ", "setup ", "installs ", "the ", "program ", "\r\n"};
    std::vector<std::uint8_t> text;
    while (text.size() < size)
        for (const char* c = vocabulary[random() % 6]; *c != 0; ++c)
            text.push_back(static_cast<std::uint8_t>(*c));
    return text;
}
