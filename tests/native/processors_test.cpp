// The processors a process may use: its affinity mask bounds them, as taskset sets it.
#include "runtime/processors.h"

#include "one_processor.h"

#include <gtest/gtest.h>

namespace {

TEST(UsableProcessors, FollowTheAffinityMaskNotTheMachine)
{
    const unsigned before = UsableProcessors();
    EXPECT_GE(before, 1u);
    unsigned pinned = 0;
    {
        const OneProcessor one;
        ASSERT_TRUE(one.Held);
        EXPECT_LE(before, static_cast<unsigned>(one.Before()));
        pinned = UsableProcessors();
    }
    EXPECT_EQ(pinned, 1u) << "as under taskset -c 0";
    EXPECT_EQ(UsableProcessors(), before);
}

}  // namespace
