// The processors of the affinity mask, and the quota of the cgroup (v2) the process
// runs in: /proc/self/cgroup names it, its cpu.max holds "QUOTA PERIOD" or "max".
#include "processors.h"

#include <sched.h>

#include <fstream>
#include <string>

namespace {

unsigned AffinityProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

// The processors the cgroup's CPU quota grants, rounded up; 0 for none set.
unsigned QuotaProcessors()
{
    std::ifstream membership("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(membership, line))
        if (line.compare(0, 3, "0::") == 0)
            group = line.substr(3);
    if (group.empty())
        return 0;
    std::ifstream limit("/sys/fs/cgroup" + group + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(limit >> quota >> period) || quota == "max" || period <= 0)
        return 0;
    const long long granted = std::stoll(quota);
    return granted > 0 ? static_cast<unsigned>((granted + period - 1) / period) : 0;
}

}  // namespace

unsigned UsableProcessors()
{
    unsigned usable = AffinityProcessors();
    const unsigned quota = QuotaProcessors();
    if (quota != 0 && (usable == 0 || quota < usable))
        usable = quota;
    return usable == 0 ? 1 : usable;
}
