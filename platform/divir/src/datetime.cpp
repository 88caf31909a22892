/*
 * Splits a count of milliseconds since the epoch into calendar and clock parts, in local time or
 * UTC. Getters that take a zone go through brokenDown, where the C library does the calendar work
 * on whole seconds; the millisecond is taken from the count itself.
 */
#include "divir/datetime.h"

#include <chrono>
#include <ctime>

namespace
{
// Rounds toward minus infinity, where C++ division rounds toward zero: -1 ms gives second -1, not
// 0, so moments before the epoch fall in the right second.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

std::tm brokenDown(int64_t ms, STimeZone zone)
{
    const std::time_t seconds = static_cast<std::time_t>(floorDiv(ms, 1000));
    std::tm parts{};
    if (zone == STimeZone::TZ_Local)
        localtime_r(&seconds, &parts);
    else
        gmtime_r(&seconds, &parts);
    return parts;
}
} // namespace

SDateTime SDateTime::GetCurrentDateTime()
{
    using namespace std::chrono;
    return SDateTime(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

int32_t SDateTime::getYear(STimeZone zone) const { return brokenDown(m_ms, zone).tm_year + 1900; }
int32_t SDateTime::getMonth(STimeZone zone) const { return brokenDown(m_ms, zone).tm_mon + 1; }
int32_t SDateTime::getDay(STimeZone zone) const { return brokenDown(m_ms, zone).tm_mday; }
int32_t SDateTime::getDayOfWeek(STimeZone zone) const { return brokenDown(m_ms, zone).tm_wday; }
int32_t SDateTime::getHour(STimeZone zone) const { return brokenDown(m_ms, zone).tm_hour; }
int32_t SDateTime::getMinute(STimeZone zone) const { return brokenDown(m_ms, zone).tm_min; }
int32_t SDateTime::getSecond() const { return static_cast<int32_t>(floorDiv(m_ms, 1000) % 60 + 60) % 60; }
// Never negative, since the floored second is at or before m_ms: for -1 it is -1 - (-1000) = 999.
int32_t SDateTime::getMillisecond() const { return static_cast<int32_t>(m_ms - floorDiv(m_ms, 1000) * 1000); }

SDate SDateTime::getDate(STimeZone zone) const
{
    const std::tm t = brokenDown(m_ms, zone);
    return SDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

STime SDateTime::getTime(STimeZone zone) const
{
    const std::tm t = brokenDown(m_ms, zone);
    return STime{t.tm_hour, t.tm_min, t.tm_sec, getMillisecond()};
}
