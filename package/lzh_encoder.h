#pragma once
// LZHUF encoder: every stream it makes expands with LzhExpand, given the input's
// length, to exactly the input.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class ParseMode {
    Greedy,   // the longest match at every position
    Optimal,  // a cost-driven parse, smaller than the greedy one
};

std::vector<std::uint8_t> LzhCompress(const std::uint8_t* data, std::size_t size,
                                      ParseMode mode = ParseMode::Optimal);

// Told now and then how many input bytes have been coded so far.
using CompressProgress = std::function<void(std::size_t coded)>;

std::vector<std::uint8_t> LzhCompress(const std::uint8_t* data, std::size_t size, ParseMode mode,
                                      const CompressProgress& progress);
