// The processors a process may use: its affinity mask bounds them, as taskset sets it.
#include "runtime/processors.h"

#include <sched.h>

#include <gtest/gtest.h>

namespace {

TEST(UsableProcessors, FollowTheAffinityMaskNotTheMachine)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned before = UsableProcessors();
    EXPECT_GE(before, 1u);
    EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&all)));

    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = UsableProcessors();
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(pinned, 1u) << "as under taskset -c 0";
    EXPECT_EQ(UsableProcessors(), before);
}

}  // namespace
