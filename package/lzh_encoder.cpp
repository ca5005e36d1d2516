#include "lzh_encoder.h"

#include "lzh_coder.h"
#include "lzh_pipeline.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

using namespace LzhEncoding;

namespace {

// With this many processors or more, and an input of this many chunks or more, the
// stream is coded on StretchCoders' threads beside the one that keeps the code. On
// fewer processors, the coders' second update of the code for every symbol takes more
// than it saves; on a shorter input, the wait for the first stretch's bits, which the
// check's decode then follows, does (a tenth of a run on a 2 MB text, 8 chunks).
constexpr unsigned CodersFrom = 6;
constexpr std::size_t CodedBesideFrom = 16;
// Three coders keep up with the thread that keeps the code, which does most of a
// coder's work (StretchCoders) and the joining of the bits.
constexpr unsigned CoderThreads = 3;

void Report(const CompressProgress& progress, std::size_t coded)
{
    if (progress)
        progress(coded);
}

// The chunks coded in order on the calling thread.
void CodeInOrder(ChunkPipeline& chunks, std::size_t size, const StreamSink& sink, const CompressProgress& progress)
{
    Encoder encoder(sink);
    std::size_t pos = 0;
    for (std::size_t c = 0; c < ChunkCount(size); ++c) {
        chunks.GiveUp(c);
        const ParsedChunk& chunk = chunks.Take(c);
        pos = CodeSteps(encoder, {&chunk, 0, chunk.Steps.size(), pos});
        Report(progress, pos);
    }
    encoder.Finish();
}

// The symbols of the steps counted into the code; returns the input position after them.
std::size_t CountSteps(AdaptiveCode& code, const StepRange& steps)
{
    std::size_t pos = steps.Pos;
    for (std::size_t k = steps.First; k < steps.Last; ++k) {
        const Match& step = steps.Chunk->Steps[k];
        code.Count(SymbolOf(step, steps.Chunk->Input.At(pos)));
        pos += step.Length;
    }
    return pos;
}

// A stretch holds at most this many steps: half a chunk of literals. Shorter ones
// would bring the first bits to the sink sooner, but measured slower on every input
// class (a quarter of a chunk's literals took a fifth longer on random bytes, a
// sixteenth a third longer).
constexpr std::size_t StretchSteps = std::size_t(1) << 17;
// Stretches in hand at most: enough for the coders to keep busy while one of them is
// behind, and few (a stretch's bits take at most 512 KB, and it holds its chunk).
constexpr std::size_t StretchesInHand = 8;

struct StretchEnd {
    std::size_t Chunk;
    std::size_t Pos;  // the input position after it
};

// The stream's stretches coded on coders' threads and joined in order on the calling
// thread, which keeps the code. A stretch's bits are joined as soon as they are coded,
// so that the stream reaches the sink nearly as early as when coded in order.
void CodeBeside(ChunkPipeline& chunks, std::size_t size, const StreamSink& sink, const CompressProgress& progress)
{
    // The stretches in hand hold their chunks' slots, and one more slot is the next chunk's.
    const std::size_t depth = std::min<std::size_t>(StretchesInHand, chunks.Slots() - 2);
    StretchCoders coders(CoderThreads, depth);
    BitWriter out(sink);
    AdaptiveCode code;
    std::deque<StretchEnd> inHand;
    // The oldest stretch's bits joined to the stream: the chunks before its own are done with.
    const auto joinOldest = [&] {
        const CodedStretch& coded = coders.Take();
        out.Append(coded.Bytes.data(), coded.Bits);
        chunks.GiveUp(inHand.front().Chunk);
        Report(progress, inHand.front().Pos);
        inHand.pop_front();
    };
    // Every stretch coded by now joined, and the oldest waited for while the coders have no room.
    const auto joinCoded = [&] {
        while (coders.InHand() > 0 && (coders.InHand() == depth || coders.NextReady()))
            joinOldest();
    };
    std::size_t pos = 0;
    for (std::size_t c = 0; c < ChunkCount(size); ++c) {
        joinCoded();
        const ParsedChunk& chunk = chunks.Take(c);
        for (std::size_t k = 0; k < chunk.Steps.size();) {
            const StepRange steps{&chunk, k, std::min(chunk.Steps.size(), k + StretchSteps), pos};
            joinCoded();
            coders.Code(steps, code);
            pos = CountSteps(code, steps);
            inHand.push_back({c, pos});
            k = steps.Last;
        }
    }
    while (coders.InHand() > 0)
        joinOldest();
    out.Finish();
}

}  // namespace

void LzhCompress(const InputSource& source, std::size_t size, const CompressOptions& options, const StreamSink& sink,
                 const CompressProgress& progress)
{
    ChunkPipeline chunks(source, size, options);
    if (chunks.Workers() + 1 >= CodersFrom && ChunkCount(size) >= CodedBesideFrom)
        CodeBeside(chunks, size, sink, progress);
    else
        CodeInOrder(chunks, size, sink, progress);
    Report(progress, size);
}

void LzhCompress(const std::uint8_t* data, std::size_t size, const CompressOptions& options, const StreamSink& sink,
                 const CompressProgress& progress)
{
    std::size_t read = 0;
    // The offset is captured by reference, so every copy of the function object advances the same
    // one.
    const InputSource source = [data, &read](std::uint8_t* bytes, std::size_t count) {
        std::memcpy(bytes, data + read, count);
        read += count;
    };
    LzhCompress(source, size, options, sink, progress);
}

std::vector<std::uint8_t> LzhCompress(const std::uint8_t* data, std::size_t size, const CompressOptions& options,
                                      const CompressProgress& progress)
{
    std::vector<std::uint8_t> stream;
    LzhCompress(
        data, size, options,
        [&stream](const std::uint8_t* bytes, std::size_t count) { stream.insert(stream.end(), bytes, bytes + count); },
        progress);
    return stream;
}
