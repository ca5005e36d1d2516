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
// size: about 35 MB. More would take memory for little: on incompressible input the
// coder, on its one thread, sets the pace whatever their number.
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

    // Chunk c, read and parsed; those before it are given up.
    const ParsedChunk& Take(std::size_t c);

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

}  // namespace LzhEncoding
