/*
 * Expands a compressed stream on its own thread while the caller is still supplying it. Add copies
 * pieces into a bounded queue, Take feeds them to ExpandInBlocks, and Finish marks the end, joins
 * the thread and returns the result or rethrows its failure. Calls to Add must come before the
 * single Finish.
 */
#include "concurrent_expansion.h"

#include "package/crc32.h"

#include <algorithm>
#include <cstring>

ConcurrentExpansion::ConcurrentExpansion(std::int32_t expandedSize, const ExpandedBlockHandler& handle)
    : handle_(handle), thread_([this, expandedSize] { Decode(expandedSize); })
{
}

ConcurrentExpansion::~ConcurrentExpansion()
{
    // After Finish nothing is left to join; otherwise the emptied queue makes Take report the end,
    // cutting the decode short.
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        queue_.clear();
        queued_ = 0;
    }
    changed_.notify_all();
    thread_.join();
}

void ConcurrentExpansion::Add(const std::uint8_t* bytes, std::size_t count)
{
    crc_ = Crc32Update(crc_, bytes, count);
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested before the append, so one piece may overshoot the limit; decoded_ releases a caller
    // whose bytes will no longer be taken.
    changed_.wait(lock, [&] { return decoded_ || queued_ < QueuedStreamBytes; });
    RaiseFailure();
    if (decoded_ || count == 0)
        return;
    queue_.emplace_back(bytes, bytes + count);
    queued_ += count;
    changed_.notify_all();
}

BlockExpansion ConcurrentExpansion::Finish()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
    RaiseFailure();
    return expansion_;
}

void ConcurrentExpansion::RaiseFailure()
{
    if (failure_)
        std::rethrow_exception(failure_);
}

std::size_t ConcurrentExpansion::Take(std::uint8_t* block, std::size_t room)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returning 0 tells the decoder the stream is over, so an empty queue must wait for ended_.
    changed_.wait(lock, [&] { return ended_ || queued_ > 0; });
    std::size_t filled = 0;
    while (filled < room && !queue_.empty()) {
        const std::vector<std::uint8_t>& piece = queue_.front();
        // With pieces of 100 and 50 bytes and room 120, this copies 100, then 20, leaving taken_
        // at 20.
        const std::size_t count = std::min(room - filled, piece.size() - taken_);
        std::memcpy(block + filled, piece.data() + taken_, count);
        filled += count;
        taken_ += count;
        queued_ -= count;
        if (taken_ == piece.size()) {
            queue_.pop_front();
            taken_ = 0;
        }
    }
    changed_.notify_all();
    return filled;
}

void ConcurrentExpansion::Decode(std::int32_t expandedSize)
{
    BlockExpansion expansion;
    std::exception_ptr failure;
    try {
        expansion = ExpandInBlocks(
            expandedSize, [this](std::uint8_t* block, std::size_t room) { return Take(block, room); }, handle_);
    } catch (...) {
        // An exception leaving the thread's function would terminate the process, so it is kept
        // for RaiseFailure.
        failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        expansion_ = expansion;
        failure_ = failure;
        decoded_ = true;
        queue_.clear();
        queued_ = 0;
    }
    changed_.notify_all();
}
