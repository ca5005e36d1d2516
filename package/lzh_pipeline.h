#pragma once
// The thread pipeline of the encoder: the input read once and in order, and the chunks
// parsed on worker threads a few ahead of the coder, handed to it in order. One
// pipeline serves one compression, driven by one thread (the coder's).

#include "package/lzh_parse.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace LzhEncoding {

// The input, read once and in order through the source. Windows are loaded one after
// the other, each starting no earlier than the one before, and the bytes from the
// latest one's start on are kept for the next, which overlaps it.
class InputReader {
public:
    explicit InputReader(const InputSource& source) : source_(source) {}

    void Load(Window& window, std::size_t from, std::size_t to);

private:
    const InputSource& source_;
    std::vector<std::uint8_t> kept_;  // input positions [keptFrom_, keptFrom_ + kept_.size())
    std::size_t keptFrom_ = 0;
};

// A chunk's bytes and, once parsed, its steps.
struct ParsedChunk {
    std::size_t Chunk = std::numeric_limits<std::size_t>::max();  // whose steps it holds
    Window Input;
    std::vector<Match> Steps;
};

// The most worker threads, whatever the number of processors. Each chunk in hand (its
// bytes, and its steps: up to about 1.3 MB) and each worker's parser (about 0.4 MB)
// take memory, so that the encoder's peak has a bound of its own on a machine of any
// size: about 35 MB, and the bits of the coders' stretches (StretchCoders) a few MB
// more. More would take memory for little: on incompressible input the update of the
// code, on its one thread, sets the pace whatever their number.
constexpr unsigned MaxWorkers = 16;

// Parses the chunks on worker threads, at most a few chunks ahead of the coder, and
// hands them over in order. The worker that takes a chunk reads its bytes, so the
// input is read in order, and parses it in its slot. With one thread the caller reads
// and parses each chunk when it asks for it.
class ChunkPipeline {
public:
    ChunkPipeline(const InputSource& source, std::size_t size, const CompressOptions& options);

    ~ChunkPipeline();

    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // Chunk c, read and parsed.
    const ParsedChunk& Take(std::size_t c);

    // The chunks before c are done with: their slots may take later chunks. At most
    // Slots() - 1 chunks may be held beyond them.
    void GiveUp(std::size_t c);

    std::size_t Slots() const { return slots_.size(); }

    // How many worker threads parse the chunks; 0 when the caller does.
    std::size_t Workers() const { return workers_.size(); }

private:
    void Load(Window& window, std::size_t c);

    void Work();

    InputReader input_;
    std::size_t size_;
    ParseMode mode_;
    std::unique_ptr<ChunkParser> inline_;
    std::vector<ParsedChunk> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the next chunk a worker takes
    std::size_t released_ = 0;  // the chunks before it are coded
    bool stop_ = false;
    std::exception_ptr failure_;
};

// A stretch of the stream: the bits of some of a chunk's steps, coded from the code as
// it stood before them.
struct CodedStretch {
    std::vector<std::uint8_t> Bytes;  // the bits, most significant first, the last byte padded with zero bits
    std::uint64_t Bits = 0;
};

// Steps of a chunk: [First, Last) of its steps, from input position Pos on.
struct StepRange {
    const ParsedChunk* Chunk;
    std::size_t First;
    std::size_t Last;
    std::size_t Pos;
};

// The coders of stretches on threads of their own, for a caller that keeps the one
// code of the stream: it counts a stretch's symbols (the code's update, about four
// fifths of the time coding them takes on the mix: the walks for the codes, the bits
// and the sink are left to the others) and hands the stretch on with a copy of the
// code before it; a coder codes the stretch from that copy, which counts the same
// symbols again and so writes the bits the one code would. The caller takes the
// stretches' bits in order.
class StretchCoders {
public:
    // At most depth stretches handed on and not yet taken.
    StretchCoders(unsigned threads, std::size_t depth);

    ~StretchCoders();

    StretchCoders(const StretchCoders&) = delete;
    StretchCoders& operator=(const StretchCoders&) = delete;

    // Hands on the next stretch, with the code before it; fewer than depth may be in hand.
    void Code(const StepRange& steps, const AdaptiveCode& start);

    // How many stretches are handed on and not yet taken.
    std::size_t InHand() const { return handed_ - taken_; }

    // Whether the oldest stretch in hand is coded.
    bool NextReady();

    // The bits of the oldest stretch in hand, once coded; they are kept until the next
    // call of Code.
    const CodedStretch& Take();

private:
    struct Job {
        StepRange Steps{};
        AdaptiveCode Start;
        CodedStretch Out;
        bool Done = false;
    };

    static void CodeJob(Job& job);

    void Work();

    std::vector<Job> jobs_;  // stretch k in jobs_[k % depth]
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable handed_on_;  // the coders wait for a stretch
    std::condition_variable coded_;      // the caller waits for one to be coded
    std::size_t handed_ = 0;             // stretches handed on
    std::size_t taken_ = 0;              // stretches taken
    std::size_t next_ = 0;               // the next stretch a coder takes
    bool stop_ = false;
    std::exception_ptr failure_;
};

// The steps coded in order; returns the input position after them. Inline, so that
// the coding loop keeps its state as it did within its caller (out of line it took a
// twentieth longer on text).
inline std::size_t CodeSteps(Encoder& encoder, const StepRange& steps)
{
    const Window& input = steps.Chunk->Input;
    const Match* const last = steps.Chunk->Steps.data() + steps.Last;
    std::size_t pos = steps.Pos;
    for (const Match* step = steps.Chunk->Steps.data() + steps.First; step != last; ++step) {
        encoder.Code(*step, input.At(pos));
        pos += step->Length;
    }
    return pos;
}

}  // namespace LzhEncoding
