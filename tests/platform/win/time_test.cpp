/*
 * Checks the conversion between calendar time and FILETIME, a count of 100-nanosecond ticks since
 * 1601 split into two 32-bit halves, then the system clocks and the version query. Fixed dates are
 * converted to ticks and back, while the live clocks are only compared within a tolerance.
 */
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/sysinfo.h"
#include "win/time.h"

#include <gtest/gtest.h>

TEST(Time, CalendarConversionsRoundTrip)
{
    struct Case
    {
        SYSTEMTIME time;
        uint64_t ticks;
    };
    // The fields run year, month, day of week, day, so {1970, 1, 4, 1} is Thursday 1 January. A
    // quarter of a second is 2500000 ticks.
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2000, 2, 2, 29, 12, 30, 15, 250}, 125963010152500000ULL},
        {{2026, 12, 6, 26, 23, 59, 59, 999}, 134428031999990000ULL},
    };
    for (const Case& c : cases)
    {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
        EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.ticks) << c.time.wYear;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
    }
    // In turn: 29 February in a common year, a year before the 1601 epoch, month 13 and hour 24.
    const SYSTEMTIME invalid[] = {{2001, 2, 0, 29, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0}, {2000, 13, 0, 1, 0, 0, 0, 0},
                                  {2000, 1, 0, 1, 24, 0, 0, 0}};
    for (const SYSTEMTIME& t : invalid)
    {
        FILETIME ft;
        EXPECT_FALSE(SystemTimeToFileTime(&t, &ft));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Time, ClocksAgree)
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    FILETIME now, fromSystem;
    GetSystemTimeAsFileTime(&now);
    ASSERT_TRUE(SystemTimeToFileTime(&st, &fromSystem));
    // Signed values let the difference go below zero, whichever clock was read ahead.
    int64_t a = static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    int64_t b = static_cast<int64_t>((static_cast<uint64_t>(fromSystem.dwHighDateTime) << 32) | fromSystem.dwLowDateTime);
    EXPECT_LT(std::llabs(a - b), 20000000LL); // within two seconds
    SYSTEMTIME local;
    GetLocalTime(&local);
    EXPECT_GE(local.wYear, 2024);

    // The size field tells the call which structure it was given, so a zero size is refused until
    // it is filled in.
    OSVERSIONINFOW info = {};
    EXPECT_FALSE(GetVersionExW(&info));
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}
