#include "lzh_pipeline.h"

#include "runtime/processors.h"

#include <algorithm>
#include <system_error>

namespace LzhEncoding {

void InputReader::Load(Window& window, std::size_t from, std::size_t to)
{
    // Input positions of the window's bytes past the pre-fill.
    const std::size_t first = std::max<std::size_t>(from, PreFill) - PreFill;
    const std::size_t last = to - PreFill;
    const std::size_t end = keptFrom_ + kept_.size();
    if (last > end) {
        kept_.resize(kept_.size() + (last - end));
        source_(kept_.data() + (end - keptFrom_), last - end);
    }
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(first - keptFrom_));
    keptFrom_ = first;
    window.Load(kept_.data(), from, to);
}

ChunkPipeline::ChunkPipeline(const InputSource& source, std::size_t size, const CompressOptions& options)
    : input_(source), size_(size), mode_(options.Mode)
{
    unsigned threads = options.Threads != 0 ? options.Threads : UsableProcessors();
    threads = static_cast<unsigned>(std::min<std::size_t>(std::min(threads, MaxWorkers), ChunkCount(size)));
    if (threads <= 1) {
        inline_ = std::make_unique<ChunkParser>(mode_);
        slots_.resize(1);
        return;
    }
    // Room for a chunk or two beyond those being parsed, so that a worker seldom
    // waits for the coder to catch up with the slowest chunk.
    slots_.resize(threads + 2);
    for (unsigned k = 0; k < threads; ++k) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // fewer workers make the same stream
        }
    }
    if (workers_.empty())
        inline_ = std::make_unique<ChunkParser>(mode_);
}

ChunkPipeline::~ChunkPipeline()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

const ParsedChunk& ChunkPipeline::Take(std::size_t c)
{
    ParsedChunk& slot = slots_[c % slots_.size()];
    if (inline_) {
        Load(slot.Input, c);
        inline_->Parse(slot.Input, c * ChunkSize, std::min(size_, (c + 1) * ChunkSize), slot.Steps);
        return slot;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || slot.Chunk == c; });
    if (failure_)
        std::rethrow_exception(failure_);
    return slot;
}

void ChunkPipeline::GiveUp(std::size_t c)
{
    if (inline_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (c == released_)
            return;  // the workers wake for a slot that is free
        released_ = c;
    }
    changed_.notify_all();
}

void ChunkPipeline::Load(Window& window, std::size_t c)
{
    const RingSpan span = SpanOf(c, size_, mode_);
    input_.Load(window, span.From, span.To);
}

void ChunkPipeline::Work()
{
    try {
        // On the heap: its hash table is too big for every thread's stack.
        const auto parser = std::make_unique<ChunkParser>(mode_);
        for (;;) {
            std::size_t c;
            ParsedChunk* slot;
            {
                // Chunks are taken and read in order. Its slot is free: the coder
                // is done with the chunk that held it before.
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return stop_ || failure_ || next_ >= ChunkCount(size_) || next_ < released_ + slots_.size();
                });
                if (stop_ || failure_ || next_ >= ChunkCount(size_))
                    return;
                c = next_++;
                slot = &slots_[c % slots_.size()];
                // A failure of the source is recorded before the lock is let go,
                // so that no other worker asks the source for more once it has failed.
                try {
                    Load(slot->Input, c);
                } catch (...) {
                    failure_ = std::current_exception();
                    throw;
                }
            }
            // The coder reads the slot again only once it holds chunk c.
            parser->Parse(slot->Input, c * ChunkSize, std::min(size_, (c + 1) * ChunkSize), slot->Steps);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot->Chunk = c;
            }
            changed_.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();  // the first failure is the one reported
        }
        changed_.notify_all();
    }
}

StretchCoders::StretchCoders(unsigned threads, std::size_t depth) : jobs_(depth)
{
    for (unsigned k = 0; k < threads; ++k) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            if (threads_.empty())
                throw;
            break;  // fewer coders write the same bits
        }
    }
}

StretchCoders::~StretchCoders()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    handed_on_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void StretchCoders::Code(const StepRange& steps, const AdaptiveCode& start)
{
    Job& job = jobs_[handed_ % jobs_.size()];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.Steps = steps;
        job.Start = start;
        job.Done = false;
        ++handed_;
    }
    handed_on_.notify_one();
}

bool StretchCoders::NextReady()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_ || jobs_[taken_ % jobs_.size()].Done;
}

const CodedStretch& StretchCoders::Take()
{
    Job& job = jobs_[taken_ % jobs_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    coded_.wait(lock, [&] { return failure_ || job.Done; });
    if (failure_)
        std::rethrow_exception(failure_);
    ++taken_;
    return job.Out;
}

void StretchCoders::CodeJob(Job& job)
{
    job.Out.Bytes.clear();
    const StreamSink keep = [&job](const std::uint8_t* bytes, std::size_t count) {
        job.Out.Bytes.insert(job.Out.Bytes.end(), bytes, bytes + count);
    };
    Encoder encoder(keep, job.Start);
    CodeSteps(encoder, job.Steps);
    job.Out.Bits = encoder.Bits();
    encoder.Finish();
}

void StretchCoders::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        handed_on_.wait(lock, [this] { return stop_ || next_ < handed_; });
        if (stop_)
            return;
        Job& job = jobs_[next_++ % jobs_.size()];
        lock.unlock();
        std::exception_ptr failure;
        try {
            CodeJob(job);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        job.Done = true;
        if (failure && !failure_)
            failure_ = failure;
        coded_.notify_one();  // only the caller waits for it
    }
}

}  // namespace LzhEncoding
