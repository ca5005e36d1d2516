/*
 * Wraps one kernel counter, opened disabled by the constructor and closed by the destructor. Start
 * and Stop bracket the measured code; without a descriptor they do nothing and Stop gives 0.
 */
#include "bench/instruction_counter.h"

#include <cstring>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

InstructionCounter::InstructionCounter()
{
    perf_event_attr attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.size = sizeof attributes;
    attributes.type = PERF_TYPE_HARDWARE;
    attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
    attributes.disabled = 1;
    attributes.exclude_kernel = 1;
    attributes.exclude_hv = 1;
    // Pid 0 with CPU -1 follows the calling thread on whichever CPU it runs; a refusal returns -1,
    // which Available() reports.
    descriptor_ = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
}

InstructionCounter::~InstructionCounter()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

void InstructionCounter::Start()
{
    if (!Available())
        return;
    // Enabling does not clear the count, so without this reset it would add to the previous
    // measurement.
    ioctl(descriptor_, PERF_EVENT_IOC_RESET, 0);
    ioctl(descriptor_, PERF_EVENT_IOC_ENABLE, 0);
}

std::uint64_t InstructionCounter::Stop()
{
    if (!Available())
        return 0;
    ioctl(descriptor_, PERF_EVENT_IOC_DISABLE, 0);
    std::uint64_t count = 0;
    if (read(descriptor_, &count, sizeof count) != sizeof count)
        return 0;
    return count;
}
