// The year shift is read from the registry once per process, so these cases have a process of their own.
#include "dbdll/dbtypes.h"
#include "module/searchpath.h"

#include "testworld.h"

#include <gtest/gtest.h>

TEST(YearShift, RegistryShiftMovesDayNumbers)
{
    TestWorld world;
    TestWorld::setString(HKEY_CURRENT_USER, u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\Database",
                         u"NumberOfYearToShift", u"28");
    EXPECT_EQ(GetNumberOfYearToShift(), 28);
    DbTimestamp ts{};
    DbTimestampFromOleDate(ts, 36526.0);
    EXPECT_EQ(ts.julianDay, 2451544 - 10227);
    // And back: 28 years of 365.25 days are added before the day becomes an OLE date.
    EXPECT_DOUBLE_EQ(DbTimestampToOleDate(DbTimestamp{2415018, 0, 0}), 10227.0);

    // The value is read once: a change takes effect in the next process only.
    TestWorld::setString(HKEY_CURRENT_USER, u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\Database",
                         u"NumberOfYearToShift", u"1");
    EXPECT_EQ(GetNumberOfYearToShift(), 28);
}
