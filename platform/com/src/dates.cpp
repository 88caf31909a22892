// OLE dates and their texts; VarBstrFromDate, VarDateFromStr and the SYSTEMTIME conversions.
#include "dates.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace com::detail
{
namespace
{
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 for a proleptic Gregorian date, and back (the civil calendar algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as the last months of the previous year, so a leap day falls at
    // the very end of the counted year and needs no special case.
    y -= m <= 2;
    // Integer division truncates towards zero, so negative years are shifted first to get a
    // floored 400-year era; yoe then stays in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March. For 1899-12-30 the shifted month is 9, which gives
    // (153 * 9 + 2) / 5 + 30 - 1 = 304.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365; without the corrections the
    // last days of a leap year would land in the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp is the month counted from March as 0, so 10 and 11 are January and February, which belong
    // to the next calendar year; the last line adds that year back.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

// Comes to -25569. Added to an OLE day it gives days from 1970-01-01, and subtracted it goes the
// other way.
const int64_t kEpochDays = daysFromCivil(1899, 12, 30);

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1..12, since it indexes the table; makeDate tests the month before it calls this.
unsigned daysInMonth(int y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// The calendar day (days from 1899-12-30) and the second of that day, rounded to the nearest second.
bool splitDate(DATE date, int64_t& day, int64_t& second)
{
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // rejected too.
    if (!(date >= kMinDate && date < kMaxDateExclusive))
        return false;
    // Truncation towards zero keeps the day and the time apart for negative dates: -1.25 gives day
    // -1 and fraction 0.25, second 21600. A floor would give day -2 and 0.75.
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    day = static_cast<int64_t>(whole);
    second = static_cast<int64_t>(std::floor(fraction * kSecondsPerDay + 0.5));
    // Rounding can reach 86400, which is midnight of the next day: 1.999999 becomes day 2, second
    // 0. Going forward is right before the epoch too, where -1.999999 becomes day 0.
    if (second >= kSecondsPerDay)
    {
        ++day;
        second -= kSecondsPerDay;
    }
    return true;
}

// Checks the calendar date only; secondOfDay must already be in 0..86399. On failure out is left
// as it was, so callers can use this to probe a date.
bool makeDate(int year, unsigned month, unsigned day, int64_t secondOfDay, DATE& out)
{
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    int64_t days = daysFromCivil(year, month, day) - kEpochDays;
    double time = static_cast<double>(secondOfDay) / kSecondsPerDay;
    // Before the epoch the time of day is still counted forward from midnight.
    out = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return true;
}

// Widens char by char, which is right only for 7-bit text such as the digits, separators and AM/PM
// made here.
std::u16string ascii(const char* s)
{
    return std::u16string(s, s + std::char_traits<char>::length(s));
}

std::u16string formatTime(int64_t second, const LocaleInfo& locale)
{
    int h = static_cast<int>(second / 3600);
    int m = static_cast<int>(second / 60 % 60);
    int s = static_cast<int>(second % 60);
    char text[32];
    // On the twelve-hour clock hours 0 and 12 both show as 12: second 0 is "12:00:00 AM" and
    // second 43200 is "12:00:00 PM".
    if (locale.twelveHour)
        std::snprintf(text, sizeof text, "%d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, m, s,
                      h < 12 ? "AM" : "PM");
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    return ascii(text);
}

std::u16string formatDay(int64_t day, const LocaleInfo& locale)
{
    int y;
    unsigned m, d;
    civilFromDays(day + kEpochDays, y, m, d);
    // Only the order of day and month depends on the locale; the year comes last in both.
    unsigned first = locale.order == DateOrder::DayMonthYear ? d : m;
    unsigned second = locale.order == DateOrder::DayMonthYear ? m : d;
    // The separator is narrowed for the %c below, so a locale's separator has to be an ASCII
    // character.
    char sep = static_cast<char>(locale.dateSeparator);
    char text[32];
    if (locale.padDayMonth)
        std::snprintf(text, sizeof text, "%02u%c%02u%c%04d", first, sep, second, sep, y);
    else
        std::snprintf(text, sizeof text, "%u%c%u%c%04d", first, sep, second, sep, y);
    return ascii(text);
}

// A date text as numbers and the marks between them.
struct Token
{
    enum Kind
    {
        Number,
        DateSeparator,
        TimeSeparator,
        Meridiem,
        Break, // blanks or the ISO "T" between date and time
    } kind;
    int value = 0;  // Number: the value; Meridiem: 0 for AM, 12 for PM
    int digits = 0; // Number: how many digits it had
};

// Stops with false at the first character that fits no token, leaving the tokens read so far in
// the vector. It checks no order or ranges; parseDate does that.
bool tokenize(std::u16string_view text, const LocaleInfo& locale, std::vector<Token>& tokens)
{
    size_t i = 0;
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    while (i < text.size())
    {
        char16_t c = text[i];
        if (c >= u'0' && c <= u'9')
        {
            Token t{Token::Number};
            while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            {
                // Nine digits are the most that fit an int whatever they are. Later digits are
                // counted but not added, so "1234567890" has value 123456789 and digits 10.
                if (t.digits < 9)
                    t.value = t.value * 10 + (text[i] - u'0');
                ++t.digits;
                ++i;
            }
            tokens.push_back(t);
        }
        else if (c == u' ' || c == u'\t' || c == u',')
        {
            // A whole run of blanks, tabs and commas becomes a single Break, so the parser never
            // has to skip more than one.
            while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u','))
                ++i;
            tokens.push_back({Token::Break});
        }
        else if (c == u'T' && !tokens.empty() && tokens.back().kind == Token::Number && i + 1 < text.size() &&
                 text[i + 1] >= u'0' && text[i + 1] <= u'9')
        {
            // Only an upper-case T directly between two digits gets here; any other T makes the
            // text fail.
            ++i;
            tokens.push_back({Token::Break});
        }
        else if (c == u'/' || c == u'-' || c == u'.' || c == locale.dateSeparator)
        {
            // The three common marks are accepted in every locale, besides the locale's own, and
            // the token does not keep which one it was. "24.10/2010" therefore reads like
            // "24/10/2010".
            ++i;
            tokens.push_back({Token::DateSeparator});
        }
        else if (c == u':')
        {
            ++i;
            tokens.push_back({Token::TimeSeparator});
        }
        else if ((upper(c) == u'A' || upper(c) == u'P') && i + 1 < text.size() && upper(text[i + 1]) == u'M')
        {
            Token t{Token::Meridiem};
            t.value = upper(c) == u'P' ? 12 : 0;
            tokens.push_back(t);
            i += 2;
        }
        else
        {
            return false;
        }
    }
    return true;
}

// Goes by the digits typed, not the value: "29" is 2029 and "30" is 1930, but "0029" stays 29,
// which makeDate then refuses as a year below 100.
int expandYear(const Token& t)
{
    // Two-digit years fall in 1930..2029, as Windows' default cut-off has it.
    if (t.digits <= 2)
        return t.value < 30 ? 2000 + t.value : 1900 + t.value;
    return t.value;
}
} // namespace

HRESULT formatDate(DATE date, const LocaleInfo& locale, ULONG flags, std::u16string& out)
{
    int64_t day, second;
    if (!splitDate(date, day, second))
        return E_INVALIDARG;
    bool timeOnly = (flags & VAR_TIMEVALUEONLY) != 0;
    bool dateOnly = (flags & VAR_DATEVALUEONLY) != 0;
    // Time wins when both flags are set. Day 0 stands for "no date", so 0.0 gives just the
    // midnight time, unless VAR_DATEVALUEONLY asks for the day.
    if (timeOnly || (!dateOnly && day == 0))
        out = formatTime(second, locale);
    else if (dateOnly || second == 0)
        out = formatDay(day, locale);
    else
        out = formatDay(day, locale) + u" " + formatTime(second, locale);
    return S_OK;
}

HRESULT parseDate(std::u16string_view text, const LocaleInfo& locale, DATE& out)
{
    std::vector<Token> tokens;
    if (!tokenize(text, locale, tokens))
        return DISP_E_TYPEMISMATCH;
    // Drop breaks at either end and collapse the rest, so the text reads as date, break, time.
    while (!tokens.empty() && tokens.front().kind == Token::Break)
        tokens.erase(tokens.begin());
    while (!tokens.empty() && tokens.back().kind == Token::Break)
        tokens.pop_back();
    if (tokens.empty())
        return DISP_E_TYPEMISMATCH;

    size_t i = 0;
    // False past the last token, so the look-ahead below needs no bounds checks of its own.
    auto at = [&](size_t k, Token::Kind kind) { return k < tokens.size() && tokens[k].kind == kind; };

    bool haveDate = false;
    // These defaults are day 0, so a text with only a time yields just the fraction: "06:00" gives
    // 0.25.
    int year = 1899;
    unsigned month = 12, day = 30;
    // A date: three numbers with date separators between them.
    if (at(0, Token::Number) && at(1, Token::DateSeparator) && at(2, Token::Number) &&
        at(3, Token::DateSeparator) && at(4, Token::Number))
    {
        const Token& a = tokens[0];
        const Token& b = tokens[2];
        const Token& c = tokens[4];
        i = 5;
        haveDate = true;
        DATE probe;
        // A first number of three or more digits is the year, and year, month, day is then read in
        // that order whatever the locale says.
        if (a.digits >= 3)
        {
            year = a.value;
            month = static_cast<unsigned>(b.value);
            day = static_cast<unsigned>(c.value);
        }
        else
        {
            bool dayFirst = locale.order == DateOrder::DayMonthYear;
            year = expandYear(c);
            // In a month-first locale "24/10/2010" gives month 24, which makes no date, so the
            // swap below reads it as 24 October. "05/03/2010" is valid at once and stays 3 May.
            month = static_cast<unsigned>(dayFirst ? b.value : a.value);
            day = static_cast<unsigned>(dayFirst ? a.value : b.value);
            // A text that makes no date in the locale's order is read in the other, as Windows does.
            if (!makeDate(year, month, day, 0, probe))
                std::swap(month, day);
        }
        if (!makeDate(year, month, day, 0, probe))
            return DISP_E_TYPEMISMATCH;
        if (at(i, Token::Break))
            ++i;
    }

    int64_t second = 0;
    if (i < tokens.size())
    {
        // A time: hours, then minutes and seconds after colons, then AM or PM.
        if (!at(i, Token::Number))
            return DISP_E_TYPEMISMATCH;
        int fields[3] = {tokens[i].value, 0, 0};
        int count = 1;
        ++i;
        // Takes a colon only together with a number after it. The stray colon in "9:05:" stays
        // unread and fails the check that all tokens were used.
        while (count < 3 && at(i, Token::TimeSeparator) && at(i + 1, Token::Number))
        {
            fields[count++] = tokens[i + 1].value;
            i += 2;
        }
        if (at(i, Token::Break))
            ++i;
        int hour = fields[0];
        // With AM or PM a lone hour is enough, so "9 PM" is a time while "9" is not.
        if (at(i, Token::Meridiem))
        {
            if (hour < 1 || hour > 12)
                return DISP_E_TYPEMISMATCH;
            // The remainder turns 12 into 0 before the PM offset is added: 12 AM is 0, 12 PM is 12
            // and 9 PM is 21.
            hour = hour % 12 + tokens[i].value;
            ++i;
        }
        else if (count == 1)
        {
            return DISP_E_TYPEMISMATCH; // a lone number is no time
        }
        // Tokens left over mean text after the time, which is refused. The limits keep second at
        // 86399 or below, as makeDate needs.
        if (i != tokens.size() || hour > 23 || fields[1] > 59 || fields[2] > 59)
            return DISP_E_TYPEMISMATCH;
        second = hour * 3600 + fields[1] * 60 + fields[2];
    }
    else if (!haveDate)
    {
        return DISP_E_TYPEMISMATCH;
    }
    // The first write to out, so a text that fails earlier leaves the caller's value alone.
    if (!makeDate(year, month, day, second, out))
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}
} // namespace com::detail

using namespace com::detail;

// Milliseconds are not kept: the time is rounded to the nearest second, as Windows does.
extern "C" INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime)
{
    int64_t day, second;
    // A null pointer or a date out of range returns before any field of the structure is written.
    if (!lpSystemTime || !splitDate(vtime, day, second))
        return FALSE;
    int y;
    unsigned m, d;
    civilFromDays(day + kEpochDays, y, m, d);
    lpSystemTime->wYear = static_cast<WORD>(y);
    lpSystemTime->wMonth = static_cast<WORD>(m);
    lpSystemTime->wDay = static_cast<WORD>(d);
    // 1899-12-30 was a Saturday; Sunday is 0.
    lpSystemTime->wDayOfWeek = static_cast<WORD>(((day % 7) + 7 + 6) % 7);
    lpSystemTime->wHour = static_cast<WORD>(second / 3600);
    lpSystemTime->wMinute = static_cast<WORD>(second / 60 % 60);
    lpSystemTime->wSecond = static_cast<WORD>(second % 60);
    lpSystemTime->wMilliseconds = 0;
    return TRUE;
}

// wMilliseconds and wDayOfWeek are ignored, as Windows does. Fields out of range fail.
extern "C" INT SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DOUBLE* pvtime)
{
    if (!lpSystemTime || !pvtime)
        return FALSE;
    const SYSTEMTIME& st = *lpSystemTime;
    // makeDate does not check the time of day, so it is checked here; the date fields, including
    // years 100 to 9999, are left to makeDate.
    if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
        return FALSE;
    DATE date;
    if (!makeDate(st.wYear, st.wMonth, st.wDay, st.wHour * 3600 + st.wMinute * 60 + st.wSecond, date))
        return FALSE;
    *pvtime = date;
    return TRUE;
}

extern "C" HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut)
{
    if (!pbstrOut)
        return E_INVALIDARG;
    *pbstrOut = nullptr;
    std::u16string text;
    // On failure *pbstrOut stays null. On success the caller owns the BSTR and frees it with
    // SysFreeString.
    HRESULT hr = formatDate(dateIn, localeFor(lcid), dwFlags, text);
    if (FAILED(hr))
        return hr;
    *pbstrOut = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *pbstrOut ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT VarDateFromStr(const OLECHAR* strIn, LCID lcid, ULONG /*dwFlags*/, DATE* pdateOut)
{
    if (!strIn || !pdateOut)
        return E_INVALIDARG;
    // The text is read up to its terminator, and *pdateOut changes only on success.
    return parseDate(std::u16string_view(strIn), localeFor(lcid), *pdateOut);
}
