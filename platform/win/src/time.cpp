// Calendar conversions between FILETIME (100 ns since 1601-01-01 UTC) and SYSTEMTIME, on day numbers of
// the proleptic Gregorian calendar.
#include "win/time.h"

#include "win/errors.h"
#include "win/lasterror.h"

#include <ctime>

namespace
{
constexpr int64_t kTicksPerSecond = 10000000;
// 864,000,000,000 ticks, too many for 32 bits.
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr int64_t kUnixEpochTicks = 116444736000000000LL; // 1970-01-01 as a FILETIME
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

// Days since 1970-01-01 of a civil date, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The -3 wraps in unsigned arithmetic and still yields m - 3, so March is 0 and February 11.
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 would otherwise give year 400 instead of 399.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year.
    y += m <= 2;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

uint64_t ticksOf(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME fileTimeOf(uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// Expects ticks of zero or more, as a negative remainder would give negative parts. Anything finer
// than a millisecond is cut off.
void systemTimeOf(int64_t ticks, SYSTEMTIME& st)
{
    int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    int64_t y;
    unsigned m, d;
    civilFromDays(days + daysFromCivil(1601, 1, 1), y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // Sunday is 0, so day 0 must come out as 1.
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
    st.wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60) % 60);
    st.wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    st.wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
}

int64_t nowTicks()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochTicks + static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

// The local zone's offset from UTC now, in ticks (Windows applies today's offset to any time here too).
int64_t localOffsetTicks()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}
} // namespace

namespace win
{
// Times before 1601 become 0; the earliest second that fits is -11644473600.
FILETIME fileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    int64_t ticks = kUnixEpochTicks + seconds * kTicksPerSecond + nanoseconds / 100;
    return fileTimeOf(static_cast<uint64_t>(ticks < 0 ? 0 : ticks));
}
} // namespace win

extern "C" void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
{
    *lpSystemTimeAsFileTime = fileTimeOf(static_cast<uint64_t>(nowTicks()));
}

extern "C" void GetSystemTime(LPSYSTEMTIME lpSystemTime) { systemTimeOf(nowTicks(), *lpSystemTime); }

extern "C" void GetLocalTime(LPSYSTEMTIME lpSystemTime)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local;
    localtime_r(&ts.tv_sec, &local);
    // The offset belongs to the same clock reading that is converted, so the two can't straddle a
    // change of daylight saving time.
    int64_t ticks = kUnixEpochTicks + (static_cast<int64_t>(ts.tv_sec) + local.tm_gmtoff) * kTicksPerSecond +
                    ts.tv_nsec / 100;
    systemTimeOf(ticks, *lpSystemTime);
}

extern "C" BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime)
{
    // The top bit is refused before the value is taken as signed.
    if (!lpFileTime || !lpSystemTime || ticksOf(*lpFileTime) > kMaxFileTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    systemTimeOf(static_cast<int64_t>(ticksOf(*lpFileTime)), *lpSystemTime);
    return TRUE;
}

extern "C" BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime)
{
    const SYSTEMTIME* s = lpSystemTime;
    // The month is checked before daysInMonth uses it as an array index. The last year allowed is
    // 30827 because the largest FILETIME falls within 30828. The day of the week is not looked at.
    if (!s || !lpFileTime || s->wYear < 1601 || s->wYear > 30827 || s->wMonth < 1 || s->wMonth > 12 || s->wDay < 1 ||
        s->wDay > daysInMonth(s->wYear, s->wMonth) || s->wHour > 23 || s->wMinute > 59 || s->wSecond > 59 ||
        s->wMilliseconds > 999)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = daysFromCivil(s->wYear, s->wMonth, s->wDay) - daysFromCivil(1601, 1, 1);
    int64_t ticks = days * kTicksPerDay +
                    ((s->wHour * 60 + s->wMinute) * 60 + s->wSecond) * kTicksPerSecond + s->wMilliseconds * 10000LL;
    *lpFileTime = fileTimeOf(static_cast<uint64_t>(ticks));
    return TRUE;
}

extern "C" BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime)
{
    if (!lpFileTime || !lpLocalFileTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // At UTC+2 this adds 72,000,000,000 ticks. A result before 1601 is stored as 0.
    int64_t t = static_cast<int64_t>(ticksOf(*lpFileTime)) + localOffsetTicks();
    *lpLocalFileTime = fileTimeOf(static_cast<uint64_t>(t < 0 ? 0 : t));
    return TRUE;
}

extern "C" BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime)
{
    if (!lpLocalFileTime || !lpFileTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Undoes FileTimeToLocalFileTime only while the zone's offset is the same at both calls.
    int64_t t = static_cast<int64_t>(ticksOf(*lpLocalFileTime)) - localOffsetTicks();
    *lpFileTime = fileTimeOf(static_cast<uint64_t>(t < 0 ? 0 : t));
    return TRUE;
}
