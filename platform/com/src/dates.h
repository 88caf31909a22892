// OLE dates: days since 1899-12-30 with the time of day as the fraction. For a date before that day
// the fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00. Valid dates run from
// 0100-01-01 (-657434) to 9999-12-31 23:59:59.
#pragma once

#include "locale.h"

#include "com/variant.h"

#include <string>
#include <string_view>

namespace com::detail
{
inline constexpr double kMinDate = -657434.0;
inline constexpr double kMaxDateExclusive = 2958466.0;

// The date's text in the locale: date and time, the date alone at midnight, the time alone on day 0.
HRESULT formatDate(DATE date, const LocaleInfo& locale, ULONG flags, std::u16string& out);
// Reads a date, a time or both: the locale's numeric date order (the other order when the first does
// not make a date), ISO "yyyy-mm-dd", times "h:mm[:ss]" with an optional AM/PM, separated by blanks
// or "T". DISP_E_TYPEMISMATCH for any other text.
HRESULT parseDate(std::u16string_view text, const LocaleInfo& locale, DATE& out);
} // namespace com::detail
