/*
 * Exercises the variant layer: copying and clearing, conversion between types, dates, decimals and
 * currency. Most conversions sit in one table that a single loop feeds to VariantChangeTypeEx,
 * while cases that depend on ownership, by-reference data or objects have their own tests. Helper
 * functions build the variants that a plain constructor call does not express. Raw VARIANTs must
 * be initialized before use, and the tests clear those that own a string.
 */
#include "com/comsupport.h"
#include "com/refcount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Used for failure messages only. Each UTF-16 unit is cut to a char, which is enough for ASCII,
// and a null pointer gives an empty string.
std::string narrow(const char16_t* s)
{
    std::string out;
    for (; s && *s; ++s)
        out.push_back(static_cast<char>(*s));
    return out;
}

_variant_t nullVariant()
{
    // A default _variant_t is VT_EMPTY, which converts differently from VT_NULL: empty becomes 0
    // as an integer, null is a type mismatch.
    _variant_t v;
    v.vt = VT_NULL;
    return v;
}

_variant_t date(double d)
{
    return _variant_t(d, VT_DATE);
}

_variant_t currency(int64_t units)
{
    CY cy;
    // Currency is a whole number of ten-thousandths, so 25000 units are 2.5.
    cy.int64 = units;
    return _variant_t(cy);
}

_variant_t errorVariant()
{
    // The explicit type is needed because a bare int32_t would make an ordinary integer variant.
    return _variant_t(int32_t{5}, VT_ERROR);
}

// Locale identifiers for US English, British English and German. They decide the order of day and
// month, the 12 or 24 hour clock and the decimal sign.
constexpr LCID kUs = 1033;
constexpr LCID kUk = 2057;
constexpr LCID kDe = 1031;

// OLE date of 2010-10-24 09:05:03.
const double kSample = 40475.0 + (9 * 3600 + 5 * 60 + 3) / 86400.0;
} // namespace

TEST(Variant, CopyMakesItsOwnStringAndReference)
{
    _variant_t text(u"hello");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    ASSERT_EQ(copy.vt, VT_BSTR);
    // Different pointers show that the text was duplicated, so clearing the copy cannot free the
    // original.
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"hello");
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(text.bstrVal), u"hello");
}

TEST(Variant, CopyIndDereferencesAndOwnsTheCopy)
{
    BSTR owned = SysAllocString(u"by reference");
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    // The variant holds the address of the BSTR variable and not the string itself.
    ref.pbstrVal = &owned;

    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
    // The VT_BYREF flag is gone, so out owns its string and has to be cleared.
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_NE(out.bstrVal, owned);
    EXPECT_EQ(std::u16string(out.bstrVal), u"by reference");
    VariantClear(&out);

    // A byref variant owns nothing: clearing it leaves the string to its owner.
    EXPECT_EQ(VariantClear(&ref), S_OK);
    EXPECT_EQ(std::u16string(owned), u"by reference");

    // In place: the variant becomes a plain copy of what it pointed at.
    VARIANT inPlace;
    VariantInit(&inPlace);
    LONG number = 7;
    inPlace.vt = VT_BYREF | VT_I4;
    inPlace.plVal = &number;
    // Source and destination are the same variant, so the pointer must be followed before the
    // value overwrites it.
    ASSERT_EQ(VariantCopyInd(&inPlace, &inPlace), S_OK);
    EXPECT_EQ(inPlace.vt, VT_I4);
    EXPECT_EQ(inPlace.lVal, 7);
    SysFreeString(owned);
}

TEST(Variant, CopyKeepsDecimalAndOddByteStrings)
{
    DECIMAL d{};
    ASSERT_EQ(VarDecFromStr(u"-123.45", kUs, 0, &d), S_OK);
    // A DECIMAL fills nearly the whole VARIANT and shares its space with vt, so a copy of only the
    // usual eight-byte value would lose digits.
    _variant_t dec(d);
    _variant_t copy(dec);
    EXPECT_EQ(copy.vt, VT_DECIMAL);
    EXPECT_TRUE(copy == dec);

    VARIANT odd;
    VariantInit(&odd);
    odd.vt = VT_BSTR;
    // Three bytes are not a whole number of UTF-16 units. A copy measured in characters would keep
    // only two of them, hence the comparison by byte length.
    odd.bstrVal = SysAllocStringByteLen("abc", 3);
    _variant_t oddCopy(odd);
    EXPECT_EQ(SysStringByteLen(oddCopy.bstrVal), 3u);
    VariantClear(&odd);
}

TEST(Variant, ArraysAndUnknownTypesAreRefused)
{
    VARIANT v;
    VariantInit(&v);
    // Arrays are refused by type alone, even with a null array pointer.
    v.vt = VT_ARRAY | VT_I4;
    v.parray = nullptr;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantCopy(&out, &v), DISP_E_BADVARTYPE);
    // A type number that the conversion does not recognize gets the same answer as an array.
    v.vt = 15;
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_BADVARTYPE);
}

// One row of the conversion table. The locale and flags are passed on unchanged, and rows that
// expect a failure leave the expected value empty.
struct ChangeCase
{
    const char* name;
    _variant_t source;
    LCID lcid;
    USHORT flags;
    VARTYPE target;
    HRESULT result;
    _variant_t expected; // compared when the change succeeds
};

// Runs each row through VariantChangeTypeEx and compares both the result code and the value. Rows
// are independent, and a failing one is reported by name without stopping the rest.
TEST(VariantChangeType, TableOfConversions)
{
    // Some rows need arithmetic. 2147483647.5 lies halfway and rounds to the even 2147483648,
    // which no longer fits. 1.23456 is 12345.6 currency units and becomes 12346, while 12.34565 is
    // 123456.5 units and goes to the even 123456. True is -1, all bits set, hence 255 as a byte.
    // In a negative date the fraction still counts forward within the day: -1.25 is one day before
    // 30 December 1899, at 06:00. The time in kSample is 32703 seconds divided by the 86400 of a
    // day.
    const ChangeCase cases[] = {
        {"int to text", _variant_t(int32_t{42}), kUs, 0, VT_BSTR, S_OK, _variant_t(u"42")},
        {"negative int64 to text", _variant_t(int64_t{-9223372036854775807 - 1}), kUs, 0, VT_BSTR, S_OK,
         _variant_t(u"-9223372036854775808")},
        {"uint64 max to text", _variant_t(uint64_t{18446744073709551615u}), kUs, 0, VT_BSTR, S_OK,
         _variant_t(u"18446744073709551615")},
        {"text to int", _variant_t(u" 12 "), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{12})},
        {"thousands separator", _variant_t(u"1,234"), kUk, 0, VT_I4, S_OK, _variant_t(int32_t{1234})},
        {"hex text", _variant_t(u"&H1F"), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{31})},
        {"signed text", _variant_t(u"-17"), kUs, 0, VT_I2, S_OK, _variant_t(short{-17})},
        {"exponent text", _variant_t(u"1.5E3"), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{1500})},
        {"letters to int", _variant_t(u"abc"), kUs, 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty text to int", _variant_t(u""), kUs, 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"trailing letters", _variant_t(u"12abc"), kUs, 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"text past int", _variant_t(u"99999999999"), kUs, 0, VT_I4, DISP_E_OVERFLOW, {}},
        {"int past byte", _variant_t(int32_t{300}), kUs, 0, VT_UI1, DISP_E_OVERFLOW, {}},
        {"negative to unsigned", _variant_t(int32_t{-1}), kUs, 0, VT_UI4, DISP_E_OVERFLOW, {}},
        {"int64 past int", _variant_t(int64_t{2147483648}), kUs, 0, VT_I4, DISP_E_OVERFLOW, {}},

        // Real to whole numbers rounds half to even.
        {"2.5 rounds down", _variant_t(2.5), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{2})},
        {"3.5 rounds up", _variant_t(3.5), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{4})},
        {"-2.5 rounds to -2", _variant_t(-2.5), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{-2})},
        {"2.6 rounds up", _variant_t(2.6), kUs, 0, VT_I2, S_OK, _variant_t(short{3})},
        {"text 2.5 rounds down", _variant_t(u"2.5"), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{2})},
        {"text 3.5 rounds up", _variant_t(u"3.5"), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{4})},
        {"edge of int", _variant_t(2147483647.4), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{2147483647})},
        {"rounds past int", _variant_t(2147483647.5), kUs, 0, VT_I4, DISP_E_OVERFLOW, {}},
        {"currency 2.5", currency(25000), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{2})},
        {"currency 3.5", currency(35000), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{4})},

        // Empty, null and error.
        {"empty to int", _variant_t(), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{0})},
        {"empty to text", _variant_t(), kUs, 0, VT_BSTR, S_OK, _variant_t(u"")},
        {"empty to bool", _variant_t(), kUs, 0, VT_BOOL, S_OK, _variant_t(false)},
        {"empty to object", _variant_t(), kUs, 0, VT_UNKNOWN, S_OK,
         _variant_t(static_cast<IUnknown*>(nullptr))},
        {"text to object", _variant_t(u"x"), kUs, 0, VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
        {"null to int", nullVariant(), kUs, 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"null to text", nullVariant(), kUs, 0, VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {"null to empty", nullVariant(), kUs, 0, VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
        {"null to null", nullVariant(), kUs, 0, VT_NULL, S_OK, nullVariant()},
        {"text to null", _variant_t(u"x"), kUk, 0, VT_NULL, S_OK, nullVariant()},
        {"error to int", errorVariant(), kUs, 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"error to text", errorVariant(), kUs, 0, VT_BSTR, DISP_E_TYPEMISMATCH, {}},

        // Booleans.
        {"true to int", _variant_t(true), kUs, 0, VT_I4, S_OK, _variant_t(int32_t{-1})},
        {"true to byte", _variant_t(true), kUs, 0, VT_UI1, S_OK, _variant_t(BYTE{255})},
        {"true to text", _variant_t(true), kUs, 0, VT_BSTR, S_OK, _variant_t(u"-1")},
        {"false to text", _variant_t(false), kUs, 0, VT_BSTR, S_OK, _variant_t(u"0")},
        {"true to alpha text", _variant_t(true), kUs, VARIANT_ALPHABOOL, VT_BSTR, S_OK, _variant_t(u"True")},
        {"false to alpha text", _variant_t(false), kUk, VARIANT_ALPHABOOL, VT_BSTR, S_OK,
         _variant_t(u"False")},
        {"True to bool", _variant_t(u"True"), kUs, 0, VT_BOOL, S_OK, _variant_t(true)},
        {"false to bool", _variant_t(u"false"), kUs, 0, VT_BOOL, S_OK, _variant_t(false)},
        {"#TRUE# to bool", _variant_t(u"#TRUE#"), kUs, 0, VT_BOOL, S_OK, _variant_t(true)},
        {"zero text to bool", _variant_t(u"0"), kUs, 0, VT_BOOL, S_OK, _variant_t(false)},
        {"number text to bool", _variant_t(u"2"), kUs, 0, VT_BOOL, S_OK, _variant_t(true)},
        {"yes to bool", _variant_t(u"yes"), kUs, 0, VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {"real to bool", _variant_t(0.25), kUs, 0, VT_BOOL, S_OK, _variant_t(true)},

        // Reals and their texts in each locale.
        {"real to text", _variant_t(1.5), kUk, 0, VT_BSTR, S_OK, _variant_t(u"1.5")},
        {"real to comma text", _variant_t(1.5), kDe, 0, VT_BSTR, S_OK, _variant_t(u"1,5")},
        {"tenth", _variant_t(0.1), kUs, 0, VT_BSTR, S_OK, _variant_t(u"0.1")},
        {"third", _variant_t(1.0 / 3.0), kUs, 0, VT_BSTR, S_OK, _variant_t(u"0.333333333333333")},
        {"large real", _variant_t(1e20), kUs, 0, VT_BSTR, S_OK, _variant_t(u"1E+20")},
        {"single", _variant_t(0.1f), kUs, 0, VT_BSTR, S_OK, _variant_t(u"0.1")},
        {"text to real", _variant_t(u"1.5"), kUk, 0, VT_R8, S_OK, _variant_t(1.5)},
        {"comma text to real", _variant_t(u"1,5"), kDe, 0, VT_R8, S_OK, _variant_t(1.5)},
        {"real past single", _variant_t(1e300), kUs, 0, VT_R4, DISP_E_OVERFLOW, {}},

        // Currency and decimal keep their digits.
        {"currency to text", currency(15000), kUk, 0, VT_BSTR, S_OK, _variant_t(u"1.5")},
        {"real to currency", _variant_t(1.23456), kUs, 0, VT_CY, S_OK, currency(12346)},
        {"text to currency", _variant_t(u"12.34565"), kUs, 0, VT_CY, S_OK, currency(123456)},
        {"decimal text", _variant_t(u"123.450"), kUs, 0, VT_DECIMAL, S_OK, _variant_t(u"123.45")},

        // Dates.
        {"date and time, en-GB", date(kSample), kUk, 0, VT_BSTR, S_OK, _variant_t(u"24/10/2010 09:05:03")},
        {"date and time, en-US", date(kSample), kUs, 0, VT_BSTR, S_OK, _variant_t(u"10/24/2010 9:05:03 AM")},
        {"date and time, de-DE", date(kSample), kDe, 0, VT_BSTR, S_OK, _variant_t(u"24.10.2010 09:05:03")},
        {"date alone", date(40475.0), kUk, 0, VT_BSTR, S_OK, _variant_t(u"24/10/2010")},
        {"time alone, en-GB", date(0.5), kUk, 0, VT_BSTR, S_OK, _variant_t(u"12:00:00")},
        {"time alone, en-US", date(0.75), kUs, 0, VT_BSTR, S_OK, _variant_t(u"6:00:00 PM")},
        {"day zero", date(0.0), kUk, 0, VT_BSTR, S_OK, _variant_t(u"00:00:00")},
        {"before the epoch", date(-1.25), kUk, 0, VT_BSTR, S_OK, _variant_t(u"29/12/1899 06:00:00")},
        {"en-GB text to date", _variant_t(u"24/10/2010 09:05:03"), kUk, 0, VT_DATE, S_OK, date(kSample)},
        {"en-US text to date", _variant_t(u"10/24/2010 9:05:03 AM"), kUs, 0, VT_DATE, S_OK, date(kSample)},
        {"ISO text to date", _variant_t(u"2010-10-24 09:05:03"), kUk, 0, VT_DATE, S_OK, date(kSample)},
        {"ISO T to date", _variant_t(u"2010-10-24T09:05:03"), kUs, 0, VT_DATE, S_OK, date(kSample)},
        {"day first in en-US", _variant_t(u"24/10/2010"), kUs, 0, VT_DATE, S_OK, date(40475.0)},
        {"two-digit year", _variant_t(u"24/10/10"), kUk, 0, VT_DATE, S_OK, date(40475.0)},
        {"time text", _variant_t(u"18:00"), kUk, 0, VT_DATE, S_OK, date(0.75)},
        {"no such day", _variant_t(u"31/02/2010"), kUk, 0, VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {"words to date", _variant_t(u"hello"), kUk, 0, VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {"bad hour", _variant_t(u"25:00"), kUk, 0, VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {"number to date", _variant_t(int32_t{40475}), kUk, 0, VT_DATE, S_OK, date(40475.0)},
        {"past the last date", _variant_t(3e6), kUk, 0, VT_DATE, DISP_E_OVERFLOW, {}},
        {"date to real", date(kSample), kUk, 0, VT_R8, S_OK, _variant_t(kSample)},
    };
    for (const ChangeCase& c : cases)
    {
        VARIANT out;
        VariantInit(&out);
        HRESULT hr = VariantChangeTypeEx(&out, &c.source, c.lcid, c.flags, c.target);
        EXPECT_EQ(hr, c.result) << c.name;
        // A wrong result code has already been reported above; comparing values makes sense only
        // when success was both expected and obtained.
        if (SUCCEEDED(hr) && SUCCEEDED(c.result))
        {
            // The table is const, so the row's value is copied before it may be converted.
            _variant_t expected = c.expected;
            // Decimal rows give the expected value as text, which is converted here. The scale
            // does not matter to the comparison: 123.450 matches 123.45.
            if (c.target == VT_DECIMAL)
                expected.ChangeType(VT_DECIMAL);
            EXPECT_EQ(out.vt, c.target) << c.name;
            // The temporary is a copy with its own string, so out keeps its contents for the
            // message and is cleared separately below.
            bool same = _variant_t(out) == expected;
            // Dates and reals carry rounding errors from the division by 86400, so they are
            // compared with a tolerance. For a date, 1e-9 of a day is below a tenth of a
            // millisecond.
            if (c.target == VT_DATE || c.target == VT_R8)
                same = out.vt == c.target && std::fabs(out.dblVal - expected.dblVal) < 1e-9;
            EXPECT_TRUE(same) << c.name << ": got "
                              << (out.vt == VT_BSTR ? narrow(out.bstrVal) : std::to_string(out.dblVal));
        }
        // Runs for failed conversions too, so a failure must leave out in a state that can be
        // cleared.
        EXPECT_EQ(VariantClear(&out), S_OK) << c.name;
    }
}

TEST(VariantChangeType, InPlaceKeepsTheValueOnFailure)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"abc");
    // With one variant as source and destination, the old string may be freed only after the
    // conversion has succeeded.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(v.bstrVal), u"abc");

    // Replaces the text in place: the old string is freed and v.bstrVal points to the new one.
    SysReAllocString(&v.bstrVal, u"17");
    // The string is released by the conversion, and the resulting integer owns nothing, so v needs
    // no clearing.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 17);
}

TEST(VariantChangeType, DereferencesByrefSources)
{
    double number = 2.5;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_R8;
    ref.pdblVal = &number;
    VARIANT out;
    VariantInit(&out);
    // The double behind the pointer is converted, so the caller does not have to dereference it
    // first.
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"2.5");
    VariantClear(&out);
}

TEST(VariantTime, WholeSecondsBothWays)
{
    // The third field is the day of the week, so the order is year, month, weekday, day, hour,
    // minute, second, milliseconds. The weekday 0 is a Sunday.
    SYSTEMTIME st{2010, 10, 0, 24, 9, 5, 3, 700};
    double d = 0;
    // Milliseconds are ignored on the way in.
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &d));
    EXPECT_NEAR(d, kSample, 1e-9);

    // And rounded to the nearest second on the way out.
    SYSTEMTIME back{};
    // Second 3 plus 0.6 is 3.6, which comes back as second 4 with no milliseconds.
    ASSERT_TRUE(VariantTimeToSystemTime(kSample + 0.6 / 86400.0, &back));
    EXPECT_EQ(back.wYear, 2010);
    EXPECT_EQ(back.wMonth, 10);
    EXPECT_EQ(back.wDay, 24);
    EXPECT_EQ(back.wDayOfWeek, 0); // a Sunday
    EXPECT_EQ(back.wHour, 9);
    EXPECT_EQ(back.wMinute, 5);
    EXPECT_EQ(back.wSecond, 4);
    EXPECT_EQ(back.wMilliseconds, 0);

    // Half a second before midnight rounds into the next day.
    ASSERT_TRUE(VariantTimeToSystemTime(40475.0 - 0.4 / 86400.0, &back));
    // The input is 0.4 seconds before day 40475, or 23:59:59.6 on the 23rd. Rounding has to carry
    // through minutes and hours into the date.
    EXPECT_EQ(back.wDay, 24);
    EXPECT_EQ(back.wHour, 0);
}

TEST(VariantTime, RangeOfDates)
{
    SYSTEMTIME st{};
    // Day -657434 is 1 January of the year 100, the first date allowed; one day earlier is refused
    // below.
    EXPECT_TRUE(VariantTimeToSystemTime(-657434.0, &st));
    EXPECT_EQ(st.wYear, 100);
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
    // The last date allowed is 31 December 9999, day 2958465, so this is the first day past it.
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));

    double d;
    // Month 0 does not exist and must be refused, not carried into the previous year.
    SYSTEMTIME noMonth{2010, 0, 0, 24, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&noMonth, &d));
    // 29 February is accepted in the leap year 2012 and refused in 2011, so the day is checked
    // against its own month and year.
    SYSTEMTIME leapDay{2012, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_TRUE(SystemTimeToVariantTime(&leapDay, &d));
    SYSTEMTIME notLeap{2011, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&notLeap, &d));
}

TEST(VariantDate, TextFunctions)
{
    BSTR text = nullptr;
    // The flags choose one half of the value: the same date gives the day here and the time in the
    // next call.
    ASSERT_EQ(VarBstrFromDate(kSample, kUk, VAR_DATEVALUEONLY, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"24/10/2010");
    // Each call allocates a new string, so the old one is freed before text is reused.
    SysFreeString(text);
    ASSERT_EQ(VarBstrFromDate(kSample, kUk, VAR_TIMEVALUEONLY, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"09:05:03");
    SysFreeString(text);

    DATE d = 0;
    EXPECT_EQ(VarDateFromStr(u"24.10.2010 09:05:03", kDe, 0, &d), S_OK);
    EXPECT_NEAR(d, kSample, 1e-9);
    EXPECT_EQ(VarDateFromStr(u"9:05:03 PM", kUs, 0, &d), S_OK);
    // A time without a day has a whole part of 0, and 9 PM counts as hour 21.
    EXPECT_NEAR(d, (21 * 3600 + 5 * 60 + 3) / 86400.0, 1e-9);
    // Hour 13 does not exist on a 12-hour clock, so the PM mark makes the text invalid.
    EXPECT_EQ(VarDateFromStr(u"13:00 PM", kUs, 0, &d), DISP_E_TYPEMISMATCH);
}

TEST(VariantDecimal, FunctionsOnDecimals)
{
    DECIMAL a{}, b{};
    ASSERT_EQ(VarDecFromStr(u"-2.5", kUs, 0, &a), S_OK);
    DECIMAL whole{};
    // Rounds down and does not cut off the fraction: -2.5 gives -3, where truncation would give
    // -2.
    ASSERT_EQ(VarDecInt(&a, &whole), S_OK);
    double d = 0;
    ASSERT_EQ(VarR8FromDec(&whole, &d), S_OK);
    EXPECT_EQ(d, -3.0); // toward minus infinity

    // A double cannot hold 0.1 exactly; the conversion must round the stray digits away for the
    // text to read 0.1.
    ASSERT_EQ(VarDecFromR8(0.1, &b), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(VarBstrFromDec(&b, 0, 0, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"0.1");
    SysFreeString(text);

    EXPECT_EQ(VarDecCmp(&a, &b), VARCMP_LT);
    EXPECT_EQ(VarDecCmp(&b, &a), VARCMP_GT);
    DECIMAL tenth{};
    // 0.10 and 0.1 may be stored with different scales, and the comparison goes by value.
    ASSERT_EQ(VarDecFromStr(u"0.10", kUs, 0, &tenth), S_OK);
    EXPECT_EQ(VarDecCmp(&b, &tenth), VARCMP_EQ);

    CY cy{};
    EXPECT_EQ(VarCyFromStr(u"abc", 0, 0, &cy), DISP_E_TYPEMISMATCH);
    // The largest currency value: INT64_MAX divided by 10000.
    ASSERT_EQ(VarCyFromStr(u"922337203685477.5807", 0, 0, &cy), S_OK);
    EXPECT_EQ(cy.int64, INT64_MAX);
    // Times 10000 this is 9223372036854780000, just above INT64_MAX, so it overflows.
    EXPECT_EQ(VarCyFromStr(u"922337203685478", 0, 0, &cy), DISP_E_OVERFLOW);
    // a is still -2.5, which is -25000 units.
    ASSERT_EQ(VarCyFromDec(&a, &cy), S_OK);
    EXPECT_EQ(cy.int64, -25000);
    ASSERT_EQ(VarBstrFromCy(cy, 0, 0, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"-2.5");
    SysFreeString(text);
}

namespace
{
// An object whose default property is the number 5.
class Valued final : public com::RefCounted<IDispatch>
{
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        // Names cannot be looked up on this object, so a conversion has to ask for DISPID_VALUE
        // directly.
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                     EXCEPINFO*, UINT*) override
    {
        // Answers only a property read of the default member with somewhere to put the result.
        if (member != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !result)
            return DISP_E_MEMBERNOTFOUND;
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = 5;
        return S_OK;
    }
};
} // namespace

TEST(VariantChangeType, ObjectsByQueryAndValueProperty)
{
    auto* object = new Valued;
    _variant_t unknown(static_cast<IUnknown*>(object));
    // The variant holds its own reference, so the one from creation is given back and the variants
    // keep the object alive.
    object->Release();

    VARIANT out;
    VariantInit(&out);
    // An unknown becomes a dispatch pointer through QueryInterface, and out receives a reference
    // of its own.
    ASSERT_EQ(VariantChangeType(&out, &unknown, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.pdispVal, static_cast<IDispatch*>(object));
    // With false the wrapper takes over the reference in out instead of adding one.
    _variant_t dispatch(out, false);

    // Two steps: Invoke yields the integer 5, which is then converted to text.
    ASSERT_EQ(VariantChangeType(&out, &dispatch, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"5");
    VariantClear(&out);
    // The flag forbids reading the default property, which leaves the object with nothing to
    // convert.
    EXPECT_EQ(VariantChangeType(&out, &dispatch, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
    // Only a dispatch object has a value.
    EXPECT_EQ(VariantChangeType(&out, &unknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
}
