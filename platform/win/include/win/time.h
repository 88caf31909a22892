// Wall-clock time in Windows' forms: SYSTEMTIME (calendar fields, Gregorian) and FILETIME (100-nanosecond
// intervals since 1 January 1601 UTC). Local time follows the process's time zone (TZ). No shared state.
#pragma once

#include "win/types.h"

extern "C" {
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
// FALSE with ERROR_INVALID_PARAMETER for a time past the year 30827 or fields out of range.
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
}

namespace win
{
// A FILETIME from seconds and nanoseconds since 1970 (a struct timespec's fields).
FILETIME fileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
} // namespace win
