// Exact decimal numbers and number texts for the OLE Automation conversions. Integers, currency and
// DECIMAL meet in Exact, a sign, a 128-bit mantissa and a count of decimal places, so that no
// conversion between them goes through binary floating point.
#pragma once

#include "locale.h"

#include "com/variant.h"

#include <string>
#include <string_view>

namespace com::detail
{
using uint128 = unsigned __int128;
using int128 = __int128;

struct Exact
{
    bool negative = false;
    uint128 mantissa = 0; // value = mantissa / 10^scale
    int scale = 0;
};

// A number text as its digits and a power of ten: value = digits * 10^exponent.
struct ParsedNumber
{
    bool negative = false;
    std::string digits; // no leading zeros; empty for zero
    int exponent = 0;
};

// Reads a number as the conversions from text do: blanks around it, a sign in front or parentheses
// around it, the locale's thousands separator between digits of the whole part, its decimal separator,
// an exponent, or "&H" / "&O" with hexadecimal or octal digits. Anything else is DISP_E_TYPEMISMATCH.
HRESULT parseNumber(std::u16string_view text, const LocaleInfo& locale, ParsedNumber& out);

double toDouble(const ParsedNumber& number);
// Rounds half to even to at most maxScale places; DISP_E_OVERFLOW when the digits exceed the mantissa.
HRESULT toExact(const ParsedNumber& number, int maxScale, Exact& out);

// Rounds half to even to newScale places (newScale below the number's scale).
Exact roundToScale(const Exact& value, int newScale);
// Rounds toward minus infinity to a whole number.
Exact floorToWhole(const Exact& value);
// -1, 0 or 1.
int compare(const Exact& a, const Exact& b);
double toDouble(const Exact& value);
Exact fromInteger(int128 value);
// The whole value, when it has no fraction after rounding to scale 0; false when it does not fit 127 bits.
bool toInteger(const Exact& value, int128& out);
// The value of a double with 15 significant digits, as Windows turns reals into decimals.
HRESULT exactFromDouble(double value, int maxScale, Exact& out);

// DECIMAL: a 96-bit mantissa and 0 to 28 places.
bool fromDecimal(const DECIMAL& d, Exact& out);
// Reduces the places when the mantissa is too wide; DISP_E_OVERFLOW when the whole part is.
HRESULT toDecimal(const Exact& value, DECIMAL& out);

// Texts: the digits with the locale's decimal separator, trailing zeros of the fraction dropped.
std::u16string formatExact(const Exact& value, const LocaleInfo& locale);
// A real with the given significant digits, in the shortest of fixed and exponent forms ("1E+20").
std::u16string formatReal(double value, int significantDigits, const LocaleInfo& locale);
std::u16string formatInteger(int128 value);
} // namespace com::detail
