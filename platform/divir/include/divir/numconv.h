// Number <-> text conversions of the utility library. "Neutral" means independent of any locale: the
// decimal point is '.', there is no grouping, and digits are ASCII. Every conversion keeps 32-bit
// Windows results (LONG is 32 bits) and reports a text that is not wholly a number as a failure.
#pragma once

#include "divir/wcharstring.h"

#include <cstdint>

struct SWCharStringConv
{
    // Digits in radix 2 to 36, lower-case letters; a negative value gets a leading '-'. A radix outside
    // 2..36 gives an empty text.
    static SWCharString ToString(int32_t value, uint32_t radix = 10);
    static SWCharString ToString(uint32_t value, uint32_t radix = 10);
    static SWCharString ToString(int64_t value, uint32_t radix = 10);
    static SWCharString ToString(uint64_t value, uint32_t radix = 10);
    // The shortest digits that read back as the same double, with at least minDecimals places after the
    // point ("2.50" for 2.5 and 2) for magnitudes from 1e-5 to below 1e15, in exponent form beyond them
    // ("1.5e+20"). Not a number and the infinities give "NaN", "Infinity" and "-Infinity".
    static SWCharString ToString(double value, uint32_t minDecimals);
    // A neutral real number (as NeutralString::ToNumber); false for anything else.
    static bool FromString(const SWCharString& text, double& value);
};

struct NeutralString
{
    // Accepts blanks around the number and one leading sign; anything else fails. An integer target fails
    // when the value does not fit; a real target accepts a fraction and an exponent ("1.5e3").
    static bool ToNumber(const SWCharString& text, int32_t& value);
    static bool ToNumber(const SWCharString& text, int64_t& value);
    static bool ToNumber(const SWCharString& text, double& value);

    static SWCharString FromNumber(int32_t value);
    static SWCharString FromNumber(int64_t value);
    // The shortest text that reads back as the same double ("0.1", "1e+100", "-2.5").
    static SWCharString FromNumber(double value);
};

// A real number in neutral form; separator, when not 0, is a grouping character that may stand between
// digits of the integer part and is skipped ("1,234.5" with ','). False for anything that is not wholly
// a number.
bool NeutralStringToReal(const SWCharString& text, double& value, char16_t separator = 0);

// An integer in radix 2..36 with blanks around it, an optional sign and, when separator is not 0, that
// grouping character between digits. The value must lie within [-upperLimit - 1, upperLimit]; false,
// and value unchanged, otherwise.
bool StringConvToInteger(const SWCharString& text, int32_t& value, char16_t separator = 0,
                         int64_t upperLimit = 2147483647, uint32_t radix = 10);
