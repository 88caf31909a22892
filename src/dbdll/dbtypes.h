// Dates and times of the driver API: the 12-byte DbTimestamp, the calendar arithmetic between dates
// and day numbers, and the conversions from and to SYSTEMTIME and the OLE Automation DATE.
// Day numbers count from 1 January 4713 BC (day 0); the Julian calendar runs until 4 October 1582 and
// the Gregorian from 15 October 1582 on. Years before 1 are negative; there is no year 0 in the
// numbering (year 0, when given, is numbered like year -1).
// Everything here is re-entrant except the year shift's one-time registry read.
#pragma once

#include "com/variant.h"
#include "win/types.h"

#include <cstdint>

// The value of the driver value types dateValue (9), timeValue (10) and datetimeValue (15).
struct DbTimestamp
{
    int32_t julianDay;     // -1: no date
    int32_t secondsOfDay;  // 0 to 86399; -1: no time
    uint32_t nanoseconds;  // 0 to 999,999,999
};
static_assert(sizeof(DbTimestamp) == 12, "DbTimestamp is the driver API's 12-byte record");

// The day number and the OLE date of 30 December 1899 (DATE 0.0), and the DATE of a timestamp
// without a date.
inline constexpr int32_t kOleDateZeroJulianDay = 2415018;
inline constexpr double kOleDateNoDate = -656600.0;
// The range of an OLE date: 1 January 100 to the end of 31 December 9999.
inline constexpr double kOleDateMinimum = -657434.0;
inline constexpr double kOleDateMaximum = 2958466.0;

// Unvalidated: any year, month and day give a number.
int32_t DateToJulianDay(int16_t year, uint16_t month, uint16_t day);
void JulianDayToDate(int32_t julianDay, int16_t& year, uint16_t& month, uint16_t& day);
bool IsLeapYear(int16_t year);
// 0 for a month outside 1 to 12.
uint16_t DaysInMonth(uint16_t month, int16_t year);
// -1 for a date that does not exist (year below -4713, month outside 1 to 12, day 0 or past the
// month's end).
int32_t DateToJulianDayChecked(int16_t year, uint16_t month, uint16_t day);

uint32_t TimeToSeconds(uint16_t hour, uint16_t minute, uint16_t second);
void SecondsToTime(int32_t seconds, uint16_t& hour, uint16_t& minute, uint16_t& second);

DbTimestamp& MakeDbTimestamp(DbTimestamp& ts, int16_t year, uint16_t month, uint16_t day, uint16_t hour,
                             uint16_t minute, uint16_t second, uint32_t nanoseconds);
void DbTimestampSetDate(DbTimestamp& ts, int16_t year, uint16_t month, uint16_t day);
void DbTimestampSetTime(DbTimestamp& ts, uint16_t hour, uint16_t minute, uint16_t second);
void DbTimestampGetDate(const DbTimestamp& ts, int16_t& year, uint16_t& month, uint16_t& day);
void DbTimestampGetTime(const DbTimestamp& ts, uint16_t& hour, uint16_t& minute, uint16_t& second);
uint16_t DbTimestampGetMilliseconds(const DbTimestamp& ts);

SYSTEMTIME& DbTimestampToSystemTime(const DbTimestamp& ts, SYSTEMTIME& st);
void DbTimestampFromSystemTime(DbTimestamp& ts, const SYSTEMTIME& st);
void DbTimestampFromOleDate(DbTimestamp& ts, DATE date);

void GetCurrentDbTimestamp(DbTimestamp& ts);
void GetCurrentDbDate(DbTimestamp& ts);

// Whole years by which stored dates are shifted ("NumberOfYearToShift" under the product key's
// "Database" subkey, current user first). Read once per process; 0 when not set.
int32_t GetNumberOfYearToShift();

// The 96-bit magnitude of a whole, non-negative DECIMAL, most significant word first.
void OleDecimalToUInt96(uint32_t words[3], const DECIMAL& value);
