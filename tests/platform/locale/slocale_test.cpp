/*
 * Pins down how SLocale maps language tags to LCIDs and formats dates and times per locale, and
 * how SDateTime splits a millisecond timestamp into parts. Checks with an explicit LCID do not
 * depend on the environment; those with LOCALE_USER_DEFAULT do, and the test that sets LC_ALL for
 * one of them clears it again.
 */
#include "divir/datetime.h"
#include "divir/locale.h"
#include "divir/numconv.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SLocale, Rfc1766ToLcid)
{
    struct Case { const char16_t* tag; LCID lcid; };
    // Case and separator do not matter, and a bare language gets a default country: de gives 1031.
    // An unknown country gives 0 even after a known language, as en-ZZ shows.
    const Case cases[] = {{u"en-US", 1033}, {u"EN-gb", 2057}, {u"de", 1031}, {u"fr_FR", 1036},
                          {u"ja-JP", 1041}, {u"", 0},         {u"xx-YY", 0}, {u"en-ZZ", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SLocale::Rfc1766ToLcid(c.tag), c.lcid) << SWCharString(c.tag).toUtf8();
    EXPECT_EQ(SLocale::LcidToRfc1766(2057), u"en-GB");
}

TEST(SLocale, DatesAndTimesInTheLocalesForm)
{
    const SDate date{2026, 1, 5};
    const STime afternoon{13, 5, 9, 0};
    const STime midnight{0, 0, 0, 0};
    EXPECT_EQ(SLocale::FormatDate(date, 1033), u"1/5/2026");
    EXPECT_EQ(SLocale::FormatDate(date, 2057), u"05/01/2026");
    EXPECT_EQ(SLocale::FormatDate(date, 1031), u"05.01.2026");
    EXPECT_EQ(SLocale::FormatDate(date, 0x7f), u"2026-01-05");
    EXPECT_EQ(SLocale::FormatTime(afternoon, 1033, STimeZone::TZ_Local), u"1:05:09 PM");
    // Hour 0 reads as 12 AM on the twelve-hour clock.
    EXPECT_EQ(SLocale::FormatTime(midnight, 1033, STimeZone::TZ_Local), u"12:00:00 AM");
    EXPECT_EQ(SLocale::FormatTime(afternoon, 1036, STimeZone::TZ_Local), u"13:05:09");

    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(SLocale::FormatDate(date, LOCALE_USER_DEFAULT), u"05.01.2026");
    unsetenv("LC_ALL");
}

// What a SYSTEMTIME cannot hold, Windows does not format: the driver library hands in every year its
// dates can have and the second 65535 of a timestamp without a time.
TEST(SLocale, DatesOutsideTheSystemRangeAndImpossibleTimesGiveEmptyTexts)
{
    // The counter is wider than int16_t, which could not pass INT16_MAX and so would never end the
    // loop.
    for (int32_t year = INT16_MIN; year <= INT16_MAX; ++year)
    {
        // The expected US form needs a user default that resolves to US English.
        const SWCharString text = SLocale::FormatDate(SDate{year, 1, 1}, LOCALE_USER_DEFAULT);
        if (year < 1601 || year > 30827)
            ASSERT_TRUE(text.isEmpty()) << year;
        else
            ASSERT_EQ(text, u"1/1/" + SWCharStringConv::ToString(year)) << year;
    }
    EXPECT_EQ(SLocale::FormatDate(SDate{30827, 12, 31}, 1033), u"12/31/30827");
    EXPECT_TRUE(SLocale::FormatDate(SDate{30828, 1, 1}, 1033).isEmpty());
    EXPECT_TRUE(SLocale::FormatDate(SDate{2023, 2, 29}, 1033).isEmpty());
    EXPECT_EQ(SLocale::FormatDate(SDate{2024, 2, 29}, 1033), u"2/29/2024");
    EXPECT_TRUE(SLocale::FormatDate(SDate{2024, 13, 1}, 1033).isEmpty());

    EXPECT_TRUE(SLocale::FormatTime(STime{0, 0, 65535, 0}, LOCALE_USER_DEFAULT, STimeZone::TZ_Local).isEmpty());
    EXPECT_TRUE(SLocale::FormatTime(STime{24, 0, 0, 0}, 1033, STimeZone::TZ_Local).isEmpty());
    // The 999 milliseconds are cut off, not rounded up to midnight.
    EXPECT_EQ(SLocale::FormatTime(STime{23, 59, 59, 999}, 1033, STimeZone::TZ_Local), u"11:59:59 PM");
}

TEST(SDateTime, PartsInUtc)
{
    // 2026-01-31 23:59:58.250 UTC, a Saturday.
    const SDateTime t(1769903998250);
    EXPECT_EQ(t.getYear(STimeZone::TZ_UTC), 2026);
    EXPECT_EQ(t.getMonth(STimeZone::TZ_UTC), 1);
    EXPECT_EQ(t.getDay(STimeZone::TZ_UTC), 31);
    // Weekdays count from Sunday as 0, so Saturday is 6.
    EXPECT_EQ(t.getDayOfWeek(STimeZone::TZ_UTC), 6);
    EXPECT_EQ(t.getHour(STimeZone::TZ_UTC), 23);
    EXPECT_EQ(t.getMinute(STimeZone::TZ_UTC), 59);
    EXPECT_EQ(t.getSecond(), 58);
    EXPECT_EQ(t.getMillisecond(), 250);
    // Times before the epoch round down: -1 ms is second -1 with 999 ms left over, where
    // truncation would give second 0 and -1 ms.
    const SDateTime before(-1); // 1969-12-31 23:59:59.999 UTC
    EXPECT_EQ(before.getSecond(), 59);
    EXPECT_EQ(before.getMillisecond(), 999);
    EXPECT_EQ(before.getYear(STimeZone::TZ_UTC), 1969);
}
