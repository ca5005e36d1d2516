/*
 * Writes the parsed chunks, taken in chunk order, through a single Encoder, whose Finish must come
 * after the last step to push out the remaining bits. The buffer and vector overloads only adapt
 * their ends and pass the work on to the source overload.
 */
#include "lzh_encoder.h"

#include "lzh_coder.h"
#include "lzh_pipeline.h"

#include <cstring>

using namespace LzhEncoding;

namespace {

constexpr std::size_t ProgressStep = 1 << 16;

}  // namespace

void LzhCompress(const InputSource& source, std::size_t size, const CompressOptions& options, const StreamSink& sink,
                 const CompressProgress& progress)
{
    ChunkPipeline chunks(source, size, options);
    Encoder encoder(sink);
    std::size_t pos = 0;
    std::size_t nextReport = ProgressStep;
    for (std::size_t c = 0; c < ChunkCount(size); ++c) {
        const ParsedChunk& chunk = chunks.Take(c);
        for (const Match& step : chunk.Steps) {
            encoder.Code(step, chunk.Input.At(pos));
            pos += step.Length;
            if (progress && pos >= nextReport) {
                progress(pos);
                // Counted from pos, not from the mark just passed, as a match can overshoot it: a
                // report at 65,540 puts the next at 131,076 or later.
                nextReport = pos + ProgressStep;
            }
        }
    }
    encoder.Finish();
    if (progress)
        progress(size);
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
