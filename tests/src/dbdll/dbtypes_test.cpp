/*
 * Tests conversions between calendar dates, day numbers, seconds, OLE dates, system times and
 * timestamps, plus the word order of a decimal. A timestamp consists of a day number, the seconds
 * within that day and nanoseconds, and the expected values are written in that form. Many cases
 * sit at edges: the 1582 calendar change, the missing year zero, dates before 30 December 1899 and
 * times that round up to midnight.
 */
#include "dbdll/dbtypes.h"

#include "testworld.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

namespace
{
// Every test here runs with registry hives of its own and no year shift configured; the shift is read
// once per process, so the shifted cases live in their own test program.
class DbTypes : public ::testing::Test
{
protected:
    // One world serves the whole suite and is in place before its first test, because a year shift
    // read earlier would stay for the rest of the process.
    static void SetUpTestSuite() { s_world = new TestWorld; }
    static void TearDownTestSuite()
    {
        delete s_world;
        s_world = nullptr;
    }
    static TestWorld* s_world;
};
TestWorld* DbTypes::s_world = nullptr;

struct DateCase
{
    int16_t year;
    uint16_t month;
    uint16_t day;
    int32_t julianDay;
};
// Neighbouring numbers mark the breaks: 4 October 1582 is 2299159 and 15 October is 2299160, while
// 31 December of year -1 directly precedes 1 January of year 1. Day 0 is 1 January -4713.
const DateCase kReferenceDates[] = {
    {1899, 12, 30, 2415018}, {1900, 1, 1, 2415020}, {2000, 1, 1, 2451544}, {1582, 10, 15, 2299160},
    {1582, 10, 4, 2299159},  {1, 1, 1, 1721423},    {-1, 12, 31, 1721422}, {-4713, 1, 1, 0},
};
} // namespace

TEST_F(DbTypes, ReferenceDatesMapToTheirDayNumbersAndBack)
{
    for (const DateCase& c : kReferenceDates)
    {
        EXPECT_EQ(DateToJulianDay(c.year, c.month, c.day), c.julianDay) << c.year << "-" << c.month << "-" << c.day;
        int16_t year = 0;
        uint16_t month = 0, day = 0;
        JulianDayToDate(c.julianDay, year, month, day);
        EXPECT_EQ(year, c.year) << c.julianDay;
        EXPECT_EQ(month, c.month) << c.julianDay;
        EXPECT_EQ(day, c.day) << c.julianDay;
    }
}

TEST_F(DbTypes, CalendarGapAndYearZeroAndDayBeforeZero)
{
    // 10 October 1582 did not exist; it is numbered like 20 October.
    EXPECT_EQ(DateToJulianDayChecked(1582, 10, 10), 2299165);
    int16_t year = 0;
    uint16_t month = 0, day = 0;
    // Dates inside the gap do not survive a round trip: 2299160 for 15 October plus 5 is 2299165,
    // which reads back as the 20th.
    JulianDayToDate(2299165, year, month, day);
    EXPECT_EQ(year, 1582);
    EXPECT_EQ(month, 10);
    EXPECT_EQ(day, 20);

    // Year 0 is accepted and counted as year -1 rather than rejected.
    EXPECT_NE(DateToJulianDayChecked(0, 6, 1), -1);
    EXPECT_EQ(DateToJulianDay(0, 6, 1), DateToJulianDay(-1, 6, 1));

    // -1 is also what DateToJulianDayChecked returns for an invalid date, but the reverse
    // conversion does not treat it specially and gives the day before day 0.
    JulianDayToDate(-1, year, month, day);
    EXPECT_EQ(year, -4714);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 31);
}

TEST_F(DbTypes, FebruaryLengthsAndInvalidDates)
{
    struct Case
    {
        int16_t year;
        uint16_t days;
    };
    // Before the calendar change every fourth year is a leap year, so 1500 has 29 days while 1900
    // has 28. Negative years are judged by the number as written: -4 is a leap year, -1 is not.
    for (const Case& c : {Case{1900, 28}, Case{2000, 29}, Case{1500, 29}, Case{1582, 28}, Case{-4, 29}, Case{-1, 28}})
        EXPECT_EQ(DaysInMonth(2, c.year), c.days) << c.year;
    EXPECT_EQ(DaysInMonth(13, 2000), 0);

    EXPECT_EQ(DateToJulianDayChecked(1900, 2, 29), -1);
    EXPECT_EQ(DateToJulianDayChecked(2000, 0, 1), -1);
    EXPECT_EQ(DateToJulianDayChecked(2000, 13, 1), -1);
    EXPECT_EQ(DateToJulianDayChecked(2000, 1, 0), -1);
    EXPECT_EQ(DateToJulianDayChecked(-4714, 1, 1), -1);
}

TEST_F(DbTypes, SecondsSplitIntoTimeOfDay)
{
    uint16_t hour = 0, minute = 0, second = 0;
    SecondsToTime(86399, hour, minute, second);
    EXPECT_EQ(hour, 23);
    EXPECT_EQ(minute, 59);
    EXPECT_EQ(second, 59);
    // There is no range check: hour and minute truncate to 0, and the remainder of -1 becomes
    // 65535 in an unsigned 16-bit value.
    SecondsToTime(-1, hour, minute, second);
    EXPECT_EQ(hour, 0);
    EXPECT_EQ(minute, 0);
    EXPECT_EQ(second, 65535);
    EXPECT_EQ(TimeToSeconds(12, 34, 56), 45296u);
}

TEST_F(DbTypes, OleDatesBecomeTimestamps)
{
    struct Case
    {
        double date;
        DbTimestamp expected;
    };
    // The whole part counts days from 2415018 and the fraction always runs forward from midnight,
    // even for negative dates: -1.25 is day 2415017 at 0.25 * 86400 = 21600 seconds. For -1.999995
    // the time is 86399.568 seconds, hence 568000000 nanoseconds. The date -656600.25 gets day -1
    // but keeps its time, unlike the last four values, which lose both.
    const Case cases[] = {
        {0.0, {2415018, 0, 0}},
        {1.5, {2415019, 43200, 0}},
        {36526.75, {2451544, 64800, 0}},
        {-656600.25, {-1, 21600, 0}},
        // The time rounds to 1000 milliseconds and carries into the next day.
        {0.999999995, {2415019, 0, 0}},
        {-1.25, {2415017, 21600, 0}},
        // Before 30 December 1899 only the date part names the day: just before midnight is still
        // the day before, and a time that rounds up to midnight carries into the next day once.
        {-1.999995, {2415017, 86399, 568000000}},
        {-1.9999999999, {2415018, 0, 0}},
        {-2.5, {2415016, 43200, 0}},
        // Values no OLE date holds name neither a day nor a time.
        {std::numeric_limits<double>::quiet_NaN(), {-1, 0, 0}},
        {1e300, {-1, 0, 0}},
        {-1e300, {-1, 0, 0}},
        {2958466.0, {-1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        DbTimestamp ts{};
        DbTimestampFromOleDate(ts, c.date);
        EXPECT_EQ(ts.julianDay, c.expected.julianDay) << c.date;
        EXPECT_EQ(ts.secondsOfDay, c.expected.secondsOfDay) << c.date;
        EXPECT_EQ(ts.nanoseconds, c.expected.nanoseconds) << c.date;
    }
}

TEST_F(DbTypes, TimestampsBecomeSystemTimes)
{
    DbTimestamp ts{2451544, 45296, 7000000};
    SYSTEMTIME st{};
    DbTimestampToSystemTime(ts, st);
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 12);
    EXPECT_EQ(st.wMinute, 34);
    EXPECT_EQ(st.wSecond, 56);
    EXPECT_EQ(st.wMilliseconds, 7);
    // 1 January 2000 was a Saturday, which SYSTEMTIME numbers 6; the 0 shows that the conversion
    // does not work out the weekday.
    EXPECT_EQ(st.wDayOfWeek, 0);

    DbTimestamp back{};
    DbTimestampFromSystemTime(back, st);
    EXPECT_EQ(back.julianDay, ts.julianDay);
    EXPECT_EQ(back.secondsOfDay, ts.secondsOfDay);
    EXPECT_EQ(back.nanoseconds, ts.nanoseconds);

    DbTimestamp made{};
    MakeDbTimestamp(made, 1900, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(made.julianDay, 2415020);
    EXPECT_EQ(made.secondsOfDay, 0);
}

TEST_F(DbTypes, NoShiftWithoutRegistryValue) { EXPECT_EQ(GetNumberOfYearToShift(), 0); }

TEST_F(DbTypes, DecimalMagnitudeMostSignificantFirst)
{
    DECIMAL value{};
    // Three different words make any swap visible; the high word must land in words[0], the low
    // one in words[2].
    value.Hi32 = 1;
    value.u2.s.Mid32 = 2;
    value.u2.s.Lo32 = 3;
    uint32_t words[3] = {};
    OleDecimalToUInt96(words, value);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(words[2], 3u);
}
