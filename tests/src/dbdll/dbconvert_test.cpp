/*
 * Checks the conversion of database values between types, mostly through one table of cases. Small
 * builders pack a typed value into bytes, convert hands them to ConvertDbValue with a patterned
 * destination, and the loop compares the result code and the bytes. Later tests take up what the
 * table does not show: blobs, destination sizes, multi-byte sources, locale texts, sizes asked for
 * in advance, newly allocated results and single helpers. Dates and times share one structure, in
 * which -1 stands for no date or no time.
 */
#include "dbdll/dbcodes.h"
#include "dbdll/dbconvert.h"
#include "dbdll/valuebuffer.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A value buffer of any type, held by its bytes.
struct Value
{
    uint32_t type;
    std::vector<unsigned char> bytes;

    // T must be plain data without padding, since the matrix compares these bytes one by one with
    // what the conversion wrote.
    template <class T>
    static Value of(uint32_t type, const T& v)
    {
        Value value{type, std::vector<unsigned char>(sizeof v)};
        std::memcpy(value.bytes.data(), &v, sizeof v);
        return value;
    }
    // The terminator belongs to the value, so "abc" takes (3 + 1) * 2 = 8 bytes.
    static Value text(const std::u16string& s, uint32_t type = stringValue)
    {
        Value value{type, std::vector<unsigned char>((s.size() + 1) * 2)};
        std::memcpy(value.bytes.data(), s.c_str(), value.bytes.size());
        return value;
    }
    const void* data() const { return bytes.data(); }
};

Value I8(int8_t v) { return Value::of(int8sValue, v); }
Value U8(uint8_t v) { return Value::of(int8uValue, v); }
Value I16(int16_t v) { return Value::of(int16sValue, v); }
Value U16(uint16_t v) { return Value::of(int16uValue, v); }
Value I32(int32_t v) { return Value::of(int32sValue, v); }
Value U32(uint32_t v) { return Value::of(int32uValue, v); }
Value I64(int64_t v) { return Value::of(int64sValue, v); }
Value U64(uint64_t v) { return Value::of(int64uValue, v); }
Value Num(double v) { return Value::of(numberValue, v); }
// The argument is the stored integer, ten thousand times the amount: Cy(123456) is 12.3456.
Value Cy(int64_t v) { return Value::of(currencyValue, v); }
Value Bool(uint16_t v) { return Value::of(booleanValue, v); }
// d is a day number and s the seconds since midnight, so 45296 is 12:34:56; the default -1 makes a
// date without a time.
Value Date(int32_t d, int32_t s = -1, uint32_t n = 0) { return Value::of(dateValue, DbTimestamp{d, s, n}); }
Value Time(int32_t d, int32_t s, uint32_t n = 0) { return Value::of(timeValue, DbTimestamp{d, s, n}); }
Value Stamp(int32_t d, int32_t s, uint32_t n = 0) { return Value::of(datetimeValue, DbTimestamp{d, s, n}); }
Value Ptr(uint64_t v) { return Value::of(pointerValue, v); }
Value Text(const std::u16string& s) { return Value::text(s); }
// The value is the magnitude divided by ten to the power of scale, with hi as the bits above the
// lower 64: Dec(125, 2, true) is -1.25 and Dec(0, 0, false, 1) is 2 to the power of 64.
Value Dec(uint64_t magnitude, uint8_t scale = 0, bool negative = false, uint32_t hi = 0)
{
    // Starting from the default gives the reserved word the content that converted decimals have;
    // the matrix compares whole structures, so another content there would fail although the
    // numbers agree.
    DECIMAL d = DbDecimalDefault();
    d.u2.Lo64 = magnitude;
    d.u1.s.scale = scale;
    d.u1.s.sign = negative ? DECIMAL_NEG : 0;
    d.Hi32 = hi;
    return Value::of(decimalValue, d);
}

constexpr int32_t kOk = DbResult_Done;
constexpr int32_t kNo = DbResult_ConversionNotPossible;

// Converts into a destination that starts as a byte pattern, so that an untouched destination shows.
std::pair<int32_t, std::vector<unsigned char>> convert(const Value& source, uint32_t destinationType,
                                                        uint64_t size = 64)
{
    std::vector<unsigned char> out(static_cast<size_t>(size), 0xAB);
    const int32_t result = ConvertDbValue(source.data(), source.type, 0, out.data(), destinationType, size);
    return {result, out};
}

std::u16string textOf(const std::vector<unsigned char>& bytes)
{
    std::u16string s;
    // Takes two bytes at a time and stops at the first zero unit, so the pattern behind a text is
    // ignored. An untouched buffer of 64 bytes reads as 32 characters of pattern and cannot pass
    // for an empty text.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        char16_t c;
        std::memcpy(&c, &bytes[i], 2);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

std::string describe(const Value& v, uint32_t to) { return std::to_string(v.type) + " -> " + std::to_string(to); }
} // namespace

// Each row: a source value, a destination type, the result and, on success, the destination's value.
TEST(ConvertDbValue, MatrixOfSourceAndDestinationTypes)
{
    struct Case { Value source; uint32_t to; int32_t result; Value expected; };
    // Two to the power of 63 is exact as a double and one more than the largest signed 64-bit
    // value, so it fits the unsigned type alone.
    const double two63 = 9223372036854775808.0;
    // Currency stores ten thousandths in 64 bits, so 922337203685477 becomes 9223372036854770000
    // and fits, while 922337203685478 would need 9223372036854780000, which is above INT64_MAX. As
    // a number a time stamp gives its day and a time its seconds, so day 2451544 is refused for 16
    // bits. A date turned into a time gets 0 seconds, not -1. Negative fractions depend on the
    // source: the double -2.5 is cut to -2, but the decimal -1.5 is rounded down to -2.
    const Case cases[] = {
        // Integers to integers: the value when it fits the destination's range, else 600.
        {I32(300), int8sValue, kNo, {}},          {I32(127), int8sValue, kOk, I8(127)},
        {I32(-128), int8sValue, kOk, I8(-128)},   {I32(-1), int32uValue, kNo, {}},
        {I32(-1), int64sValue, kOk, I64(-1)},     {U32(UINT32_MAX), int32sValue, kNo, {}},
        {U32(UINT32_MAX), int64uValue, kOk, U64(UINT32_MAX)}, {I16(-1), int16uValue, kNo, {}},
        {U8(255), int8sValue, kNo, {}},           {U16(65535), int16uValue, kOk, U16(65535)},
        {I64(INT64_MIN), int64sValue, kOk, I64(INT64_MIN)}, {I64(-1), int64uValue, kNo, {}},
        {I8(-5), booleanValue, kOk, Bool(1)},     {I8(0), booleanValue, kOk, Bool(0)},
        // An unsigned 64-bit value is never taken as a negative number.
        {U64(9223372036854775808ull), int64sValue, kNo, {}},
        {U64(9223372036854775808ull), int64uValue, kOk, U64(9223372036854775808ull)},
        {U64(UINT64_MAX), int32uValue, kNo, {}},  {U64(5), int8uValue, kOk, U8(5)},
        {Ptr(UINT64_MAX), int64uValue, kOk, U64(UINT64_MAX)}, {Ptr(UINT64_MAX), int64sValue, kNo, {}},
        // Integers to the other types.
        {I32(-7), numberValue, kOk, Num(-7)},     {U64(UINT64_MAX), numberValue, kOk, Num(18446744073709551615.0)},
        {I32(-7), currencyValue, kOk, Cy(-70000)}, {I64(INT64_MAX), currencyValue, kNo, {}},
        {I64(922337203685477), currencyValue, kOk, Cy(9223372036854770000)},
        {U64(922337203685478), currencyValue, kNo, {}},
        {I32(2451544), dateValue, kOk, Date(2451544)},  {I32(3600), timeValue, kOk, Time(-1, 3600)},
        {I32(5), datetimeValue, kOk, Stamp(5, -1)},     {I64(int64_t{1} << 32), dateValue, kNo, {}},
        {U32(UINT32_MAX), timeValue, kNo, {}},    {Ptr(1), dateValue, kNo, {}},
        {I32(-12), decimalValue, kOk, Dec(12, 0, true)}, {U64(UINT64_MAX), decimalValue, kOk, Dec(UINT64_MAX)},
        {I64(INT64_MIN), decimalValue, kOk, Dec(9223372036854775808ull, 0, true)},
        {I32(-42), stringValue, kOk, Text(u"-42")}, {U64(UINT64_MAX), stringValue, kOk, Text(u"18446744073709551615")},
        {Ptr(255), stringValue, kOk, Text(u"255")},
        // Doubles: truncated toward zero; NaN, the infinities and values beyond the destination are errors.
        {Num(2.5), int32sValue, kOk, I32(2)},     {Num(-2.5), int32sValue, kOk, I32(-2)},
        {Num(2.5), currencyValue, kOk, Cy(25000)}, {Num(2.5), dateValue, kOk, Date(2)},
        {Num(-0.99), int8uValue, kOk, U8(0)},     {Num(std::nan("")), int32sValue, kNo, {}},
        {Num(INFINITY), int64sValue, kNo, {}},    {Num(two63), int64sValue, kNo, {}},
        {Num(two63), int64uValue, kOk, U64(9223372036854775808ull)}, {Num(1e30), int64uValue, kNo, {}},
        {Num(1e15), currencyValue, kNo, {}},      {Num(-INFINITY), currencyValue, kNo, {}},
        {Num(3e9), dateValue, kNo, {}},           {Num(std::nan("")), timeValue, kNo, {}},
        {Num(86399.9), timeValue, kOk, Time(-1, 86399)}, {Num(std::nan("")), decimalValue, kNo, {}},
        {Num(1e30), decimalValue, kNo, {}},       {Num(-1.25), decimalValue, kOk, Dec(125, 2, true)},
        {Num(1e-80), stringValue, kNo, {}},       {Num(1e80), stringValue, kNo, {}},
        {Num(0.0), stringValue, kOk, Text(u"0.00")}, {Num(-2.5), stringValue, kOk, Text(u"-2.50")},
        {Num(std::nan("")), stringValue, kNo, {}},
        // Currency.
        {Cy(123456), int32sValue, kOk, I32(12)},  {Cy(-123456), int32sValue, kOk, I32(-12)},
        {Cy(123456), numberValue, kOk, Num(12.3456)}, {Cy(123456), decimalValue, kOk, Dec(123456, 4)},
        {Cy(-5), decimalValue, kOk, Dec(5, 4, true)}, {Cy(20000), dateValue, kOk, Date(2)},
        {Cy(123456), stringValue, kOk, Text(u"12.3456")},
        // Booleans: any set word is true; as a number the word is signed.
        {Bool(0xFFFF), int32sValue, kOk, I32(1)}, {Bool(0xFFFF), numberValue, kOk, Num(-1.0)},
        {Bool(0xFFFF), currencyValue, kOk, Cy(-10000)}, {Bool(0xFFFF), stringValue, kOk, Text(u"1")},
        {Bool(0), stringValue, kOk, Text(u"0")},  {Bool(1), dateValue, kNo, {}},
        {Bool(1), timeValue, kNo, {}},            {Bool(0xFFFF), decimalValue, kOk, Dec(1, 0, true)},
        // Dates and times.
        {Stamp(2451544, 45296, 7000000), timeValue, kOk, Time(-1, 45296, 7000000)},
        {Stamp(2451544, 45296, 7000000), dateValue, kOk, Date(2451544)},
        {Stamp(2451544, 45296, 7000000), int32sValue, kOk, I32(2451544)},
        {Stamp(2451544, 45296, 7000000), int16sValue, kNo, {}},
        {Date(2451544), timeValue, kOk, Time(-1, 0)},
        {Time(-1, 45296, 5), dateValue, kOk, Date(-1)},
        {Time(-1, 45296, 5), datetimeValue, kOk, Stamp(-1, 45296, 5)},
        {Time(-1, 45296), int32sValue, kOk, I32(45296)}, {Date(7), currencyValue, kOk, Cy(70000)},
        {Date(7), decimalValue, kOk, Dec(7)},
        // Texts.
        {Text(u" 42 "), int32sValue, kOk, I32(42)}, {Text(u"x"), int32sValue, kNo, {}},
        {Text(u"300"), int8uValue, kNo, {}},       {Text(u"-1.5e2"), numberValue, kOk, Num(-150)},
        {Text(u"abc"), numberValue, kNo, {}},     {Text(u"12.5"), currencyValue, kOk, Cy(125000)},
        {Text(u"abc"), currencyValue, kNo, {}},   {Text(u"99999999999999999"), currencyValue, kNo, {}},
        {Text(u"-1.5"), decimalValue, kOk, Dec(15, 1, true)}, {Text(u"abc"), decimalValue, kNo, {}},
        {Text(u"2020-01-01"), dateValue, kNo, {}}, {Text(u"1"), timeValue, kNo, {}},
        {Value::text(u"memo", memoValue), stringValue, kOk, Text(u"memo")},
        // Decimals.
        {Dec(15, 1), int32sValue, kOk, I32(1)},   {Dec(15, 1, true), int32sValue, kOk, I32(-2)},
        {Dec(0, 0, false, 1), int64sValue, kNo, {}}, {Dec(UINT64_MAX), int64uValue, kOk, U64(UINT64_MAX)},
        {Dec(UINT64_MAX), int64sValue, kNo, {}},  {Dec(25, 1), numberValue, kOk, Num(2.5)},
        {Dec(25, 1), currencyValue, kOk, Cy(25000)}, {Dec(0, 0, false, 0xFFFFFFFF), currencyValue, kNo, {}},
        {Dec(2451544), dateValue, kOk, Date(2451544)}, {Dec(uint64_t{1} << 40), dateValue, kNo, {}},
        {Dec(1005, 3, true), stringValue, kOk, Text(u"-1.005")}, {Dec(7), decimalValue, kOk, Dec(7)},
        // Unsupported sources and destinations.
        {I32(1), transitMemoValue, kNo, {}},      {I32(1), pointerValue, kNo, {}},
        {Value::of(transitMemoValue, int64_t{0}), int32sValue, kNo, {}},
        {Value::of(unknownValueType, int64_t{0}), numberValue, kNo, {}},
        {Value::of(transitMemoValue, int64_t{0}), transitMemoValue, kNo, {}},
    };
    for (const Case& c : cases)
    {
        const auto [result, out] = convert(c.source, c.to);
        EXPECT_EQ(result, c.result) << describe(c.source, c.to);
        if (result != kOk)
        {
            // A caller may go on using its old value after a failure, so none of the 64 bytes may
            // change, not even as scratch space.
            EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0xAB)) << "changed: " << describe(c.source, c.to);
            continue;
        }
        if (c.expected.type == stringValue)
            EXPECT_EQ(textOf(out), textOf(c.expected.bytes)) << describe(c.source, c.to);
        else
        {
            // Guards the table itself: with an expected value of the wrong type the comparisons
            // below would mean nothing.
            ASSERT_EQ(c.expected.type, c.to == memoValue ? stringValue : c.to) << describe(c.source, c.to);
            EXPECT_EQ(CompareDbValues(out.data(), c.expected.data(), c.to, 1), 0) << describe(c.source, c.to);
            // Checks the stored form as well as the value, a decimal's scale included. Only as
            // many bytes as expected are compared, since the rest of the buffer is still pattern.
            EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + c.expected.bytes.size()), c.expected.bytes)
                << describe(c.source, c.to);
        }
    }
}

TEST(ConvertDbValue, BlobsConvertToNothingAndNothingToBlobs)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    const Value blob = Value::of(blobValue, block);
    for (uint32_t to : {int32sValue, numberValue, currencyValue, dateValue, timeValue, decimalValue, stringValue})
        EXPECT_EQ(convert(blob, to).first, kNo) << to;
    // A blob or unknown destination is reported as a wrong argument, not as a pair of types that
    // cannot be converted.
    EXPECT_EQ(convert(I32(1), blobValue).first, DbResult_InvalidArgument);
    EXPECT_EQ(convert(I32(1), unknownValueType).first, DbResult_InvalidArgument);
    // block serves merely as a non-null destination; the call must refuse before writing, or the
    // handle used below would be overwritten.
    EXPECT_EQ(ConvertDbValue(nullptr, int32sValue, 0, &block, int32sValue, 4), DbResult_InvalidArgument);

    HGLOBAL out = nullptr;
    EXPECT_EQ(ConvertToBlob(block, blobValue, nullptr, out), kOk);
    // The same handle comes back, not a copy of the block, so there is one block to free.
    EXPECT_EQ(out, block);
    EXPECT_EQ(ConvertToBlob(block, stringValue, nullptr, out), kNo);
    EXPECT_EQ(ConvertToBlob(nullptr, blobValue, nullptr, out), DbResult_InvalidArgument);
    GlobalFree(block);
    // The handle no longer refers to memory, which is reported, and out becomes null. No block may
    // be allocated between the free and this call, as it could receive the same handle.
    EXPECT_EQ(ConvertToBlob(block, blobValue, nullptr, out), DbResult_Unexpected);
    EXPECT_EQ(out, nullptr);
}

TEST(ConvertDbValue, SameTypeCopiesExactly)
{
    // Values that a detour through another type would damage: 2 to the power of 63 overflows a
    // signed integer, and -0.0 equals 0.0 when compared as a number, so the bytes are checked.
    for (const Value& v : {U64(9223372036854775808ull), Num(-0.0), Cy(INT64_MIN), Stamp(1, 2, 3), Dec(9, 3, true), Ptr(7)})
    {
        const auto [result, out] = convert(v, v.type);
        EXPECT_EQ(result, kOk) << v.type;
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + v.bytes.size()), v.bytes) << v.type;
    }
}

TEST(ConvertDbValue, DestinationSizes)
{
    EXPECT_EQ(convert(I32(1), int16sValue, 1).first, DbResult_DestinationTooSmall);
    EXPECT_EQ(convert(I32(1), int16sValue, 2).first, kOk);
    EXPECT_EQ(convert(I32(1), datetimeValue, 11).first, DbResult_DestinationTooSmall);
    // A text that does not fit is refused whole, never cut.
    EXPECT_EQ(convert(Text(u"abc"), stringValue, 6).first, DbResult_DestinationTooSmall);
    // Three characters and the terminator take 8 bytes, so the 6 above were one character short.
    EXPECT_EQ(textOf(convert(Text(u"abc"), stringValue, 8).second), u"abc");
    EXPECT_EQ(convert(I32(12345), stringValue, 4).first, DbResult_DestinationTooSmall);
    EXPECT_EQ(convert(I32(1), stringValue, 4).first, kOk);
    EXPECT_EQ(convert(I32(1), memoValue, 4).first, kOk);
}

TEST(ConvertDbValue, MultiByteTextSources)
{
    char16_t out[8] = {};
    EXPECT_EQ(ConvertDbValue("caf\xc3\xa9", stringValue, kDbConvertSourceIsMbcs, out, stringValue, sizeof out), kOk);
    EXPECT_EQ(std::u16string(out), u"caf\u00e9");
    // The five source bytes become four characters, which would just fill 8 bytes; the terminator
    // raises the need to 10.
    EXPECT_EQ(ConvertDbValue("caf\xc3\xa9", stringValue, kDbConvertSourceIsMbcs, out, stringValue, 8),
              DbResult_DestinationTooSmall);
    int32_t number = 0;
    EXPECT_EQ(ConvertDbValue(" 17", memoValue, kDbConvertSourceIsMbcs, &number, int32sValue, 4), kOk);
    EXPECT_EQ(number, 17);
    // A lone 0xff is not valid UTF-8, so there is no text to parse, and number keeps the 17 of the
    // call before.
    EXPECT_EQ(ConvertDbValue("\xff", stringValue, kDbConvertSourceIsMbcs, &number, int32sValue, 4), kNo);
    EXPECT_EQ(number, 17);
}

TEST(ConvertDbValueToString, DatesAndTimesInTheUsersLocale)
{
    // The result code is dropped, but the pattern in the buffer means that an empty text was
    // really written as a terminator. The expected texts have the US English form, so the test
    // needs a user locale that writes dates that way.
    const auto text = [](const Value& v) { return textOf(convert(v, stringValue).second); };
    EXPECT_EQ(text(Stamp(2451544, 45296, 7000000)), u"1/1/2000 12:34:56 PM");
    EXPECT_EQ(text(Date(2451544)), u"1/1/2000");
    EXPECT_EQ(text(Time(-1, 3723)), u"1:02:03 AM");
    // No date and no time are no texts: the locale cannot write them.
    EXPECT_EQ(text(Date(-1)), u"");
    EXPECT_EQ(text(Time(-1, -1)), u"");
    EXPECT_EQ(ConvertDbValueToString(u"x", stringValue, nullptr, 0), DbResult_Unexpected);
}

TEST(GetConvertedValueSize, FixedTextAndExactSizes)
{
    uint64_t size = 99;
    const Value text = Text(u"abc");
    EXPECT_EQ(GetConvertedValueSize(text.data(), stringValue, 0, stringValue, size, 0), kOk);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(GetConvertedValueSize("caf\xc3\xa9", stringValue, 1, memoValue, size, 0), kOk);
    // The two bytes of the accented letter count as one character, so this is four characters and
    // a terminator, not a size taken from the byte count.
    EXPECT_EQ(size, 10u);
    const Value number = I32(123);
    EXPECT_EQ(GetConvertedValueSize(number.data(), int32sValue, 0, stringValue, size, 0), kOk);
    // With 0 as the last argument a number's text gets a fixed 128 bytes; with 1 the answer is
    // exact, and "123" needs 8.
    EXPECT_EQ(size, 128u);
    EXPECT_EQ(GetConvertedValueSize(number.data(), int32sValue, 0, stringValue, size, 1), kOk);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(GetConvertedValueSize(number.data(), int32sValue, 0, datetimeValue, size, 0), kOk);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(GetConvertedValueSize(number.data(), int32sValue, 0, blobValue, size, 0), DbResult_InvalidArgument);
    EXPECT_EQ(size, 0u);
    const Value tiny = Num(1e-80);
    // The exact size depends on the text itself, and 1e-80 has none, as the matrix shows, so the
    // question fails as the conversion does.
    EXPECT_EQ(GetConvertedValueSize(tiny.data(), numberValue, 0, stringValue, size, 1), kNo);
}

TEST(ConvertDbValueToNewString, NewBuffersOfTheDestinationType)
{
    // A missing source is no error but gives a null result; the non-null start shows that the call
    // writes it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ConvertDbValueToNewString(nullptr, stringValue, 0, &out, stringValue), kOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ConvertDbValueToNewString(u"x", stringValue, 0, &out, blobValue), DbResult_InvalidArgument);
    const Value number = I32(-17);
    EXPECT_EQ(ConvertDbValueToNewString(number.data(), int32sValue, 0, &out, blobValue), DbResult_InvalidArgument);
    ASSERT_EQ(ConvertDbValueToNewString(number.data(), int32sValue, 0, &out, stringValue), kOk);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(out)), u"-17");
    FreeDbString(static_cast<char16_t*>(out));
    ASSERT_EQ(ConvertDbValueToNewString(u"2.5", stringValue, 0, &out, numberValue), kOk);
    EXPECT_EQ(*static_cast<double*>(out), 2.5);
    FreeDbValue(out, numberValue);
    // out still holds the address of the number freed above; the failed call replaces it with
    // null, so it cannot be freed twice.
    EXPECT_EQ(ConvertDbValueToNewString(u"x", stringValue, 0, &out, numberValue), kNo);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(ConvertDbValueToNewString("\xc3\xa9t\xc3\xa9", memoValue, 1, &out, stringValue), kOk);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(out)), u"\u00e9t\u00e9");
    FreeDbString(static_cast<char16_t*>(out));
}

TEST(ConversionHelpers, CurrencyDecimalsAndTexts)
{
    CY cy{};
    CurrencyFromInt64(cy, -3);
    EXPECT_EQ(cy.int64, -30000);
    EXPECT_EQ(CurrencyToInt64(CY{.int64 = -123456}), -12);
    // 1.00005 * 10000 is 10000.5, which rounds to 10001; the returned number is the scaled amount.
    EXPECT_EQ(CurrencyFromDouble(cy, 1.00005), 10001);
    // This helper signals no error: NaN becomes 0 and an amount that is too large stops at the
    // limit, whereas ConvertDbValue refuses amounts out of range, such as 1e15.
    EXPECT_EQ(CurrencyFromDouble(cy, std::nan("")), 0);
    EXPECT_EQ(CurrencyFromDouble(cy, 1e300), INT64_MAX);
    char16_t buffer[6];
    // Six units hold five characters and a terminator, so 12.3456 is cut to 12.34; ConvertDbValue
    // would refuse a buffer that is too short.
    CurrencyToString(CY{.int64 = 123456}, buffer, 6);
    EXPECT_EQ(std::u16string(buffer), u"12.34");

    const auto dec = [](const Value& v) {
        DECIMAL d;
        std::memcpy(&d, v.data(), sizeof d);
        return d;
    };
    EXPECT_EQ(DecimalToInt64(dec(Dec(15, 1))), 1);
    EXPECT_EQ(DecimalToInt64(dec(Dec(15, 1, true))), -2);
    EXPECT_EQ(DecimalToInt64(dec(Dec(0, 0, false, 1))), 0); // 2^64
    EXPECT_EQ(DecimalToDouble(dec(Dec(25, 1))), 2.5);
    DECIMAL d{};
    EXPECT_EQ(DecimalFromInt64(d, INT64_MIN), 0);
    // The magnitude of INT64_MIN is 2 to the power of 63, which no signed 64-bit number holds; the
    // unsigned field can, as the sign is kept apart.
    EXPECT_EQ(d.u2.Lo64, 9223372036854775808ull);
    EXPECT_EQ(d.u1.s.sign, DECIMAL_NEG);
    EXPECT_EQ(d.wReserved, kDecimalReservedWord);
    DecimalFromUInt64(d, UINT64_MAX);
    EXPECT_EQ(d.u2.Lo64, UINT64_MAX);
    // d still holds UINT64_MAX, so the next check shows that a failed parse resets it to the
    // default.
    EXPECT_TRUE(FAILED(DecimalFromString(d, u"abc")));
    EXPECT_TRUE(DbDecimalEqual(d, DbDecimalDefault()));
    DecimalToString(dec(Dec(125, 2, true)), buffer, 6);
    EXPECT_EQ(std::u16string(buffer), u"-1.25");

    DbTimestamp ts{1, 2, 3};
    DbTimestampClearTime(ts);
    EXPECT_TRUE(DbTimestampEqual(ts, DbTimestamp{1, -1, 0}));
    DbTimestampClearDate(ts);
    DbTimestampClear(ts);
    EXPECT_TRUE(DbTimestampEqual(ts, DbTimestamp{-1, -1, 0}));

    char16_t copy[3];
    EXPECT_EQ(std::u16string(CopyWideString(copy, u"abcdef", 3)), u"ab");
    EXPECT_EQ(std::u16string(CopyWideString(copy, nullptr, 3)), u"");
    char16_t chars[4] = {u'x', u'x', u'x', u'x'};
    // The length 10 goes beyond the source text, so copying has to stop at its terminator. The
    // rest of the three units is filled with zeros, and the fourth x shows that nothing is written
    // behind them.
    CopyWideChars(chars, 3, u"a", 10);
    EXPECT_EQ(std::u16string(chars, 4), std::u16string(u"a\0\0x", 4));
    EXPECT_EQ(MbcsToWide(0, 0, "abc", 3, nullptr, 0), 3);
    EXPECT_EQ(MbcsToWide(0, 0, "\xff", 1, nullptr, 0), 0);

    char16_t digits[72];
    EXPECT_EQ(std::u16string(Int8ToString(-128, digits, 10)), u"-128");
    EXPECT_EQ(std::u16string(UInt16ToString(65535, digits, 16)), u"ffff");
    EXPECT_EQ(std::u16string(Int64ToString(INT64_MIN, digits, 10)), u"-9223372036854775808");
    EXPECT_EQ(std::u16string(UInt64ToString(UINT64_MAX, digits, 2)), std::u16string(64, u'1'));

    const uint32_t three = 3, nine = 9;
    EXPECT_EQ(MapCodeTo1000Range(&three), 1003);
    EXPECT_EQ(MapCodeTo1000Range(&nine), DbResult_Unexpected);
}

TEST(SizeTables, FixedAndAlternateSizes)
{
    struct Case { uint32_t type; bool fixed; int32_t size; int32_t alternate; };
    // A type without a known size, such as 77, counts as fixed with size 0, so callers must look
    // at the size as well as the flag. A blob is the reverse: not fixed, though its handle takes 8
    // bytes.
    const Case cases[] = {{int8sValue, true, 1, 1}, {booleanValue, true, 2, 2},  {dateValue, true, 12, 4},
                          {timeValue, true, 12, 4}, {stringValue, false, 0, 0},  {memoValue, false, 0, 0},
                          {blobValue, false, 8, 8}, {datetimeValue, true, 12, 8}, {decimalValue, true, 16, 8},
                          {int64uValue, true, 8, 8}, {pointerValue, true, 8, 8},  {interfacePtrValue, true, 8, 8},
                          {transitMemoValue, true, 0, 0}, {unknownValueType, true, 0, 0}, {77, true, 0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsFixedSizeValue(c.type), c.fixed) << c.type;
        EXPECT_EQ(GetFixedValueSize(c.type), c.size) << c.type;
        EXPECT_EQ(GetAlternateValueSize(c.type), c.alternate) << c.type;
    }
}

TEST(NewWideStringFromCodePages, FirstCodePageThatConverts)
{
    char16_t* none = NewWideStringFromCodePages("abc", new DbCodePageList{{12345, 54321}});
    EXPECT_EQ(none, nullptr);
    // Empty input has two outcomes: null when a code page is listed, an empty text with the empty
    // list below.
    EXPECT_EQ(NewWideStringFromCodePages("", new DbCodePageList{{CP_UTF8}}), nullptr);
    std::unique_ptr<char16_t[]> latin(NewWideStringFromCodePages("\xe9", new DbCodePageList{{12345, CP_WINDOWS_1252}}));
    EXPECT_EQ(std::u16string(latin.get()), u"\u00e9");
    DbCodePageList empty;
    std::unique_ptr<char16_t[]> fallback(NewWideStringFromCodePages("", &empty));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback[0], 0);
    EXPECT_EQ(NewWideStringFromCodePages(nullptr, nullptr), nullptr);
    // Bytes that cannot be converted without a list give an empty text, while a missing input
    // gives null.
    std::unique_ptr<char16_t[]> invalid(NewWideStringFromCodePages("a\xff", nullptr));
    EXPECT_EQ(std::u16string(invalid.get()), u"");
}
