/*
 * Replaces the global operator new and delete so that each block is preceded by its requested
 * size, which delete reads back to subtract exactly what new added. The live total and its peak
 * are atomics shared by all threads; ResetHeapPeak starts a measurement and HeapPeak reads it.
 */
#include "bench/counted_heap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> LiveBytes{0};
std::atomic<std::size_t> PeakBytes{0};
constexpr std::size_t SizeHeader = 16;  // keeps the blocks 16-byte aligned

void* CountedAllocate(std::size_t size) noexcept
{
    // A request for 100 bytes takes 116 from malloc but counts as 100.
    auto* block = static_cast<unsigned char*>(std::malloc(size + SizeHeader));
    if (block == nullptr)
        return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t live = LiveBytes.fetch_add(size) + size;
    std::size_t peak = PeakBytes.load();
    // A failed exchange reloads peak, so the loop ends once this thread's figure is stored or
    // another has stored one at least as high.
    while (live > peak && !PeakBytes.compare_exchange_weak(peak, live)) {
    }
    return block + SizeHeader;
}

void CountedRelease(void* pointer) noexcept
{
    if (pointer == nullptr)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - SizeHeader;
    LiveBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

std::size_t ResetHeapPeak()
{
    const std::size_t live = LiveBytes.load();
    PeakBytes.store(live);
    return live;
}

std::size_t HeapPeak()
{
    return PeakBytes.load();
}

void* operator new(std::size_t size)
{
    void* pointer = CountedAllocate(size);
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size);
}
void operator delete(void* pointer) noexcept
{
    CountedRelease(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    CountedRelease(pointer);
}
