#include "block_expansion.h"

#include "package/lzhuf/lzhuf.h"
#include "package/package_format.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t HandedBlocks = 3;  // with the handler, waiting for it and being filled

// The full output blocks go to a thread of their own, which gives them to the handler in
// order while the decoding thread fills the next one. The decoding thread fills the
// blocks in turn; it waits only when all of them are with the handler. Once the handler
// has asked to stop or raised, it is given no more blocks, and its exception is raised
// again on the decoding thread.
class HandlerThread {
public:
    explicit HandlerThread(const ExpandedBlockHandler& handler)
        : handler_(handler), blocks_(HandedBlocks, std::vector<std::uint8_t>(ExpandedBlockSize)),
          thread_([this] { HandBlocks(); })
    {
    }
    HandlerThread(const HandlerThread&) = delete;
    HandlerThread& operator=(const HandlerThread&) = delete;

    // Lets the handler finish the block in hand and drops the others.
    ~HandlerThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The block to fill next.
    std::uint8_t* Filling() { return blocks_[passed_ % HandedBlocks].data(); }

    // Hands over the first size bytes of the block being filled, at the given expanded
    // position, and waits until the next block is free. False once the handler has asked
    // to stop; raises what the handler raised.
    bool Pass(std::size_t size, std::int64_t position)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        RaiseFailure();
        if (stopped_)
            return false;
        sizes_[passed_ % HandedBlocks] = size;
        positions_[passed_ % HandedBlocks] = position;
        ++passed_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return passed_ - handled_ < HandedBlocks; });
        RaiseFailure();
        return !stopped_;
    }

    // Waits until the handler has had every block passed; raises what it raised. True
    // when it asked to stop.
    bool Finish()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return handled_ == passed_; });
        RaiseFailure();
        return stopped_;
    }

private:
    void RaiseFailure()
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }

    // The handler's thread: each block passed, in order, until the decode is over.
    void HandBlocks()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return closing_ || handled_ < passed_; });
            if (closing_)
                return;
            const std::size_t slot = handled_ % HandedBlocks;
            if (!stopped_ && !failure_) {
                lock.unlock();
                bool more = false;
                std::exception_ptr failure;
                try {
                    more = handler_(blocks_[slot].data(), sizes_[slot], positions_[slot]);
                } catch (...) {
                    failure = std::current_exception();
                }
                lock.lock();
                stopped_ = !more;
                failure_ = failure;
            }
            ++handled_;
            changed_.notify_all();
        }
    }

    const ExpandedBlockHandler& handler_;
    std::vector<std::vector<std::uint8_t>> blocks_;
    std::size_t sizes_[HandedBlocks] = {};
    std::int64_t positions_[HandedBlocks] = {};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t passed_ = 0;   // blocks handed over by the decoding thread
    std::size_t handled_ = 0;  // blocks the handler is done with, or that it was not given
    bool stopped_ = false;     // the handler asked to stop
    std::exception_ptr failure_;
    bool closing_ = false;
    std::thread thread_;  // last: starts once the rest is set up
};

// The decoder's blocks: the compressed bytes read a block at a time, and the expanded
// bytes gathered and handed to the handler a block at a time.
class ReadAndHandBlocks final : public LzhBlocks {
public:
    ReadAndHandBlocks(std::int32_t expandedSize, const CompressedBlockReader& read, const ExpandedBlockHandler& handle)
        : read_(read), expandedSize_(expandedSize), input_(ExpandedBlockSize), handlerThread_(handle)
    {
        InNext = InEnd = input_.data();
        StartBlock();
    }

    bool Proceeding = true;  // the decode's stop flag

    bool Refill() override
    {
        delivered_ += InEnd - input_.data();
        InNext = input_.data();
        InEnd = input_.data() + (atEnd_ ? 0 : read_(input_.data(), input_.size()));
        atEnd_ = InEnd == input_.data();
        return atEnd_ ? RunOut() : true;
    }

    // Hands the gathered bytes that lie within the expanded size to the handler: the
    // one place where the expanded stream passes by, in order.
    void Flush() override
    {
        const std::int64_t fill = OutNext - block_;
        const std::int64_t inside = std::min(std::max<std::int64_t>(0, expandedSize_ - position_), fill);
        overrun_ += fill - inside;
        if (inside > 0 && !handlerThread_.Pass(static_cast<std::size_t>(inside), position_))
            Proceeding = false;
        position_ += fill;
        StartBlock();
    }

    // Flushes the last bytes, waits until the handler has had them, and tells what the
    // decode did.
    BlockExpansion Finish()
    {
        BlockExpansion expansion;
        expansion.ExpandedBytes = std::min<std::int64_t>(Produced(), std::max(0, expandedSize_));
        Flush();
        expansion.Stopped = handlerThread_.Finish();
        expansion.Requested = delivered_ + (InNext - input_.data()) + unanswered_;
        expansion.RanOut = unanswered_ > RequestsAtEndOfSoundStream;
        expansion.RanOutAt = expansion.RanOut ? std::min(ranOutAt_, expansion.ExpandedBytes) : 0;
        expansion.Overrun = overrun_;
        return expansion;
    }

private:
    // Bytes handed over so far, the gathered ones included.
    std::int64_t Produced() const { return position_ + (OutNext - block_); }

    void StartBlock()
    {
        block_ = OutNext = handlerThread_.Filling();
        OutEnd = block_ + ExpandedBlockSize;
    }

    // A request at the end of the stream. Past the decoder's look-ahead the stream
    // has run out, and there is no point in decoding zeros.
    bool RunOut()
    {
        if (++unanswered_ == RequestsAtEndOfSoundStream + 1) {
            ranOutAt_ = Produced();
            Proceeding = false;
        }
        return false;
    }

    const CompressedBlockReader& read_;
    const std::int32_t expandedSize_;
    std::vector<std::uint8_t> input_;
    HandlerThread handlerThread_;
    std::uint8_t* block_ = nullptr;  // the output block being filled
    bool atEnd_ = false;             // the reader has said the stream is at its end
    std::int64_t delivered_ = 0;     // bytes of the blocks before the current one
    std::int64_t unanswered_ = 0;    // requests that found the stream at its end
    std::int64_t ranOutAt_ = 0;      // expanded bytes produced at the second of them
    std::int64_t position_ = 0;      // expanded position of the output block's first byte
    std::int64_t overrun_ = 0;
};

}  // namespace

BlockExpansion ExpandInBlocks(std::int32_t expandedSize, const CompressedBlockReader& read,
                              const ExpandedBlockHandler& handle)
{
    ReadAndHandBlocks blocks(expandedSize, read, handle);
    LzhDecoder decoder;
    LzhExpandBlocks(decoder, expandedSize, blocks, blocks.Proceeding);
    return blocks.Finish();
}
