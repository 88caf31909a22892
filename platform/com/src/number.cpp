#include "number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace com::detail
{
namespace
{
constexpr int kMaxMantissaDigits = 38; // every 38-digit number fits 128 bits
constexpr int kMaxDecimalScale = 28;
// The first mantissa too wide for the 96 bits of a DECIMAL.
const uint128 kDecimalLimit = static_cast<uint128>(1) << 96;

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0;
}

// The result fits for n up to 38; 10^39 would exceed 128 bits.
uint128 pow10(int n)
{
    uint128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// A text of zeros only becomes the empty string, which stands for zero.
std::string stripLeadingZeros(std::string digits)
{
    size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

// Keeps the first `keep` digits, rounding half to even on the rest. May carry into a new digit.
std::string roundDigits(const std::string& digits, size_t keep)
{
    if (keep >= digits.size())
        return digits;
    std::string kept = digits.substr(0, keep);
    char first = digits[keep];
    bool restNonZero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
    // On an exact half the last kept digit decides: "125" cut to two digits stays "12", while
    // "135" becomes "14". With nothing kept, the digit counts as an even zero.
    bool lastOdd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
    bool up = first > '5' || (first == '5' && (restNonZero || lastOdd));
    if (!up)
        return kept;
    // The carry runs leftwards through the nines: "996" cut to two digits turns "99" into "00" and
    // returns "100", one digit longer than asked.
    size_t i = kept.size();
    while (i > 0)
    {
        --i;
        if (kept[i] != '9')
        {
            ++kept[i];
            return kept;
        }
        kept[i] = '0';
    }
    return "1" + kept;
}

std::string mantissaDigits(uint128 m)
{
    std::string s;
    while (m)
    {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    return s;
}

// Widens char by char, which is right only for ASCII; the callers pass decimal digits.
std::u16string widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Reads an unsigned 64-bit value and hands it on as decimal digits: "64" in radix 16 gives digits
// "100" with exponent 0. Here trailing zeros are not moved into the exponent. On failure out is
// left alone.
HRESULT parseRadix(std::u16string_view text, unsigned radix, ParsedNumber& out)
{
    if (text.empty())
        return DISP_E_TYPEMISMATCH;
    uint64_t value = 0;
    for (char16_t c : text)
    {
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return DISP_E_TYPEMISMATCH;
        // The digit scan accepts hexadecimal characters for either radix, so 8, 9 and the letters
        // are turned away here for octal.
        if (digit >= radix)
            return DISP_E_TYPEMISMATCH;
        // Tested before multiplying, since afterwards the value would already have wrapped.
        if (value > (UINT64_MAX - digit) / radix)
            return DISP_E_OVERFLOW;
        value = value * radix + digit;
    }
    out = ParsedNumber{};
    out.digits = stripLeadingZeros(mantissaDigits(value));
    return S_OK;
}
} // namespace

// Strips blanks, then the sign, then reads either a radix number or digits with an exponent. The
// scan stops at the first character it cannot use, and the text is accepted only if nothing is
// left over.
HRESULT parseNumber(std::u16string_view text, const LocaleInfo& locale, ParsedNumber& out)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    // Parentheses and a sign exclude each other: in "(-5)" the minus is still there when the digit
    // scan starts, so the text is refused. Blanks just inside the parentheses are refused too.
    if (text.size() >= 2 && text.front() == u'(' && text.back() == u')')
    {
        negative = true;
        text = text.substr(1, text.size() - 2);
    }
    else if (!text.empty() && (text.front() == u'-' || text.front() == u'+'))
    {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.size() >= 2 && text[0] == u'&')
    {
        char16_t kind = text[1];
        unsigned radix = (kind == u'H' || kind == u'h') ? 16 : (kind == u'O' || kind == u'o') ? 8 : 0;
        if (!radix)
            return DISP_E_TYPEMISMATCH;
        HRESULT hr = parseRadix(text.substr(2), radix, out);
        // A zero never carries a sign, so "-&H0" gives plain zero.
        out.negative = negative && !out.digits.empty();
        return hr;
    }

    std::string digits;
    int fractionDigits = 0;
    bool anyDigit = false;
    bool inFraction = false;
    size_t i = 0;
    for (; i < text.size(); ++i)
    {
        char16_t c = text[i];
        if (c >= u'0' && c <= u'9')
        {
            digits.push_back(static_cast<char>(c));
            anyDigit = true;
            if (inFraction)
                ++fractionDigits;
        }
        else if (c == locale.decimal && !inFraction)
        {
            inFraction = true;
        }
        else if (c == locale.thousands && !inFraction && anyDigit && i + 1 < text.size() &&
                 text[i + 1] >= u'0' && text[i + 1] <= u'9')
        {
            // Only a digit before and one after are required, not groups of three: with a comma as
            // separator, "1,2,3" reads as 123.
            continue;
        }
        else
        {
            break;
        }
    }
    // Refuses an empty text, a lone separator, or an exponent without digits before it.
    if (!anyDigit)
        return DISP_E_TYPEMISMATCH;
    long exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E'))
    {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            expNegative = text[i++] == u'-';
        bool expDigit = false;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        {
            expDigit = true;
            // Stops growing at six digits, at most 999999, so the exponent cannot overflow however
            // long the text is; the remaining digits are still consumed. Such values overflow or
            // round to zero in toExact.
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i] - u'0');
        }
        if (!expDigit)
            return DISP_E_TYPEMISMATCH;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != text.size())
        return DISP_E_TYPEMISMATCH;

    out = ParsedNumber{};
    out.digits = stripLeadingZeros(digits);
    // Each fraction digit lowers the exponent by one: "1.50e3" gives digits "150" and exponent 3 -
    // 2 = 1, and the loop below makes that "15" and 2.
    out.exponent = static_cast<int>(exponent - fractionDigits);
    // Trailing zeros move into the exponent, so the digits stay as few as the value needs.
    while (!out.digits.empty() && out.digits.back() == '0')
    {
        out.digits.pop_back();
        ++out.exponent;
    }
    if (out.digits.empty())
        out.exponent = 0;
    out.negative = negative && !out.digits.empty();
    return S_OK;
}

// The text given to strtod has no decimal separator, only digits and an exponent, so the C locale
// does not matter. A value too large comes back as infinity, not as an error.
double toDouble(const ParsedNumber& number)
{
    if (number.digits.empty())
        return 0.0;
    std::string text = (number.negative ? "-" : "") + number.digits + "e" + std::to_string(number.exponent);
    return std::strtod(text.c_str(), nullptr);
}

// A positive exponent becomes appended zeros, a negative one becomes the scale, and places beyond
// maxScale are rounded away. Digits "12345" with exponent -5 and maxScale 4 drop one digit: the
// half falls on an even 4, giving mantissa 1234 at scale 4.
HRESULT toExact(const ParsedNumber& number, int maxScale, Exact& out)
{
    out = Exact{};
    if (number.digits.empty())
        return S_OK;
    std::string digits = number.digits;
    int scale = 0;
    if (number.exponent >= 0)
    {
        // Checked before appending, as the exponent may ask for hundreds of thousands of zeros.
        // Digit "1" with exponent 37 just fits; with 38 it overflows.
        if (number.exponent + static_cast<long>(digits.size()) > kMaxMantissaDigits)
            return DISP_E_OVERFLOW;
        digits.append(static_cast<size_t>(number.exponent), '0');
    }
    else
    {
        scale = -number.exponent;
        if (scale > maxScale)
        {
            int drop = scale - maxScale;
            if (drop > static_cast<int>(digits.size()))
            {
                // Everything is below the last place kept; at most one unit of it survives the rounding.
                digits.insert(0, static_cast<size_t>(drop - static_cast<int>(digits.size())), '0');
            }
            // The extra "0" in front takes a carry and keeps at least one digit, hence the + 1 in
            // the count: "996" with one digit dropped is rounded as "0996" to "100".
            digits =
                stripLeadingZeros(roundDigits("0" + digits, digits.size() + 1 - static_cast<size_t>(drop)));
            scale = maxScale;
        }
    }
    if (static_cast<int>(digits.size()) > kMaxMantissaDigits)
        return DISP_E_OVERFLOW;
    uint128 m = 0;
    // Cannot overflow, since at most 38 digits get here.
    for (char c : digits)
        m = m * 10 + static_cast<unsigned>(c - '0');
    out.mantissa = m;
    out.scale = m ? scale : 0;
    out.negative = number.negative && m != 0;
    return S_OK;
}

// 12.345 to two places divides 12345 by 10: the quotient 1234 is even and the remainder is exactly
// half, so it stays 12.34, while 12.355 becomes 12.36. The scale is never raised; a newScale at or
// above it returns the value unchanged.
Exact roundToScale(const Exact& value, int newScale)
{
    if (newScale >= value.scale)
        return value;
    uint128 divisor = pow10(value.scale - newScale);
    uint128 q = value.mantissa / divisor;
    uint128 r = value.mantissa % divisor;
    // Exact, because the divisor is a power of ten of at least 10 and so even.
    uint128 half = divisor / 2;
    if (r > half || (r == half && (q & 1)))
        ++q;
    Exact out{value.negative && q != 0, q, newScale};
    return out;
}

// The mantissa has no sign, so dividing rounds toward zero; a negative value with a remainder
// needs one more. -1.5 gives -2 and 1.5 gives 1.
Exact floorToWhole(const Exact& value)
{
    if (value.scale == 0)
        return value;
    uint128 divisor = pow10(value.scale);
    uint128 q = value.mantissa / divisor;
    if (value.negative && value.mantissa % divisor != 0)
        ++q;
    return Exact{value.negative && q != 0, q, 0};
}

int compare(const Exact& a, const Exact& b)
{
    bool aZero = a.mantissa == 0;
    bool bZero = b.mantissa == 0;
    if (aZero && bZero)
        return 0;
    bool aNeg = a.negative && !aZero;
    bool bNeg = b.negative && !bZero;
    if (aNeg != bNeg)
        return aNeg ? -1 : 1;
    // Same sign: compare magnitudes at a common scale. A mantissa that would overflow when scaled up is
    // the larger, since every mantissa here is below 10^38.
    uint128 ma = a.mantissa;
    uint128 mb = b.mantissa;
    int magnitude = 0;
    if (a.scale != b.scale)
    {
        // The side with fewer places is scaled up, since dividing the other would lose digits. For
        // 1.5 and 1.25, mantissa 15 becomes 150 and is compared with 125.
        uint128& up = a.scale < b.scale ? ma : mb;
        int steps = a.scale < b.scale ? b.scale - a.scale : a.scale - b.scale;
        bool overflow = false;
        for (int i = 0; i < steps && !overflow; ++i)
        {
            if (up > (~static_cast<uint128>(0)) / 10)
                overflow = true;
            else
                up *= 10;
        }
        if (overflow)
            magnitude = (&up == &ma) ? 1 : -1;
    }
    if (magnitude == 0)
        magnitude = ma < mb ? -1 : ma > mb ? 1 : 0;
    // Among negative values the larger magnitude is the smaller number.
    return aNeg ? -magnitude : magnitude;
}

double toDouble(const Exact& value)
{
    if (value.mantissa == 0)
        return 0.0;
    std::string text =
        (value.negative ? "-" : "") + mantissaDigits(value.mantissa) + "e-" + std::to_string(value.scale);
    return std::strtod(text.c_str(), nullptr);
}

Exact fromInteger(int128 value)
{
    Exact out;
    out.negative = value < 0;
    // The lowest int128 has no positive counterpart, so 1 is added before negating and again
    // afterwards as unsigned: -5 becomes -(-4) + 1 = 5.
    out.mantissa = value < 0 ? static_cast<uint128>(-(value + 1)) + 1 : static_cast<uint128>(value);
    return out;
}

// A fraction is rounded half to even, not refused, so 2.5 gives 2. Magnitudes up to 2^126 pass,
// which leaves the cast and the negation within range; on false, out is untouched.
bool toInteger(const Exact& value, int128& out)
{
    Exact whole = roundToScale(value, 0);
    if (whole.mantissa > (static_cast<uint128>(1) << 126))
        return false;
    out = whole.negative ? -static_cast<int128>(whole.mantissa) : static_cast<int128>(whole.mantissa);
    return true;
}

HRESULT exactFromDouble(double value, int maxScale, Exact& out)
{
    if (!std::isfinite(value))
        return DISP_E_OVERFLOW;
    char text[64];
    // One digit before the point and 14 after make 15 significant digits, which hides binary
    // noise: 0.1 + 0.2 prints as 3.00000000000000E-01 and ends up as exactly 0.3.
    std::snprintf(text, sizeof text, "%.14E", value);
    ParsedNumber parsed;
    static const LocaleInfo& c = localeFor(LOCALE_INVARIANT);
    std::u16string wide;
    for (const char* p = text; *p; ++p)
        wide.push_back(static_cast<char16_t>(*p));
    HRESULT hr = parseNumber(wide, c, parsed);
    if (FAILED(hr))
        return hr;
    return toExact(parsed, maxScale, out);
}

bool fromDecimal(const DECIMAL& d, Exact& out)
{
    if (d.u1.s.scale > kMaxDecimalScale)
        return false;
    out.mantissa = (static_cast<uint128>(d.Hi32) << 64) | d.u2.Lo64;
    out.scale = d.u1.s.scale;
    // A DECIMAL can hold a negative zero; the sign is dropped here.
    out.negative = (d.u1.s.sign & DECIMAL_NEG) != 0 && out.mantissa != 0;
    return true;
}

HRESULT toDecimal(const Exact& value, DECIMAL& out)
{
    Exact v = value;
    if (v.scale > kMaxDecimalScale)
        v = roundToScale(v, kMaxDecimalScale);
    while (v.mantissa >= kDecimalLimit && v.scale > 0)
        v = roundToScale(v, v.scale - 1);
    // No places are left to give up at this point, so the whole part itself is too wide. out has
    // not been written yet.
    if (v.mantissa >= kDecimalLimit)
        return DISP_E_OVERFLOW;
    // This word overlaps vt when the DECIMAL lies inside a VARIANT, so writing it also marks such
    // a variant as a decimal.
    out.wReserved = VT_DECIMAL;
    out.u1.s.scale = static_cast<uint8_t>(v.scale);
    out.u1.s.sign = v.negative ? DECIMAL_NEG : 0;
    out.Hi32 = static_cast<uint32_t>(v.mantissa >> 64);
    out.u2.Lo64 = static_cast<uint64_t>(v.mantissa);
    return S_OK;
}

std::u16string formatExact(const Exact& value, const LocaleInfo& locale)
{
    std::string digits = mantissaDigits(value.mantissa);
    if (digits.empty())
        return u"0";
    // Pads so that at least one digit stands before the separator: mantissa 5 at scale 3 becomes
    // "0005", split into "0" and "005".
    if (static_cast<int>(digits.size()) <= value.scale)
        digits.insert(0, static_cast<size_t>(value.scale) - digits.size() + 1, '0');
    std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(value.scale));
    std::string fraction = digits.substr(whole.size());
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::u16string out = value.negative ? u"-" : u"";
    out += widen(whole);
    if (!fraction.empty())
    {
        out.push_back(locale.decimal);
        out += widen(fraction);
    }
    return out;
}

std::u16string formatReal(double value, int significantDigits, const LocaleInfo& locale)
{
    // Also catches negative zero, which compares equal to 0.0 and would otherwise print with a
    // minus.
    if (value == 0.0)
        return u"0";
    char text[64];
    std::snprintf(text, sizeof text, "%.*G", significantDigits, value);
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out.push_back(*p == '.' ? locale.decimal : static_cast<char16_t>(*p));
    return out;
}

// Goes through fromInteger so that the lowest int128 is formatted correctly too.
std::u16string formatInteger(int128 value)
{
    Exact e = fromInteger(value);
    std::string digits = mantissaDigits(e.mantissa);
    if (digits.empty())
        return u"0";
    return (e.negative ? u"-" : u"") + widen(digits);
}
} // namespace com::detail
