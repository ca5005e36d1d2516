#include "expansion.h"

#include "package/lzhuf/lzhuf.h"
#include "tools/common/interrupts.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BlockSize = ExpandedBlockSize;  // the volumes are read in blocks of the same size
constexpr std::size_t HandedBlocks = 3;               // with the handler, waiting for it and being filled

// The full output blocks go to a thread of their own, which gives them to the handler in
// order while the decoding thread fills the next one. The decoding thread fills the
// blocks in turn; it waits only when all of them are with the handler. Once the handler
// has asked to stop or raised, it is given no more blocks, and its exception is raised
// again on the decoding thread.
class HandlerThread {
public:
    explicit HandlerThread(const ExpandedBlockHandler& handler)
        : handler_(handler), blocks_(HandedBlocks, std::vector<std::uint8_t>(BlockSize)),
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

// The decoder's blocks: the volumes one after the other, read a block at a time, and
// the expanded bytes gathered and handed to the handler a block at a time.
class MediumBlocks final : public LzhBlocks {
public:
    MediumBlocks(const Medium& medium, const ExpandedBlockHandler& handler)
        : volumes_(medium.Volumes), expandedSize_(medium.ExpandedSize), input_(BlockSize), handlerThread_(handler)
    {
        InNext = InEnd = input_.data();
        StartBlock();
    }

    bool Proceeding = true;  // the decode's stop flag

    // Fills the input block from the current volume, moving on to the next at each end.
    bool Refill() override
    {
        ThrowIfInterrupted();
        delivered_ += InEnd - input_.data();
        InNext = InEnd = input_.data();
        while (InEnd == input_.data()) {
            if (!file_.IsOpen()) {
                if (nextVolume_ == volumes_.size())
                    return RunOut();
                file_ = File::Open(volumes_[nextVolume_++].Path, File::Disposition::OpenExisting,
                                   File::Access::ReadOnly, File::Share::Read);
            }
            InEnd = input_.data() + File::Read(file_, input_.data(), BlockSize);
            if (InEnd == input_.data())
                File::Close(file_);
        }
        return true;
    }

    // Hands the gathered bytes that lie within the expanded size to the handler: the
    // one place where the expanded stream passes by, in order.
    void Flush() override
    {
        ThrowIfInterrupted();
        const std::int64_t fill = OutNext - block_;
        const std::int64_t inside = std::min(std::max<std::int64_t>(0, expandedSize_ - position_), fill);
        overrun_ += fill - inside;
        if (inside > 0 && !handlerThread_.Pass(static_cast<std::size_t>(inside), position_))
            Proceeding = false;
        position_ += fill;
        StartBlock();
    }

    // Flushes the last bytes and waits until the handler has had them.
    void Finish()
    {
        Flush();
        stopped_ = handlerThread_.Finish();
    }

    // Bytes handed over so far, the gathered ones included.
    std::int64_t Produced() const { return position_ + (OutNext - block_); }

    void Report(StreamReport& report) const
    {
        report.Requested = delivered_ + (InNext - input_.data()) + unanswered_;
        report.RanOut = unanswered_ > RequestsAtEndOfSoundStream;
        report.Overrun = overrun_;
        report.Stopped = stopped_;
        report.RanOutAt = ranOutAt_;
    }

private:
    void StartBlock()
    {
        block_ = OutNext = handlerThread_.Filling();
        OutEnd = block_ + BlockSize;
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

    const std::vector<Volume>& volumes_;
    const std::int64_t expandedSize_;
    std::vector<std::uint8_t> input_;
    HandlerThread handlerThread_;
    std::uint8_t* block_ = nullptr;  // the output block being filled
    std::size_t nextVolume_ = 0;
    File::Handle file_;
    std::int64_t delivered_ = 0;   // bytes of the blocks before the current one
    std::int64_t unanswered_ = 0;  // requests that found the stream at its end
    std::int64_t ranOutAt_ = 0;    // expanded bytes produced at the second of them
    std::int64_t position_ = 0;    // expanded position of the output block's first byte
    std::int64_t overrun_ = 0;
    bool stopped_ = false;
};

}  // namespace

std::string Hex(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::int64_t StreamReport::TrailingBytes() const
{
    return RanOut || Stopped ? 0 : std::max<std::int64_t>(0, CompressedSize - BytesUsed());
}

StreamReport ExpandMedium(const Medium& medium, const ExpandedBlockHandler& handler)
{
    ExpandedChecksums checksums(medium.Table, medium.ExpandedSize);
    const ExpandedBlockHandler checked = [&](const std::uint8_t* bytes, std::size_t size, std::int64_t position) {
        checksums.Add(bytes, size);
        return handler(bytes, size, position);
    };
    MediumBlocks blocks(medium, checked);
    LzhDecoder decoder;
    LzhExpandBlocks(decoder, medium.ExpandedSize, blocks, blocks.Proceeding);
    const std::int64_t producedWhenStopped = blocks.Produced();
    blocks.Finish();
    StreamReport report;
    report.CompressedSize = medium.CompressedSize();
    blocks.Report(report);
    report.ExpandedBytes = std::min<std::int64_t>(producedWhenStopped, std::max(0, medium.ExpandedSize));
    report.RanOutAt = report.RanOut ? std::min(report.RanOutAt, report.ExpandedBytes) : 0;
    report.StreamCrc = checksums.StreamCrc();
    report.PartCrcs = checksums.PartCrcs();
    return report;
}

void CheckStream(const Medium& medium, const StreamReport& report, Findings& findings)
{
    if (report.RanOut)
        findings.Faults.push_back(StreamRunsOutFault(report.RanOutAt, medium.ExpandedSize) + " (" +
                                  std::to_string(report.CompressedSize) + " compressed bytes)");
    else if (report.Overrun > 0)
        findings.Faults.push_back(StreamOverrunFault(medium.ExpandedSize) + " by " + std::to_string(report.Overrun) +
                                  " bytes");
    const IntegrityRecord& record = medium.Integrity;
    const bool whole = !report.RanOut && report.Overrun == 0 && !report.Stopped;
    if (whole && record.Present && report.StreamCrc != record.StreamCrc) {
        findings.Faults.push_back("the expanded data does not match its checksum (CRC-32 " + Hex(report.StreamCrc) +
                                  ", the integrity record says " + Hex(record.StreamCrc) + ")");
        for (const std::string& part : DamagedParts(medium.Table, record, report.PartCrcs))
            findings.Faults.push_back(part);
    }
    if (report.TrailingBytes() > 0)
        findings.Notes.push_back("the last " + std::to_string(report.TrailingBytes()) + " of the " +
                                 std::to_string(report.CompressedSize) +
                                 " compressed bytes are never used by the decoder");
}
