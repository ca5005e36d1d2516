#pragma once
// LZHUF encoder: every stream it makes expands with LzhExpand, given the input's
// length, to exactly the input.
//
// The input is cut into chunks of a fixed size; the matches and the parse of each
// chunk depend on the input alone, so worker threads find them for several chunks at
// once, and the one adaptive code runs over the chunks in order on the calling thread.
// The stream is therefore the same for every number of threads. The encoder's memory
// does not grow with the input: a few chunks' matches and parses at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class ParseMode {
    Greedy,   // the longest match at every position: fast, for quick builds
    Optimal,  // a cost-driven parse, smaller than the greedy one
};

struct CompressOptions {
    CompressOptions(ParseMode mode = ParseMode::Optimal, unsigned threads = 0) : Mode(mode), Threads(threads) {}

    ParseMode Mode;
    unsigned Threads;  // worker threads; 0 for one per core, 1 for none beside the caller
};

// Told now and then how many input bytes have been coded so far.
using CompressProgress = std::function<void(std::size_t coded)>;

// Given the stream piece by piece, in order.
using StreamSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

void LzhCompress(const std::uint8_t* data, std::size_t size, const CompressOptions& options,
                 const StreamSink& sink, const CompressProgress& progress = CompressProgress());

std::vector<std::uint8_t> LzhCompress(const std::uint8_t* data, std::size_t size,
                                      const CompressOptions& options = CompressOptions(),
                                      const CompressProgress& progress = CompressProgress());
