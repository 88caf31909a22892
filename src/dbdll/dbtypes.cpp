#include "dbdll/dbtypes.h"

#include "lovcursor/registryoption.h"
#include "module/ktlogger.h"
#include "divir/datetime.h"
#include "win/wide.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// Assertions of this unit name their source and the line of the original check, as every
// assertion of the driver-API library does.
constexpr const char kAssertSource[] = "dbtypes";
constexpr int kLeapYearAssertLine = 345;
constexpr int kDecimalScaleAssertLine = 241;
constexpr int kDecimalSignAssertLine = 242;

constexpr uint16_t kDaysPerMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 1582-10-15 as month*100 + year*10000 + day: the first day of the Gregorian calendar.
constexpr double kGregorianStart = 15821015.0;
// The day number (plus one) from which JulianDayToDate applies the Gregorian correction.
constexpr int64_t kGregorianStartZ = 2299161;
constexpr int16_t kEarliestYear = -4713;

// The smallest double step used to keep a time of day like 0.5 days from rounding down a second.
constexpr double kOleTimeEpsilon = 1.1102230246251565e-16;
constexpr uint32_t kNanosecondsPerSecond = 1000000000;
constexpr uint32_t kNanosecondsPerMillisecond = 1000000;
constexpr int32_t kSecondsPerDay = 86400;

constexpr const OLECHAR kProductKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz";
constexpr const OLECHAR kDatabaseSubkey[] = u"Database";
constexpr const OLECHAR kYearShiftValue[] = u"NumberOfYearToShift";
constexpr UINT kYearShiftBufferChars = 200;

void assertYearInRange(int16_t year)
{
    if (year < kEarliestYear && g_assertsEnabled)
        AssertToLogfile(kAssertSource, kLeapYearAssertLine, "year >= -4713");
}

bool leapYearRule(int16_t year)
{
    if (year >= 1582)
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return year % 4 == 0;
}

// Read without a lock: two first callers at once both read the registry and store the same value.
std::atomic<int32_t> s_yearShift{0};
std::atomic<bool> s_yearShiftRead{false};

} // namespace

int32_t DateToJulianDay(int16_t year, uint16_t month, uint16_t day)
{
    double y = year;
    if (year < 0)
        y += 1;
    double m = month;
    if (m <= 2)
    {
        y -= 1;
        m += 12;
    }
    int32_t b = 0;
    if (m * 100 + y * 10000 + day >= kGregorianStart)
    {
        int32_t a = static_cast<int32_t>(std::trunc(y / 100.0));
        b = a / 4 - a + 2;
    }
    return static_cast<int32_t>(std::trunc(365.25 * y) + std::trunc(30.6001 * (m + 1)) + day + 1720994 + b);
}

void JulianDayToDate(int32_t julianDay, int16_t& year, uint16_t& month, uint16_t& day)
{
    int64_t z = int64_t{julianDay} + 1;
    if (z >= kGregorianStartZ)
    {
        int64_t alpha = static_cast<int64_t>(std::trunc((static_cast<double>(z) - 1867216.25) / 36524.25));
        z = z + 1 + alpha - alpha / 4;
    }
    int64_t b = z <= 1721423 ? z + 1158 : z + 1524;
    int64_t c = static_cast<int64_t>(std::trunc((static_cast<double>(b) - 122.1) / 365.25));
    int64_t d = static_cast<int64_t>(std::trunc(365.25 * static_cast<double>(c)));
    int64_t e = static_cast<int64_t>(std::trunc(static_cast<double>(b - d) / 30.6001));
    int64_t dd = b - d - static_cast<int64_t>(std::trunc(30.6001 * static_cast<double>(e)));
    int64_t mm = e < 13.5 ? e - 1 : e - 13;
    int64_t yy = mm > 2.5 ? c - 4716 : c - 4715;
    day = static_cast<uint16_t>(dd);
    month = static_cast<uint16_t>(mm);
    year = static_cast<int16_t>(yy);
}

bool IsLeapYear(int16_t year)
{
    assertYearInRange(year);
    return leapYearRule(year);
}

uint16_t DaysInMonth(uint16_t month, int16_t year)
{
    if (month > 12)
        return 0;
    if (month != 2)
        return kDaysPerMonth[month];
    assertYearInRange(year);
    return leapYearRule(year) ? 29 : 28;
}

int32_t DateToJulianDayChecked(int16_t year, uint16_t month, uint16_t day)
{
    if (year < kEarliestYear || month < 1 || month > 12 || day == 0 || day > DaysInMonth(month, year))
        return -1;
    return DateToJulianDay(year, month, day);
}

uint32_t TimeToSeconds(uint16_t hour, uint16_t minute, uint16_t second)
{
    return (uint32_t{hour} * 60 + minute) * 60 + second;
}

void SecondsToTime(int32_t seconds, uint16_t& hour, uint16_t& minute, uint16_t& second)
{
    int32_t totalMinutes = seconds / 60;
    int32_t hours = totalMinutes / 60;
    second = static_cast<uint16_t>(seconds - totalMinutes * 60);
    minute = static_cast<uint16_t>(totalMinutes - hours * 60);
    hour = static_cast<uint16_t>(hours);
}

DbTimestamp& MakeDbTimestamp(DbTimestamp& ts, int16_t year, uint16_t month, uint16_t day, uint16_t hour,
                             uint16_t minute, uint16_t second, uint32_t nanoseconds)
{
    ts.julianDay = DateToJulianDayChecked(year, month, day);
    ts.secondsOfDay = static_cast<int32_t>(TimeToSeconds(hour, minute, second));
    ts.nanoseconds = nanoseconds;
    return ts;
}

void DbTimestampSetDate(DbTimestamp& ts, int16_t year, uint16_t month, uint16_t day)
{
    ts.julianDay = DateToJulianDayChecked(year, month, day);
}

void DbTimestampSetTime(DbTimestamp& ts, uint16_t hour, uint16_t minute, uint16_t second)
{
    ts.secondsOfDay = static_cast<int32_t>(TimeToSeconds(hour, minute, second));
}

void DbTimestampGetDate(const DbTimestamp& ts, int16_t& year, uint16_t& month, uint16_t& day)
{
    JulianDayToDate(ts.julianDay, year, month, day);
}

void DbTimestampGetTime(const DbTimestamp& ts, uint16_t& hour, uint16_t& minute, uint16_t& second)
{
    SecondsToTime(ts.secondsOfDay, hour, minute, second);
}

uint16_t DbTimestampGetMilliseconds(const DbTimestamp& ts)
{
    return static_cast<uint16_t>(ts.nanoseconds / kNanosecondsPerMillisecond);
}

SYSTEMTIME& DbTimestampToSystemTime(const DbTimestamp& ts, SYSTEMTIME& st)
{
    st = SYSTEMTIME{};
    int16_t year = 0;
    JulianDayToDate(ts.julianDay, year, st.wMonth, st.wDay);
    st.wYear = static_cast<WORD>(year);
    SecondsToTime(ts.secondsOfDay, st.wHour, st.wMinute, st.wSecond);
    st.wMilliseconds = DbTimestampGetMilliseconds(ts);
    return st;
}

void DbTimestampFromSystemTime(DbTimestamp& ts, const SYSTEMTIME& st)
{
    ts.julianDay = DateToJulianDayChecked(static_cast<int16_t>(st.wYear), st.wMonth, st.wDay);
    ts.secondsOfDay = static_cast<int32_t>(TimeToSeconds(st.wHour, st.wMinute, st.wSecond));
    ts.nanoseconds = uint32_t{st.wMilliseconds} * kNanosecondsPerMillisecond;
}

void DbTimestampFromOleDate(DbTimestamp& ts, DATE date)
{
    // A value outside the dates an OLE date can hold (or not a number) names no day and no time; it
    // becomes the timestamp without either rather than a number that does not fit the fields.
    if (!(date >= kOleDateMinimum && date < kOleDateMaximum))
    {
        ts.julianDay = -1;
        ts.secondsOfDay = 0;
        ts.nanoseconds = 0;
        return;
    }
    // The band around kOleDateNoDate is a timestamp without a date but with any time of day.
    bool hasDate = !(date > kOleDateNoDate - 1.0 && date <= kOleDateNoDate);
    if (!hasDate)
    {
        ts.julianDay = -1;
    }
    else
    {
        double day;
        if (date >= 0.0)
        {
            day = std::trunc(date + kOleDateZeroJulianDay);
        }
        else
        {
            SYSTEMTIME st{};
            // Only the date part is converted: the whole value would round into the next day just
            // before midnight, and the time of day is read from the fraction below. A date the
            // system cannot convert (before the year 100) has no day number.
            if (VariantTimeToSystemTime(std::trunc(date), &st))
                day = DateToJulianDayChecked(static_cast<int16_t>(st.wYear), st.wMonth, st.wDay);
            else
                day = -1;
        }
        // A shift from the registry may be any 32-bit number; the day is kept within the field.
        const double shifted = std::trunc(day - GetNumberOfYearToShift() * 365.25);
        ts.julianDay = static_cast<int32_t>(std::clamp(shifted, double(INT32_MIN), double(INT32_MAX)));
    }

    double fraction = std::fabs(date - std::trunc(date));
    double t = (fraction + kOleTimeEpsilon) * kSecondsPerDay;
    ts.secondsOfDay = static_cast<int32_t>(std::trunc(t));
    double milliseconds = std::floor((t - std::trunc(t)) * 1000.0 + 0.5);
    ts.nanoseconds = static_cast<uint32_t>(milliseconds) * kNanosecondsPerMillisecond;
    if (ts.nanoseconds >= kNanosecondsPerSecond)
    {
        ts.secondsOfDay += 1;
        ts.nanoseconds %= kNanosecondsPerSecond;
        if (ts.secondsOfDay >= kSecondsPerDay)
        {
            ts.secondsOfDay %= kSecondsPerDay;
            // A timestamp without a date stays without one: there is no day to carry into.
            if (hasDate)
                ts.julianDay += 1;
        }
    }
}

void GetCurrentDbTimestamp(DbTimestamp& ts)
{
    const SDateTime now = SDateTime::GetCurrentDateTime();
    const STimeZone local = STimeZone::TZ_Local;
    ts.julianDay = DateToJulianDayChecked(static_cast<int16_t>(now.getYear(local)),
                                          static_cast<uint16_t>(now.getMonth(local)),
                                          static_cast<uint16_t>(now.getDay(local)));
    ts.secondsOfDay = static_cast<int32_t>(TimeToSeconds(static_cast<uint16_t>(now.getHour(local)),
                                                         static_cast<uint16_t>(now.getMinute(local)),
                                                         static_cast<uint16_t>(now.getSecond())));
    ts.nanoseconds = static_cast<uint32_t>(now.getMillisecond()) * kNanosecondsPerMillisecond;
}

void GetCurrentDbDate(DbTimestamp& ts)
{
    GetCurrentDbTimestamp(ts);
    ts.secondsOfDay = 0;
    ts.nanoseconds = 0;
}

int32_t GetNumberOfYearToShift()
{
    if (s_yearShiftRead.load(std::memory_order_acquire))
        return s_yearShift.load(std::memory_order_relaxed);
    OLECHAR text[kYearShiftBufferChars] = {};
    if (ReadRegistryOption(kProductKey, kDatabaseSubkey, kYearShiftValue, text, kYearShiftBufferChars) && text[0])
        s_yearShift.store(wcstol(text, nullptr, 10), std::memory_order_relaxed);
    s_yearShiftRead.store(true, std::memory_order_release);
    return s_yearShift.load(std::memory_order_relaxed);
}

void OleDecimalToUInt96(uint32_t words[3], const DECIMAL& value)
{
    if (g_assertsEnabled && value.u1.s.scale != 0)
        AssertToLogfile(kAssertSource, kDecimalScaleAssertLine, "VV_SIGNSCALE(oleDecimal, scale) == 0");
    if (g_assertsEnabled && value.u1.s.sign != 0)
        AssertToLogfile(kAssertSource, kDecimalSignAssertLine, "VV_SIGNSCALE(oleDecimal, sign) == 0");
    words[0] = value.Hi32;
    words[1] = value.u2.s.Mid32;
    words[2] = value.u2.s.Lo32;
}
