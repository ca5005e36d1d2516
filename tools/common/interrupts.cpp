#include "interrupts.h"

#include <atomic>
#include <csignal>

// Set by the signal handler on whichever thread the signal lands, read by the thread
// doing the work: an atomic without a lock, which a handler may store to.
static std::atomic<bool> InterruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    InterruptRequested.store(true);
}

void CatchInterrupts()
{
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#ifdef SIGHUP
    std::signal(SIGHUP, OnInterrupt);
#endif
}

void ThrowIfInterrupted()
{
    if (InterruptRequested.load())
        throw Interrupted();
}
