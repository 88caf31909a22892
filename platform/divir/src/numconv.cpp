/*
 * Turns numbers into text and text into numbers without consulting a locale. Integers to be
 * formatted end in unsignedToString, signed ones first split into sign and magnitude, while
 * doubles use std::to_chars. In the other direction, integer parsing goes through parseInteger,
 * and real numbers through NeutralStringToReal. Parsers trim blanks, demand that the whole
 * remaining text be a number, and write the output argument only on success, so a caller's preset
 * value survives a failure.
 */
#include "divir/numconv.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace
{
// Digits come out lowest first and the sign last, so the buffer is reversed at the end: 255 in
// radix 16 is collected as "ff", and with negative set becomes "-ff". A radix outside 2 to 36
// gives an empty string.
template <class U> SWCharString unsignedToString(U value, uint32_t radix, bool negative)
{
    if (radix < 2 || radix > 36)
        return SWCharString();
    // The longest case is 64 binary digits plus a sign, 65 characters.
    char16_t digits[72];
    size_t n = 0;
    // The test comes after the body so that zero still yields one digit.
    do
    {
        const unsigned d = static_cast<unsigned>(value % radix);
        digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + (d - 10));
        value /= radix;
    } while (value != 0);
    if (negative)
        digits[n++] = u'-';
    std::u16string text(digits, n);
    return SWCharString(std::u16string(text.rbegin(), text.rend()));
}

int digitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    // Larger than the highest radix, 36, so the caller's single comparison with the radix rejects
    // non-digits too.
    return 99;
}

// The trimmed text as ASCII, or false when it holds anything else.
bool trimmedAscii(const SWCharString& text, std::string& out)
{
    SWCharString t = text;
    t.trim();
    out.clear();
    for (char16_t c : t.str())
    {
        if (c >= 0x80)
            return false;
        out.push_back(static_cast<char>(c));
    }
    // Blank text fails as well; NeutralStringToReal relies on this when it reads the first
    // character without a length check.
    return !out.empty();
}

// Accepts an optional sign, then digits of the radix, and requires the result to lie within lower
// and upper inclusive. A separator of 0 means that no grouping is allowed.
bool parseInteger(const SWCharString& text, int64_t lower, int64_t upper, char16_t separator, uint32_t radix,
                  int64_t& value)
{
    if (radix < 2 || radix > 36)
        return false;
    SWCharString t = text;
    t.trim();
    const std::u16string& s = t.str();
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    if (i >= s.size())
        return false;
    // Accumulated as a negative number so that the lowest value fits.
    int64_t acc = 0;
    bool digitSeen = false;
    for (; i < s.size(); ++i)
    {
        const char16_t c = s[i];
        // A separator is skipped only between two digits: "1,234" gives 1234, while ",1", "1," and
        // "1,,2" fall through to digitValue and fail there.
        if (separator != 0 && c == separator && digitSeen && i + 1 < s.size() && digitValue(s[i + 1]) < static_cast<int>(radix))
            continue;
        const int d = digitValue(c);
        if (d >= static_cast<int>(radix))
            return false;
        // Tests before multiplying, as signed overflow is undefined. The division truncates toward
        // zero, which makes the bound exact: in radix 10 with acc at -922337203685477580, digit 8
        // passes and reaches the minimum, digit 9 is refused.
        if (acc < (std::numeric_limits<int64_t>::min() + d) / static_cast<int64_t>(radix))
            return false;
        acc = acc * static_cast<int64_t>(radix) - d;
        digitSeen = true;
    }
    if (!negative)
    {
        // The lowest value has no positive counterpart, so negating it would overflow.
        if (acc == std::numeric_limits<int64_t>::min())
            return false;
        acc = -acc;
    }
    if (acc < lower || acc > upper)
        return false;
    value = acc;
    return true;
}
} // namespace

SWCharString SWCharStringConv::ToString(int32_t value, uint32_t radix) { return ToString(static_cast<int64_t>(value), radix); }

SWCharString SWCharStringConv::ToString(uint32_t value, uint32_t radix) { return unsignedToString(value, radix, false); }

SWCharString SWCharStringConv::ToString(int64_t value, uint32_t radix)
{
    const bool negative = value < 0;
    // The subtraction is done in unsigned arithmetic because negating the lowest int64_t would
    // overflow; modulo 2^64 it gives 2^63, the right magnitude.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return unsignedToString(magnitude, radix, negative);
}

SWCharString SWCharStringConv::ToString(uint64_t value, uint32_t radix) { return unsignedToString(value, radix, false); }

SWCharString SWCharStringConv::ToString(double value, uint32_t minDecimals)
{
    if (std::isnan(value))
        return u"NaN";
    if (std::isinf(value))
        return value < 0 ? u"-Infinity" : u"Infinity";
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Zero needs its own test since it lies below the lower bound. The limits also keep the fixed
    // notation short enough for the buffer.
    const bool positional = value == 0.0 || (magnitude >= 1e-5 && magnitude < 1e15);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      positional ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, static_cast<size_t>(result.ptr - buffer));
    if (positional && minDecimals > 0)
    {
        size_t point = text.find('.');
        if (point == std::string::npos)
        {
            text.push_back('.');
            point = text.size() - 1;
        }
        const size_t decimals = text.size() - point - 1;
        if (decimals < static_cast<size_t>(minDecimals))
            text.append(static_cast<size_t>(minDecimals) - decimals, '0');
    }
    return SWCharString::fromUtf8(text);
}

bool SWCharStringConv::FromString(const SWCharString& text, double& value) { return NeutralStringToReal(text, value, 0); }

bool NeutralString::ToNumber(const SWCharString& text, int32_t& value)
{
    int64_t v = 0;
    if (!parseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, 10, v))
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool NeutralString::ToNumber(const SWCharString& text, int64_t& value)
{
    return parseInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 0, 10, value);
}

bool NeutralString::ToNumber(const SWCharString& text, double& value) { return NeutralStringToReal(text, value, 0); }

SWCharString NeutralString::FromNumber(int32_t value) { return SWCharStringConv::ToString(value, 10); }

SWCharString NeutralString::FromNumber(int64_t value) { return SWCharStringConv::ToString(value, 10); }

SWCharString NeutralString::FromNumber(double value)
{
    char buffer[64];
    // Without a format argument to_chars picks the shorter of fixed and scientific notation, with
    // just enough digits to read the same double back.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return SWCharString::fromUtf8(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

bool NeutralStringToReal(const SWCharString& text, double& value, char16_t separator)
{
    std::string ascii;
    if (!trimmedAscii(text, ascii))
        return false;
    // Separators beyond ASCII need no handling, since trimmedAscii has already refused text
    // containing them.
    if (separator != 0 && separator < 0x80)
    {
        // Grouping characters count only between digits of the integer part.
        std::string cleaned;
        bool inFraction = false;
        for (size_t i = 0; i < ascii.size(); ++i)
        {
            const char c = ascii[i];
            // Tested before the separator, so a point given as separator is still taken as the
            // decimal point.
            if (c == '.' || c == 'e' || c == 'E')
                inFraction = true;
            if (!inFraction && c == static_cast<char>(separator) && i > 0 && isdigit(static_cast<unsigned char>(ascii[i - 1])) &&
                i + 1 < ascii.size() && isdigit(static_cast<unsigned char>(ascii[i + 1])))
                continue;
            cleaned.push_back(c);
        }
        ascii = std::move(cleaned);
    }
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    bool negative = false;
    // The sign is consumed here because from_chars does not accept a leading plus. A second sign,
    // as in "+-5", fails the next check.
    if (*first == '+' || *first == '-')
        negative = *first++ == '-';
    // Only digits and a point may begin the number: from_chars would also take "inf" and "nan".
    if (first == last || !(isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
        return false;
    double v = 0;
    const auto result = std::from_chars(first, last, v, std::chars_format::general);
    // Trailing characters fail, as do numbers that a double cannot represent in range, such as
    // "1e999".
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(v))
        return false;
    if (negative)
        v = -v;
    value = v;
    return true;
}

// upperLimit sets both ends of the range as in two's complement: 127 admits -128 to 127. The
// result is further confined to int32_t, however large the limit.
bool StringConvToInteger(const SWCharString& text, int32_t& value, char16_t separator, int64_t upperLimit, uint32_t radix)
{
    if (upperLimit < 0)
        return false;
    int64_t v = 0;
    const int64_t lower = upperLimit == std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::min() : -upperLimit - 1;
    if (!parseInteger(text, std::max<int64_t>(lower, std::numeric_limits<int32_t>::min()),
                      std::min<int64_t>(upperLimit, std::numeric_limits<int32_t>::max()), separator, radix, v))
        return false;
    value = static_cast<int32_t>(v);
    return true;
}
