#include "interrupts.h"

#include <csignal>

static volatile std::sig_atomic_t InterruptRequested = 0;

extern "C" void OnInterrupt(int)
{
    InterruptRequested = 1;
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
    if (InterruptRequested)
        throw Interrupted();
}
