#include "common/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tunaro {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// One owner at a time, and each descriptor closed exactly once: when its owner goes or takes
// another, never when it was handed on or given up.
TEST(UniqueFd, ClosesWhatItOwnsOnceAndOnlyThat)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd first(fds[0]);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), fds[0]);

        UniqueFd third;
        third = std::move(second);
        EXPECT_TRUE(isOpen(fds[0])) << "closed while handed on";
        UniqueFd& same = third;
        third = std::move(same);
        EXPECT_TRUE(isOpen(fds[0])) << "closed when moved onto itself";

        third.reset(fds[1]);
        EXPECT_FALSE(isOpen(fds[0])) << "the descriptor it gave up for another stays open";
        EXPECT_EQ(third.get(), fds[1]);

        const int raw = third.release();
        EXPECT_FALSE(third.valid());
        EXPECT_TRUE(isOpen(raw)) << "closed when released";
        third.reset(raw);
    }
    EXPECT_FALSE(isOpen(fds[1])) << "not closed when its owner went";
}

} // namespace
} // namespace tunaro
