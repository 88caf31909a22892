/*
 * Checks the global memory calls: allocating, locking, sizing, flags and freeing. A movable block
 * is reached through a handle that must be locked to get its address, while a fixed block's handle
 * is the address itself. The tests follow the lock count up and down and then use freed handles to
 * see that they are recognized as invalid.
 */
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/memory.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(GlobalMemory, MovableBlocksLockToTheirAddress)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, 5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 5u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_NE(static_cast<void*>(bytes), static_cast<void*>(block));
    EXPECT_EQ(bytes[4], 0);
    std::memcpy(bytes, "abcde", 5);
    EXPECT_EQ(GlobalLock(block), bytes);
    // Two locks are held: the first unlock leaves 1 and returns true, the second reaches 0 and
    // returns false with ERROR_SUCCESS. Only the last error tells that from the third, which had
    // nothing to unlock.
    EXPECT_TRUE(GlobalUnlock(block)); // still locked once
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalFree(block), nullptr);
    // Success is null here, and a failure hands the handle back.
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr);
}

TEST(GlobalMemory, FixedAndEmptyBlocks)
{
    HGLOBAL fixed = GlobalAlloc(GPTR, 3);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), static_cast<void*>(fixed));
    EXPECT_EQ(GlobalSize(fixed), 3u);
    EXPECT_EQ(GlobalFree(fixed), nullptr);

    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    // A movable block of size 0 has a valid handle but no memory to lock, and its flags report it
    // as discarded.
    EXPECT_EQ(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemory, FlagsGiveLockCountDiscardedStateAndInvalidHandle)
{
    HGLOBAL block = GlobalAlloc(GHND, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalFlags(block), 0u);
    GlobalLock(block);
    GlobalLock(block);
    // The lock count sits in some bits of the flags, so it is masked out before comparing.
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 2u);
    GlobalUnlock(block);
    GlobalUnlock(block);

    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    EXPECT_EQ(GlobalFlags(empty), static_cast<UINT>(GMEM_DISCARDED));

    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);
    EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_INVALID_HANDLE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
