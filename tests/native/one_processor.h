#pragma once
// The calling process held to one of the processors it may use, as `taskset -c 0`
// holds a program, for as long as the object lives; its mask is put back after.

#include <sched.h>

class OneProcessor {
public:
    OneProcessor()
    {
        Held = sched_getaffinity(0, sizeof all_, &all_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; Held && cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all_)) {
                CPU_SET(cpu, &one);
                break;
            }
        Held = Held && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    ~OneProcessor()
    {
        if (Held)
            sched_setaffinity(0, sizeof all_, &all_);
    }

    bool Held = false;                               // whether the process runs on one processor now
    int Before() const { return CPU_COUNT(&all_); }  // how many it could use before

private:
    cpu_set_t all_;
};
