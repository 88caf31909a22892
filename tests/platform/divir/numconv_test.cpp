/*
 * Pins down how text becomes numbers and numbers become text, mostly through tables of inputs and
 * expected results. The parsers report failure through their return value and deliver the number
 * through a reference, so values are compared after success. The last test covers SStrTok, whose
 * text member doubles as the loop condition while Next takes tokens off it.
 */
#include "divir/numconv.h"
#include "divir/strtok.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(NeutralString, ToNumberAcceptsOnlyWholeNumbers)
{
    struct Case { const char16_t* text; bool ok; int32_t value; };
    // Surrounding blanks, a sign and leading zeros are accepted. 2147483648 is one above the
    // int32_t maximum and must be refused rather than wrapped, while -2147483648 still fits.
    const Case cases[] = {
        {u"1800", true, 1800},  {u" -5 ", true, -5},        {u"+7", true, 7},
        {u"0042", true, 42},    {u"2147483647", true, 2147483647}, {u"-2147483648", true, INT32_MIN},
        {u"2147483648", false, 0}, {u"12abc", false, 0},   {u"", false, 0},
        {u"-", false, 0},       {u"1 2", false, 0},         {u"0x10", false, 0},
    };
    for (const Case& c : cases)
    {
        int32_t v = 0;
        EXPECT_EQ(NeutralString::ToNumber(c.text, v), c.ok) << SWCharString(c.text).toUtf8();
        if (c.ok)
        {
            EXPECT_EQ(v, c.value) << SWCharString(c.text).toUtf8();
        }
    }
}

TEST(NeutralString, RealsRoundTrip)
{
    double d = 0;
    EXPECT_TRUE(NeutralStringToReal(u" 1.5e3 ", d));
    EXPECT_EQ(d, 1500.0);
    EXPECT_TRUE(NeutralStringToReal(u"-.25", d));
    EXPECT_EQ(d, -0.25);
    // The comma is accepted only when it is passed as the separator; the list below expects "1,5"
    // to fail without it.
    EXPECT_TRUE(NeutralStringToReal(u"1,234.5", d, u','));
    EXPECT_EQ(d, 1234.5);
    for (const char16_t* bad : {u"inf", u"nan", u"1,5", u"+-1", u"1.0x", u""})
        EXPECT_FALSE(NeutralStringToReal(bad, d)) << SWCharString(bad).toUtf8();
    EXPECT_EQ(NeutralString::FromNumber(0.1), u"0.1");
    EXPECT_EQ(NeutralString::FromNumber(-2.5), u"-2.5");
    EXPECT_EQ(NeutralString::FromNumber(int32_t{-123}), u"-123");
}

TEST(StringConvToInteger, LimitRadixAndSeparator)
{
    int32_t v = 99;
    EXPECT_TRUE(StringConvToInteger(u"2147483647", v, 0, 2147483647, 10));
    EXPECT_EQ(v, 2147483647);
    // The limit is inclusive, as the call above shows with value and limit equal. 101 exceeds 100,
    // and the refused call leaves the earlier result in v.
    EXPECT_FALSE(StringConvToInteger(u"101", v, 0, 100, 10));
    EXPECT_EQ(v, 2147483647);
    EXPECT_TRUE(StringConvToInteger(u"ff", v, 0, 2147483647, 16));
    EXPECT_EQ(v, 255);
    EXPECT_TRUE(StringConvToInteger(u"1.000.000", v, u'.', 2147483647, 10));
    EXPECT_EQ(v, 1000000);
    EXPECT_FALSE(StringConvToInteger(u"1,000", v, 0, 2147483647, 10));
}

TEST(SWCharStringConv, IntegersInRadix)
{
    // Written as a subtraction so that each literal stays within the range of int.
    EXPECT_EQ(SWCharStringConv::ToString(int32_t{-2147483647 - 1}), u"-2147483648");
    EXPECT_EQ(SWCharStringConv::ToString(uint32_t{0xFFFFFFFF}, 2), SWCharString(32, u'1'));
    EXPECT_EQ(SWCharStringConv::ToString(uint64_t{0xDEADBEEF}, 16), u"deadbeef");
    EXPECT_TRUE(SWCharStringConv::ToString(int32_t{5}, 1).isEmpty());
}

TEST(SWCharStringConv, DoublesWithAtLeastTheDecimalsAsked)
{
    struct Case { double value; const char16_t* text; };
    // The 2 passed below is a minimum: 2.5 is padded to 2.50, but -0.125 keeps its third decimal
    // and 1/3 its sixteen. Values written with an exponent, such as 1e15, get no padding.
    const Case cases[] = {{2.5, u"2.50"},        {2.0, u"2.00"},       {0.0, u"0.00"},
                          {-0.125, u"-0.125"},   {1.0 / 3, u"0.3333333333333333"},
                          {123456789012345.0, u"123456789012345.00"},   {1e15, u"1e+15"},
                          {1.5e-7, u"1.5e-07"},  {-1e300, u"-1e+300"}};
    for (const Case& c : cases)
        EXPECT_EQ(SWCharStringConv::ToString(c.value, 2), c.text) << c.value;
    EXPECT_EQ(SWCharStringConv::ToString(std::nan(""), 2), u"NaN");
    double back = 0;
    EXPECT_TRUE(SWCharStringConv::FromString(u" -12.5e1 ", back));
    EXPECT_EQ(back, -125.0);
    EXPECT_FALSE(SWCharStringConv::FromString(u"inf", back));
    EXPECT_FALSE(SWCharStringConv::FromString(u"12abc", back));
}

TEST(SStrTok, TokensBetweenAnyDelimiters)
{
    // Runs of delimiters yield no empty tokens, and text must be empty once c is taken despite the
    // trailing semicolon, or the loop would add a fourth token.
    SStrTok tok(u";;a;b,,c;", u";,");
    std::vector<SWCharString> tokens;
    while (!tok.text.isEmpty())
        tokens.push_back(tok.Next());
    EXPECT_EQ(tokens, (std::vector<SWCharString>{u"a", u"b", u"c"}));
    EXPECT_TRUE(SStrTok(u",,", u",").text.isEmpty());
    EXPECT_EQ(SStrTok(u"whole", u"").Next(), u"whole");
}
