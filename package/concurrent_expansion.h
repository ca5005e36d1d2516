#pragma once
// The expansion of a stream while it is being made, for the packer's check of what it
// writes: the encoder's pieces are queued as they come and decoded on a thread of their
// own (ExpandInBlocks), so that the check runs beside the compression instead of in a
// pass after it. The queue holds at most QueuedStreamBytes; the encoder waits while it
// is full, so the memory does not grow with the stream however far the decode falls
// behind.
//
// What may run at once: one thread gives the stream (Add, Finish); the decode and the
// handler run on threads of their own.

#include "package/block_expansion.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

constexpr std::size_t QueuedStreamBytes = std::size_t(1) << 20;

class ConcurrentExpansion {
public:
    // Starts the decode of a stream that expands to expandedSize bytes; each block of
    // them goes to handle, in order, as ExpandInBlocks hands them.
    ConcurrentExpansion(std::int32_t expandedSize, const ExpandedBlockHandler& handle);
    // Without Finish (the stream was given up), the decode ends where it is.
    ~ConcurrentExpansion();
    ConcurrentExpansion(const ConcurrentExpansion&) = delete;
    ConcurrentExpansion& operator=(const ConcurrentExpansion&) = delete;

    // The next bytes of the stream, copied; waits while the queue is full. Once the
    // decode is over (the handler asked to stop), they go into the CRC alone. Raises
    // what the decode or the handler raised.
    void Add(const std::uint8_t* bytes, std::size_t count);

    // The end of the stream: waits until the decode is over and tells what it did.
    // Raises what the decode or the handler raised.
    BlockExpansion Finish();

    // The CRC-32 of the bytes added.
    std::uint32_t StreamCrc() const { return crc_; }

private:
    // The decode's reader: the queued bytes, waiting for more; 0 at the end.
    std::size_t Take(std::uint8_t* block, std::size_t room);
    void Decode(std::int32_t expandedSize);
    void RaiseFailure();

    const ExpandedBlockHandler& handle_;
    std::uint32_t crc_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t queued_ = 0;    // bytes in the queue not yet taken
    std::size_t taken_ = 0;     // of the queue's first piece
    bool ended_ = false;        // no more bytes come
    bool decoded_ = false;      // the decode is over
    BlockExpansion expansion_;  // once it is
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once the rest is set up
};
