#pragma once
// Counts the user-space instructions this thread retires, through the kernel's
// performance counters (perf_event_open). Where they are not available, Available()
// is false and the benchmark prints no instruction figures.

#include <cstdint>

class InstructionCounter {
public:
    InstructionCounter();
    ~InstructionCounter();
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool Available() const { return descriptor_ >= 0; }
    void Start();
    std::uint64_t Stop();  // instructions since Start

private:
    int descriptor_;
};
