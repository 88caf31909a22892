// The locales that conversions know. Texts follow the locale's short date, long time and number
// settings as Windows has them; there are no user overrides here.
//   1033 (en-US): "1.5", "10/24/2010 9:05:03 AM"
//   2057 (en-GB): "1.5", "24/10/2010 09:05:03"
//   1031 (de-DE): "1,5", "24.10.2010 09:05:03"
//   127 (invariant): "1.5", "10/24/2010 09:05:03"
// LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, LOCALE_NEUTRAL and every other locale are read as 1033:
// the process has no user settings of its own to take.
#pragma once

#include "win/types.h"

namespace com::detail
{
enum class DateOrder
{
    MonthDayYear,
    DayMonthYear,
};

struct LocaleInfo
{
    char16_t decimal;
    char16_t thousands;
    DateOrder order;
    char16_t dateSeparator;
    bool padDayMonth;         // "05/03/2010" rather than "5/3/2010"
    bool twelveHour;          // "9:05:03 AM" rather than "09:05:03"
    const char16_t* trueText; // for VARIANT_LOCALBOOL
    const char16_t* falseText;
};

const LocaleInfo& localeFor(LCID lcid);
} // namespace com::detail
