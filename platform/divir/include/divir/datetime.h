// Dates and times of the utility library. SDateTime is a moment (milliseconds since 1970 UTC); its parts
// are read in a zone, local or UTC. SDate and STime are plain parts, as a locale formats them.
#pragma once

#include <cstdint>

enum class STimeZone
{
    TZ_UTC,
    TZ_Local
};

struct SDate
{
    int32_t year = 1970;
    int32_t month = 1; // 1..12
    int32_t day = 1;   // 1..31
};

struct STime
{
    int32_t hour = 0; // 0..23
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

class SDateTime
{
public:
    explicit SDateTime(int64_t millisecondsSinceEpoch = 0) : m_ms(millisecondsSinceEpoch) {}
    static SDateTime GetCurrentDateTime();

    int32_t getYear(STimeZone zone) const;
    int32_t getMonth(STimeZone zone) const;
    int32_t getDay(STimeZone zone) const;
    // 0 for Sunday to 6 for Saturday, as SYSTEMTIME counts.
    int32_t getDayOfWeek(STimeZone zone) const;
    int32_t getHour(STimeZone zone) const;
    int32_t getMinute(STimeZone zone) const;
    // Seconds and milliseconds are the same in every zone.
    int32_t getSecond() const;
    int32_t getMillisecond() const;
    SDate getDate(STimeZone zone) const;
    STime getTime(STimeZone zone) const;
    int64_t millisecondsSinceEpoch() const { return m_ms; }

private:
    int64_t m_ms;
};
