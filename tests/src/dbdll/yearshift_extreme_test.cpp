// A year shift far outside any calendar ("NumberOfYearToShift" is any 32-bit number): the day numbers
// it gives are kept within their 32-bit field both ways. A process of its own, since the shift is read
// once per process.
#include "dbdll/dbtypes.h"
#include "module/searchpath.h"

#include "testworld.h"

#include <gtest/gtest.h>

#include <climits>

TEST(YearShift, ShiftBeyondTheDayFieldIsBoundedBothWays)
{
    TestWorld world;
    TestWorld::setString(HKEY_CURRENT_USER, u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\Database",
                         u"NumberOfYearToShift", u"2000000000");
    ASSERT_EQ(GetNumberOfYearToShift(), 2000000000);
    // Shifted forward past the largest day number: that day, and no wrap into a negative one.
    EXPECT_DOUBLE_EQ(DbTimestampToOleDate(DbTimestamp{2415018, -1, 0}), double(INT32_MAX) - 2415018.0);
    DbTimestamp ts{};
    DbTimestampFromOleDate(ts, 0.0);
    EXPECT_EQ(ts.julianDay, INT32_MIN);
}
