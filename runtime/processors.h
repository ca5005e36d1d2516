#pragma once
// How many processors this process may run on: those of its affinity mask (taskset,
// a job object's or a container's cpuset), and on Linux no more than a cgroup's CPU
// quota grants (cpu.max, rounded up). At least 1. std::thread::hardware_concurrency
// counts the machine's processors instead, so that a pool sized by it outgrows what
// the process may use, in threads and in the memory each holds.
unsigned UsableProcessors();
