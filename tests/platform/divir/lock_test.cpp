#include "divir/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(CS_Wrapper, OwnerEntersTwiceAndAnotherThreadWaitsForTheLastLeave)
{
    CS_Wrapper lock;
    std::atomic<bool> otherEntered{false};
    std::thread other;
    {
        CS_Wrapper::Guard outer(lock);
        {
            CS_Wrapper::Guard inner(lock); // re-entry by the owner must not block
            other = std::thread([&] {
                CS_Wrapper::Guard g(lock);
                otherEntered = true;
            });
        }
        // One leave of two: still held.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(otherEntered.load());
        EXPECT_TRUE(lock.tryEnter()); // still ours, re-entrant
        lock.leave();
    }
    other.join();
    EXPECT_TRUE(otherEntered.load());
}
