#pragma once
// LZHUF encoder: every stream it makes expands with LzhExpand, given the input's
// length, to exactly the input.
//
// The input is cut into chunks of a fixed size; the matches and the parse of each
// chunk depend on the input alone, so worker threads find them for several chunks at
// once, and the one adaptive code runs over the chunks in order on the calling thread.
// With enough processors, that thread only updates the code, and coders on threads of
// their own write the bits of stretches of the parse from copies of the code at their
// starts. The stream is therefore the same for every number of threads. The encoder's memory
// does not grow with the input: it reads the input once, in order, a chunk's reach at
// a time, and holds a few chunks' bytes, matches and parses at a time.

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
    // Worker threads, at most MaxWorkers (lzh_pipeline.h); 0 for one per usable
    // processor, 1 for none beside the caller.
    unsigned Threads;
};

// Told now and then how many input bytes have been coded so far.
using CompressProgress = std::function<void(std::size_t coded)>;

// Given the stream piece by piece, in order.
using StreamSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// Fills bytes with the next count bytes of the input, in order; raises an exception
// when it cannot. The encoder asks for each byte once, and for size bytes in all, and
// asks for nothing more once the source has raised an exception.
using InputSource = std::function<void(std::uint8_t* bytes, std::size_t count)>;

// The stream of the size bytes the source gives. The source may be called on a worker
// thread, never on two at once.
void LzhCompress(const InputSource& source, std::size_t size, const CompressOptions& options, const StreamSink& sink,
                 const CompressProgress& progress = CompressProgress());

void LzhCompress(const std::uint8_t* data, std::size_t size, const CompressOptions& options, const StreamSink& sink,
                 const CompressProgress& progress = CompressProgress());

std::vector<std::uint8_t> LzhCompress(const std::uint8_t* data, std::size_t size,
                                      const CompressOptions& options = CompressOptions(),
                                      const CompressProgress& progress = CompressProgress());
