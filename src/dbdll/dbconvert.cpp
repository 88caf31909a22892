/*
 * Converts single values between the library's buffer types, each named by a value-type code, and
 * measures or allocates the buffers that hold the results. ConvertDbValue is the central
 * dispatcher: it checks arguments and sizes, treats memo as string, widens multi-byte text and
 * then hands over to a converter chosen by the destination type. Integer and currency conversions
 * pass through a 128-bit integer, so ranges are tested before anything is narrowed.
 * GetConvertedValueSize and ConvertDbValueToNewString build on the dispatcher, the latter
 * allocating the buffer itself. The remaining functions are small currency, decimal, timestamp and
 * text helpers, several of which the converters use too. Failures come back as result codes, and
 * assertions only report.
 */
#include "dbdll/dbconvert.h"

#include "dbdll/dbassert.h"
#include "dbdll/dbcodes.h"
#include "dbdll/textutil.h"
#include "dbdll/valuebuffer.h"
#include "divir/locale.h"
#include "divir/numconv.h"
#include "win/wide.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace
{
constexpr const char kAssertSource[] = "dbconvert";
// The reported line numbers are constants, not __LINE__, so moving code does not change what the
// log shows. Each belongs to a particular check; keep the pairing when adding or moving
// assertions.
constexpr int kIsFixedAssertLine = 107;
constexpr int kFixedSizeAssertLine = 148;
constexpr int kAlternateSizeAssertLine = 188;
constexpr int kTextDestinationAssertLine = 255;
constexpr int kConvertArgumentAssertLine = 327;
constexpr int kNoConverterAssertLine = 508;
constexpr int kBlobHandleAssertLine = 673;
constexpr int kTextSourceAssertLine = 933;
constexpr int kMemoSourceAssertLine = 934;
constexpr int kToTextSourceAssertLine = 1051;
constexpr int kToIntegerSourceAssertLine = 1115;
constexpr int kToIntegerDestinationAssertLine = 1193;
constexpr int kAllBitsSetAssertLine = 1219;
constexpr int kToDoubleSourceAssertLine = 1253;
constexpr int kToCurrencySourceAssertLine = 1296;
constexpr int kToTimeSourceAssertLine = 1349;
constexpr int kToDateTimeSourceAssertLine = 1408;
constexpr int kToDecimalSourceAssertLine = 1452;

// A CY counts ten-thousandths in its int64 member: 1.5 is stored as 15000.
constexpr int64_t kCurrencyScale = 10000;
// Limits the text of a double to 79 characters plus the terminator.
constexpr size_t kScratchChars = 80;
// Room for the text of any value that is not itself a text.
constexpr uint64_t kNonTextTextBytes = 128;
constexpr LCID kUserDefaultLocale = 1024;
constexpr uint8_t kDecimalNegative = DECIMAL_NEG;
// Matches kCurrencyScale: 15000 with four decimal places reads as 1.5. The two constants must
// change together.
constexpr uint8_t kCurrencyDecimalScale = 4;
// Non-zero doubles whose magnitude lies outside these two bounds get no text; the bounds
// themselves are accepted.
constexpr double kSmallestNumberText = 1e-75;
constexpr double kLargestNumberText = 1e75;

// A whole value of any integer source, wide enough for every signed and unsigned 64-bit value, so that
// ranges are checked without overflow.
__extension__ typedef __int128 WideInt;
constexpr WideInt kInt64Min = INT64_MIN;
constexpr WideInt kInt64Max = INT64_MAX;
constexpr WideInt kUInt64Max = UINT64_MAX;
constexpr WideInt kInt32Min = INT32_MIN;
constexpr WideInt kInt32Max = INT32_MAX;

// Buffers arrive as untyped bytes with no promise of alignment, so the value is copied out instead
// of read through a cast pointer. The caller guarantees that sizeof(T) bytes are readable.
template <class T>
T load(const void* buffer)
{
    T value;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

template <class T>
void store(void* buffer, const T& value)
{
    std::memcpy(buffer, &value, sizeof value);
}

bool isText(uint32_t type) { return type == stringValue || type == memoValue; }

bool isSignedInteger(uint32_t type)
{
    return type == int8sValue || type == int16sValue || type == int32sValue || type == int64sValue;
}

// Pointers count as unsigned 64-bit integers, which lets them convert to numbers and text. Where
// that makes no sense, as for dates, the converter has to refuse them itself.
bool isUnsignedInteger(uint32_t type)
{
    return type == int8uValue || type == int16uValue || type == int32uValue || type == int64uValue ||
           type == pointerValue || type == interfacePtrValue;
}

// The integer at an integer buffer: signed types as signed, the unsigned ones and pointers as unsigned.
WideInt loadInteger(const void* source, uint32_t type)
{
    switch (type)
    {
    case int8sValue: return load<int8_t>(source);
    case int8uValue: return load<uint8_t>(source);
    case int16sValue: return load<int16_t>(source);
    case int16uValue: return load<uint16_t>(source);
    case int32sValue: return load<int32_t>(source);
    case int32uValue: return load<uint32_t>(source);
    case int64sValue: return load<int64_t>(source);
    // Reads eight bytes, for unsigned 64-bit values and both pointer types. Call this only after
    // one of the two integer predicates has accepted the type, or a smaller buffer would be read
    // past its end.
    default: return load<uint64_t>(source);
    }
}

// A double's whole part when it lies within [low, high]; false for NaN, the infinities and beyond.
bool wholePart(double x, WideInt low, WideInt high, WideInt& out)
{
    // Converting NaN or an infinity to an integer is undefined, so these must leave before the
    // casts below.
    if (!std::isfinite(x))
        return false;
    // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
    const double t = std::trunc(x);
    if (t < static_cast<double>(low) || t > static_cast<double>(high))
        return false;
    // The bounds are powers of two minus one or their negation; a double equal to 2^63 passes a check
    // against INT64_MAX as a double, so the conversion is checked once more exactly.
    const WideInt v = t >= 0 ? static_cast<WideInt>(static_cast<unsigned __int128>(t)) : -static_cast<WideInt>(static_cast<unsigned __int128>(-t));
    if (v < low || v > high)
        return false;
    out = v;
    return true;
}

bool fitsInt32(WideInt v) { return v >= kInt32Min && v <= kInt32Max; }

// The decimal's whole part (toward minus infinity) when its magnitude fits 64 bits.
bool decimalWhole(const DECIMAL& value, WideInt& out)
{
    DECIMAL whole{};
    // VarDecInt turns -2.5 into -3, whereas wholePart and the currency division cut toward zero. A
    // non-zero Hi32 means the whole part needs more than 64 bits.
    if (FAILED(VarDecInt(&value, &whole)) || whole.Hi32 != 0)
        return false;
    const WideInt magnitude = whole.u2.Lo64;
    // DECIMAL keeps sign and magnitude apart. The result may span plus or minus 2^64-1, beyond
    // either 64-bit type, so callers still have to check the range.
    out = whole.u1.s.sign ? -magnitude : magnitude;
    return true;
}

DECIMAL decimalFromWide(WideInt v)
{
    DECIMAL d = DbDecimalDefault();
    if (v < 0)
    {
        // -5 becomes the sign flag plus the magnitude 5. Negating in 128 bits also works for
        // INT64_MIN, whose magnitude does not fit an int64_t.
        d.u1.s.sign = kDecimalNegative;
        v = -v;
    }
    // Takes just the low 64 bits, so the magnitude has to fit them. The other members, scale
    // included, stay as DbDecimalDefault set them.
    d.u2.Lo64 = static_cast<uint64_t>(v);
    return d;
}

// A day or seconds field of -1 means that part is absent. Zero cannot serve for that, because 0
// seconds is midnight.
DbTimestamp emptyTimestamp() { return DbTimestamp{-1, -1, 0}; }

// The extra character is the terminator: a text of 5 characters needs a capacity of 6.
bool textFits(size_t length, uint64_t capacity) { return length + 1 <= capacity; }

// Copies a whole text into a destination of capacity characters: 601 when it does not fit.
int32_t putText(const std::u16string& text, char16_t* destination, uint64_t capacity)
{
    if (!destination)
        return DbResult_InvalidArgument;
    // Text that does not fit is refused, not cut, and the destination keeps its previous content.
    if (!textFits(text.size(), capacity))
        return DbResult_DestinationTooSmall;
    std::memcpy(destination, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return DbResult_Done;
}

bool bstrText(HRESULT hr, BSTR text, std::u16string& out)
{
    if (SUCCEEDED(hr))
        out.assign(text ? text : u"");
    // Takes over the BSTR and frees it whether or not the conversion worked, so callers must not
    // free it again. SysFreeString accepts null, which covers a failed call that produced no text.
    SysFreeString(text);
    return SUCCEEDED(hr);
}

std::u16string dateText(const DbTimestamp& ts)
{
    int16_t year = 0;
    uint16_t month = 0, day = 0;
    DbTimestampGetDate(ts, year, month, day);
    return SLocale::FormatDate(SDate{year, month, day}, kUserDefaultLocale).str();
}

std::u16string timeText(const DbTimestamp& ts)
{
    uint16_t hour = 0, minute = 0, second = 0;
    DbTimestampGetTime(ts, hour, minute, second);
    // DbTimestampGetTime yields whole seconds, so the milliseconds are fetched separately.
    const STime time{hour, minute, second, DbTimestampGetMilliseconds(ts)};
    return SLocale::FormatTime(time, kUserDefaultLocale, STimeZone::TZ_Local).str();
}

// A UTF-16 copy of a multi-byte text: 600 when it is no such text, 10 when there is no memory for it.
int32_t wideFromMbcs(const char* text, std::unique_ptr<char16_t[]>& wide)
{
    SWCharString converted;
    if (!converted.fromMBCS(text))
        return DbResult_ConversionNotPossible;
    // The nothrow form lets a failed allocation come back as a result code. The count is that of
    // the converted text, not of the source bytes, plus one for the terminator.
    wide.reset(new (std::nothrow) char16_t[converted.getNChars() + 1]);
    if (!wide)
        return DbResult_OutOfMemory;
    converted.toWChar(wide.get(), converted.getNChars() + 1);
    return DbResult_Done;
}

int32_t textDestinationSize(const void* source, uint32_t sourceType, int32_t flags, uint32_t destinationType,
                            uint64_t& size)
{
    // The assertion reports a wrong destination type but does not stop the call, so a size is
    // still worked out.
    if (!isText(destinationType))
        dbAssert(kAssertSource, kTextDestinationAssertLine, "destType == stringValue");
    if (!isText(sourceType))
    {
        // An upper bound given without looking at the value. The exact size would need the
        // conversion itself, which GetConvertedValueSize runs on request.
        size = kNonTextTextBytes;
        return DbResult_Done;
    }
    size_t length;
    if (flags & kDbConvertSourceIsMbcs)
    {
        // Multi-byte text has to be converted to be measured, as its byte count need not equal the
        // number of UTF-16 units.
        SWCharString wide;
        if (!wide.fromMBCS(static_cast<const char*>(source)))
            return DbResult_ConversionNotPossible;
        length = wide.getNChars();
    }
    else
        length = wcslen(static_cast<const char16_t*>(source));
    // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
    size = (static_cast<uint64_t>(length) + 1) * sizeof(char16_t);
    return DbResult_Done;
}
} // namespace

bool IsFixedSizeValue(uint32_t type)
{
    switch (type)
    {
    case stringValue:
    case memoValue:
    case blobValue:
        return false;
    case int8sValue: case int8uValue: case int16sValue: case int16uValue: case int32sValue: case int32uValue:
    case numberValue: case currencyValue: case booleanValue: case dateValue: case timeValue: case datetimeValue:
    case decimalValue: case int64sValue: case int64uValue: case pointerValue: case interfacePtrValue:
        return true;
    default:
        // Code 12 and unknown codes land here. They still answer true, but GetFixedValueSize gives
        // 0 for them, so the size check in ConvertDbValue lets them pass and they are refused
        // further on.
        dbAssert(kAssertSource, kIsFixedAssertLine, "FALSE");
        return true;
    }
}

int32_t GetFixedValueSize(uint32_t type)
{
    switch (type)
    {
    case stringValue:
    case memoValue:
        // Zero means that the type has no fixed size, and callers use it to choose their text
        // path. An unknown code also gives 0, after an assertion. A blob does get a size, although
        // IsFixedSizeValue answers false for it.
        return 0;
    case int8sValue: case int8uValue: case int16sValue: case int16uValue: case int32sValue: case int32uValue:
    case numberValue: case currencyValue: case booleanValue: case dateValue: case timeValue: case blobValue:
    case datetimeValue: case decimalValue: case int64sValue: case int64uValue: case pointerValue:
    case interfacePtrValue:
        return GetDbValueSize(type);
    default:
        dbAssert(kAssertSource, kFixedSizeAssertLine, "false");
        return 0;
    }
}

// Differs from GetFixedValueSize only for the date, time, datetime and decimal types. Buffers for
// ConvertDbValue have to be sized with the other function, because that is the one it checks
// against.
int32_t GetAlternateValueSize(uint32_t type)
{
    switch (type)
    {
    case dateValue:
    case timeValue:
        return 4;
    case datetimeValue:
    case decimalValue:
        return 8;
    case stringValue: case memoValue: case int8sValue: case int8uValue: case int16sValue: case int16uValue:
    case int32sValue: case int32uValue: case numberValue: case currencyValue: case booleanValue: case blobValue:
    case int64sValue: case int64uValue: case pointerValue: case interfacePtrValue:
        return GetFixedValueSize(type);
    default:
        dbAssert(kAssertSource, kAlternateSizeAssertLine, "false");
        return 0;
    }
}

// Works in two steps: the source becomes a whole number in 128 bits, then the destination type
// decides the permitted range. The destination is written only when the value fits, so an int32 of
// 300 sent to an int8u returns 600 and leaves the buffer alone.
int32_t ConvertToInteger(const void* source, uint32_t sourceType, void* destination, uint32_t destinationType)
{
    WideInt v = 0;
    if (isSignedInteger(sourceType) || isUnsignedInteger(sourceType))
        v = loadInteger(source, sourceType);
    else
    {
        switch (sourceType)
        {
        case numberValue:
            // The range joins those of both 64-bit destinations. Using the signed limit here would
            // refuse doubles that an unsigned destination can hold; the destination switch narrows
            // the range afterwards.
            if (!wholePart(load<double>(source), kInt64Min, kUInt64Max, v))
                return DbResult_ConversionNotPossible;
            break;
        case currencyValue:
            // Integer division cuts the fraction toward zero: 19999 units, or 1.9999, give 1.
            v = load<int64_t>(source) / kCurrencyScale;
            break;
        case booleanValue:
            v = load<uint16_t>(source) != 0 ? 1 : 0;
            break;
        case dateValue:
        case datetimeValue:
            // Only the day number is used, so the time part of a datetime is dropped. An absent
            // date gives -1, which the unsigned destinations refuse.
            v = load<DbTimestamp>(source).julianDay;
            break;
        case timeValue:
            v = load<DbTimestamp>(source).secondsOfDay;
            break;
        case stringValue:
        case memoValue:
        {
            // The parsed number passes through an int64_t, so a text cannot yield a value above
            // INT64_MAX even for an unsigned 64-bit destination.
            int64_t parsed = 0;
            if (!NeutralString::ToNumber(SWCharString(static_cast<const char16_t*>(source)), parsed))
                return DbResult_ConversionNotPossible;
            v = parsed;
            break;
        }
        case decimalValue:
            if (!decimalWhole(load<DECIMAL>(source), v))
                return DbResult_ConversionNotPossible;
            break;
        case blobValue:
            return DbResult_ConversionNotPossible;
        default:
            dbAssert(kAssertSource, kToIntegerSourceAssertLine, "FALSE");
            return DbResult_ConversionNotPossible;
        }
    }
    // Captures v by value, so it has to stay after the code that sets v; defined earlier, it would
    // test the initial 0.
    auto within = [v](WideInt low, WideInt high) { return v >= low && v <= high; };
    switch (destinationType)
    {
    case int8sValue:
        if (!within(INT8_MIN, INT8_MAX))
            return DbResult_ConversionNotPossible;
        store(destination, static_cast<int8_t>(v));
        break;
    case int8uValue:
        if (!within(0, UINT8_MAX))
            return DbResult_ConversionNotPossible;
        store(destination, static_cast<uint8_t>(v));
        break;
    case int16sValue:
        if (!within(INT16_MIN, INT16_MAX))
            return DbResult_ConversionNotPossible;
        store(destination, static_cast<int16_t>(v));
        break;
    case int16uValue:
        if (!within(0, UINT16_MAX))
            return DbResult_ConversionNotPossible;
        store(destination, static_cast<uint16_t>(v));
        break;
    case int32sValue:
        if (!within(INT32_MIN, INT32_MAX))
            return DbResult_ConversionNotPossible;
        store(destination, static_cast<int32_t>(v));
        break;
    case int32uValue:
        if (!within(0, UINT32_MAX))
            return DbResult_ConversionNotPossible;
        store(destination, static_cast<uint32_t>(v));
        break;
    case booleanValue:
        // No range test is needed, since a non-zero value becomes 1. Comparing instead of casting
        // matters: 65536 cut to 16 bits would turn into 0.
        store(destination, static_cast<uint16_t>(v != 0 ? 1 : 0));
        break;
    case int64sValue:
        if (!within(kInt64Min, kInt64Max))
            return DbResult_ConversionNotPossible;
        store(destination, static_cast<int64_t>(v));
        break;
    case int64uValue:
        if (!within(0, kUInt64Max))
            return DbResult_ConversionNotPossible;
        store(destination, static_cast<uint64_t>(v));
        break;
    default:
        dbAssert(kAssertSource, kToIntegerDestinationAssertLine, "FALSE");
        return DbResult_ConversionNotPossible;
    }
    return DbResult_Done;
}

int32_t ConvertToDouble(const void* source, uint32_t sourceType, double& destination)
{
    destination = 0.0;
    // The check reports a source with all bits set, but the conversion carries on and yields the
    // nearest double, 2^64.
    if (sourceType == int64uValue && load<uint64_t>(source) == UINT64_MAX)
        dbAssert(kAssertSource, kAllBitsSetAssertLine, "*(Int64u *) srcBuffer < MaxInt64u");
    // Signed and unsigned values take separate casts, so -1 stays -1.0 and large unsigned values
    // stay positive. Beyond 2^53 the double may be rounded.
    if (isSignedInteger(sourceType))
        destination = static_cast<double>(static_cast<int64_t>(loadInteger(source, sourceType)));
    else if (isUnsignedInteger(sourceType))
        destination = static_cast<double>(static_cast<uint64_t>(loadInteger(source, sourceType)));
    else
    {
        switch (sourceType)
        {
        case numberValue:
            destination = load<double>(source);
            break;
        case currencyValue:
            destination = CurrencyToDouble(load<CY>(source));
            break;
        case booleanValue:
            // The 16 bits are read as a signed number and not reduced to 0 or 1: a stored 0xFFFF
            // gives -1.0, while ConvertToInteger gives 1 for it. The currency and decimal
            // converters read booleans the same way.
            destination = load<int16_t>(source);
            break;
        case dateValue:
        case datetimeValue:
            destination = load<DbTimestamp>(source).julianDay;
            break;
        case timeValue:
            destination = load<DbTimestamp>(source).secondsOfDay;
            break;
        case stringValue:
        case memoValue:
            if (!SWCharStringConv::FromString(SWCharString(static_cast<const char16_t*>(source)), destination))
            {
                // The parser was given the destination directly, so it is reset in case a failed
                // parse has written to it.
                destination = 0.0;
                return DbResult_ConversionNotPossible;
            }
            break;
        case decimalValue:
        {
            const DECIMAL d = load<DECIMAL>(source);
            if (FAILED(VarR8FromDec(&d, &destination)))
            {
                destination = 0.0;
                return DbResult_ConversionNotPossible;
            }
            break;
        }
        case blobValue:
            return DbResult_ConversionNotPossible;
        default:
            dbAssert(kAssertSource, kToDoubleSourceAssertLine, "FALSE");
            return DbResult_ConversionNotPossible;
        }
    }
    return DbResult_Done;
}

// Collects the amount in ten-thousandths within 128 bits, so multiplying a 64-bit integer by 10000
// cannot overflow before the final range check. The destination is 0 on every failure, because it
// is cleared first and set last.
int32_t ConvertToCurrency(const void* source, uint32_t sourceType, CY& destination)
{
    CurrencyClear(destination);
    WideInt units = 0;
    if (isSignedInteger(sourceType) || isUnsignedInteger(sourceType))
        units = loadInteger(source, sourceType) * kCurrencyScale;
    else
    {
        switch (sourceType)
        {
        case numberValue:
        {
            // Rounds to the nearest ten-thousandth: 2.00006 becomes 20000.6, then 20001.1 after
            // adding 0.5, and floor gives 20001. NaN and the infinities pass through the
            // arithmetic and are refused by wholePart.
            const double scaled = std::floor(load<double>(source) * static_cast<double>(kCurrencyScale) + 0.5);
            if (!wholePart(scaled, kInt64Min, kInt64Max, units))
                return DbResult_ConversionNotPossible;
            break;
        }
        case currencyValue:
            // Already in ten-thousandths, so it must not be scaled again.
            units = load<int64_t>(source);
            break;
        case booleanValue:
            units = WideInt{load<int16_t>(source)} * kCurrencyScale;
            break;
        case dateValue:
        case datetimeValue:
            units = WideInt{load<DbTimestamp>(source).julianDay} * kCurrencyScale;
            break;
        case timeValue:
            units = WideInt{load<DbTimestamp>(source).secondsOfDay} * kCurrencyScale;
            break;
        case stringValue:
        case memoValue:
        {
            CY cy{};
            if (FAILED(VarCyFromStr(static_cast<const char16_t*>(source), 0, 0, &cy)))
                return DbResult_ConversionNotPossible;
            units = cy.int64;
            break;
        }
        case decimalValue:
        {
            const DECIMAL d = load<DECIMAL>(source);
            CY cy{};
            if (FAILED(VarCyFromDec(&d, &cy)))
                return DbResult_ConversionNotPossible;
            units = cy.int64;
            break;
        }
        case blobValue:
            return DbResult_ConversionNotPossible;
        default:
            dbAssert(kAssertSource, kToCurrencySourceAssertLine, "FALSE");
            return DbResult_ConversionNotPossible;
        }
    }
    // Catches integers whose scaled value leaves 64 bits: 922337203685478 * 10000 is
    // 9223372036854780000, above INT64_MAX, and returns 600.
    if (units < kInt64Min || units > kInt64Max)
        return DbResult_ConversionNotPossible;
    destination.int64 = static_cast<int64_t>(units);
    return DbResult_Done;
}

namespace
{
// The number that a date or time field takes from a source that is no timestamp; false when the
// source has none or it does not fit the 32-bit field.
int32_t fieldFromNumber(const void* source, uint32_t sourceType, int32_t& field, int assertLine, const char* assertText)
{
    // Shared by the date and time converters; they supply the assertion line and text so the
    // report names their own check. The field is written only on success.
    WideInt v = 0;
    if (isSignedInteger(sourceType) || isUnsignedInteger(sourceType))
    {
        // The integer predicates accept pointers, but an address is no day or second count.
        // ConvertToInteger, by contrast, does convert them.
        if (sourceType == pointerValue || sourceType == interfacePtrValue)
            return DbResult_ConversionNotPossible;
        v = loadInteger(source, sourceType);
    }
    else
    {
        switch (sourceType)
        {
        case numberValue:
            if (!wholePart(load<double>(source), kInt32Min, kInt32Max, v))
                return DbResult_ConversionNotPossible;
            break;
        case currencyValue:
            v = load<int64_t>(source) / kCurrencyScale;
            break;
        case decimalValue:
            if (!decimalWhole(load<DECIMAL>(source), v))
                return DbResult_ConversionNotPossible;
            break;
        // Text and booleans are known types without a day or second number, so they return 600
        // quietly; only an unknown code raises the assertion.
        case booleanValue:
        case stringValue:
        case memoValue:
        case blobValue:
            return DbResult_ConversionNotPossible;
        default:
            dbAssert(kAssertSource, assertLine, assertText);
            return DbResult_ConversionNotPossible;
        }
    }
    // Needed for 64-bit integers, currency and decimals, whose whole part can exceed the 32-bit
    // field. A double has already been held to this range.
    if (!fitsInt32(v))
        return DbResult_ConversionNotPossible;
    field = static_cast<int32_t>(v);
    return DbResult_Done;
}
} // namespace

int32_t ConvertToDateTime(const void* source, uint32_t sourceType, DbTimestamp& destination)
{
    destination = emptyTimestamp();
    if (sourceType == dateValue || sourceType == timeValue || sourceType == datetimeValue)
    {
        // The three timestamp types share one buffer layout, so the value is copied whole, time
        // included. Callers that want only the date clear the time afterwards.
        destination = load<DbTimestamp>(source);
        return DbResult_Done;
    }
    int32_t day = -1;
    const int32_t result = fieldFromNumber(source, sourceType, day, kToDateTimeSourceAssertLine, "false");
    // A number sets just the day: 2451545 gives day 2451545 with seconds still -1. On failure both
    // parts stay absent.
    if (result == DbResult_Done)
        destination.julianDay = day;
    return result;
}

int32_t ConvertToDate(const void* source, uint32_t sourceType, DbTimestamp& destination)
{
    const int32_t result = ConvertToDateTime(source, sourceType, destination);
    // Runs on failure too, where it changes nothing because the time is already empty.
    DbTimestampClearTime(destination);
    return result;
}

int32_t ConvertToTime(const void* source, uint32_t sourceType, DbTimestamp& destination)
{
    destination = emptyTimestamp();
    switch (sourceType)
    {
    case dateValue:
        // A date without a time counts as midnight, so the seconds become 0 instead of the absent
        // mark -1.
        destination.secondsOfDay = 0;
        return DbResult_Done;
    case timeValue:
        destination = load<DbTimestamp>(source);
        return DbResult_Done;
    case datetimeValue:
    {
        const DbTimestamp ts = load<DbTimestamp>(source);
        // Copies the time members alone; the day stays -1, so no date travels along with the time.
        destination.secondsOfDay = ts.secondsOfDay;
        destination.nanoseconds = ts.nanoseconds;
        return DbResult_Done;
    }
    default:
    {
        int32_t seconds = -1;
        const int32_t result = fieldFromNumber(source, sourceType, seconds, kToTimeSourceAssertLine, "FALSE");
        if (result == DbResult_Done)
            destination.secondsOfDay = seconds;
        return result;
    }
    }
}

int32_t ConvertToDecimal(const void* source, uint32_t sourceType, DECIMAL& destination)
{
    destination = DbDecimalDefault();
    if (isSignedInteger(sourceType) || isUnsignedInteger(sourceType))
    {
        destination = decimalFromWide(loadInteger(source, sourceType));
        return DbResult_Done;
    }
    switch (sourceType)
    {
    case numberValue:
    {
        DECIMAL d{};
        // VarDecFromR8 serves only as a test of whether a decimal can hold the number; its result
        // is dropped and DecimalFromDouble produces the value. Without the test, a double out of
        // range would not be reported.
        if (FAILED(VarDecFromR8(load<double>(source), &d)))
            return DbResult_ConversionNotPossible;
        DecimalFromDouble(destination, load<double>(source));
        return DbResult_Done;
    }
    case currencyValue:
        // Keeps the four decimal places, unlike the integer and date conversions from currency.
        DecimalFromCurrency(destination, load<CY>(source));
        return DbResult_Done;
    case booleanValue:
        destination = decimalFromWide(load<int16_t>(source));
        return DbResult_Done;
    case dateValue:
    case datetimeValue:
        destination = decimalFromWide(load<DbTimestamp>(source).julianDay);
        return DbResult_Done;
    case timeValue:
        destination = decimalFromWide(load<DbTimestamp>(source).secondsOfDay);
        return DbResult_Done;
    case stringValue:
    case memoValue:
        // DecimalFromString leaves the default decimal when parsing fails, so the destination
        // never holds part of a number.
        return SUCCEEDED(DecimalFromString(destination, static_cast<const char16_t*>(source)))
                   ? DbResult_Done
                   : DbResult_ConversionNotPossible;
    case decimalValue:
        destination = load<DECIMAL>(source);
        return DbResult_Done;
    case blobValue:
        return DbResult_ConversionNotPossible;
    default:
        dbAssert(kAssertSource, kToDecimalSourceAssertLine, "FALSE");
        return DbResult_ConversionNotPossible;
    }
}

// Passes the handle on without copying the memory. Source and destination then name the same
// block, which must be freed only once. This is the route for blobs, since ConvertDbValue refuses
// them as a destination.
int32_t ConvertToBlob(HGLOBAL source, uint32_t sourceType, void* /*unused*/, HGLOBAL& destination)
{
    if (!source)
        return DbResult_InvalidArgument;
    if (sourceType != blobValue)
        return DbResult_ConversionNotPossible;
    // GlobalFlags reports GMEM_INVALID_HANDLE for a handle that names no memory object. This is
    // the one failure that also sets the destination to null; the two earlier returns leave it as
    // it was.
    if (GlobalFlags(source) == GMEM_INVALID_HANDLE)
    {
        dbAssert(kAssertSource, kBlobHandleAssertLine, "FALSE");
        destination = nullptr;
        return DbResult_Unexpected;
    }
    destination = source;
    return DbResult_Done;
}

int32_t ConvertDbValueToString(const void* source, uint32_t sourceType, char16_t* destination, uint64_t destinationSize)
{
    // The size comes in bytes and the capacity counts characters, so an odd byte is lost: 9 bytes
    // hold 4 characters, terminator included.
    const uint64_t capacity = destinationSize / sizeof(char16_t);
    std::u16string text;
    if (sourceType == booleanValue)
        text = load<uint16_t>(source) != 0 ? u"1" : u"0";
    else if (isSignedInteger(sourceType))
        text = SWCharStringConv::ToString(static_cast<int64_t>(loadInteger(source, sourceType)), 10).str();
    else if (isUnsignedInteger(sourceType))
        text = SWCharStringConv::ToString(static_cast<uint64_t>(loadInteger(source, sourceType)), 10).str();
    else
    {
        switch (sourceType)
        {
        case numberValue:
        {
            const double x = load<double>(source);
            const double magnitude = std::fabs(x);
            // NaN needs its own test because its comparisons are false. Zero is exempted, as it
            // would otherwise fall below the lower bound; the infinities exceed the upper one.
            if (std::isnan(x) || (x != 0.0 && (magnitude < kSmallestNumberText || magnitude > kLargestNumberText)))
                return DbResult_ConversionNotPossible;
            text = SWCharStringConv::ToString(x, 2u).str().substr(0, kScratchChars - 1);
            break;
        }
        case currencyValue:
        {
            BSTR bstr = nullptr;
            const HRESULT hr = VarBstrFromCy(load<CY>(source), 0, 0, &bstr);
            if (!bstrText(hr, bstr, text))
                return DbResult_ConversionNotPossible;
            break;
        }
        case decimalValue:
        {
            const DECIMAL d = load<DECIMAL>(source);
            BSTR bstr = nullptr;
            const HRESULT hr = VarBstrFromDec(&d, 0, 0, &bstr);
            if (!bstrText(hr, bstr, text))
                return DbResult_ConversionNotPossible;
            break;
        }
        case dateValue:
            text = dateText(load<DbTimestamp>(source));
            break;
        case timeValue:
            text = timeText(load<DbTimestamp>(source));
            break;
        case datetimeValue:
        {
            const DbTimestamp ts = load<DbTimestamp>(source);
            // The date and time are formatted separately and joined by one space, so the text
            // needs room for both.
            text = dateText(ts) + u" " + timeText(ts);
            break;
        }
        // Text sources do not belong here: ConvertDbValue copies text to text before it would
        // reach this function. A direct call with one is reported as unexpected.
        case stringValue:
            dbAssert(kAssertSource, kTextSourceAssertLine, "FALSE");
            return DbResult_Unexpected;
        case memoValue:
            dbAssert(kAssertSource, kMemoSourceAssertLine, "FALSE");
            return DbResult_Unexpected;
        case blobValue:
            return DbResult_ConversionNotPossible;
        default:
            dbAssert(kAssertSource, kToTextSourceAssertLine, "FALSE");
            return DbResult_ConversionNotPossible;
        }
    }
    return putText(text, destination, capacity);
}

int32_t ConvertDbValue(const void* source, uint32_t sourceType, int32_t flags, void* destination,
                       uint32_t destinationType, uint64_t destinationSize)
{
    if (!source || !destination || destinationType == blobValue || destinationType == unknownValueType)
    {
        dbAssert(kAssertSource, kConvertArgumentAssertLine, "FALSE");
        return DbResult_InvalidArgument;
    }
    // With memo folded into string on both sides, a memo-to-string request becomes a same-type
    // copy, and the switches below need no memo case.
    if (sourceType == memoValue)
        sourceType = stringValue;
    if (destinationType == memoValue)
        destinationType = stringValue;
    // Checks fixed-size destinations before anything is written. Text is left out because its
    // length is not known yet; putText checks it later.
    if (IsFixedSizeValue(destinationType) && destinationSize < static_cast<uint64_t>(GetFixedValueSize(destinationType)))
        return DbResult_DestinationTooSmall;

    // The multi-byte flag matters only for text; on another source type it is ignored.
    const bool mbcs = sourceType == stringValue && (flags & kDbConvertSourceIsMbcs);
    const uint64_t capacity = destinationSize / sizeof(char16_t);
    if (sourceType == destinationType)
    {
        if (sourceType == stringValue)
        {
            std::u16string text;
            if (mbcs)
            {
                SWCharString wide;
                if (!wide.fromMBCS(static_cast<const char*>(source)))
                    return DbResult_ConversionNotPossible;
                text = wide.str();
            }
            else
                text = static_cast<const char16_t*>(source);
            // Same-type text still goes through putText, so it obeys the capacity: "abc" needs at
            // least 8 bytes, otherwise 601 comes back.
            return putText(text, static_cast<char16_t*>(destination), capacity);
        }
        // A type without a buffer of its own (12, unknown codes) has nothing to copy.
        if (GetFixedValueSize(destinationType) == 0)
            return DbResult_ConversionNotPossible;
        CopyDbValueInto(source, destination, destinationSize, destinationType);
        return DbResult_Done;
    }

    // Declared outside the block below because source is pointed into this buffer, which has to
    // live until the chosen converter returns.
    std::unique_ptr<char16_t[]> wideSource;
    if (mbcs)
    {
        // DbResult_Done is 0, so a non-zero result is a failure and is passed on as it is.
        if (const int32_t result = wideFromMbcs(static_cast<const char*>(source), wideSource))
            return result;
        source = wideSource.get();
    }

    switch (destinationType)
    {
    case int8sValue: case int8uValue: case int16sValue: case int16uValue: case int32sValue: case int32uValue:
    case booleanValue: case int64sValue: case int64uValue:
        return ConvertToInteger(source, sourceType, destination, destinationType);
    case numberValue:
    {
        // The converter clears its output before it knows the result. Going through a local keeps
        // the caller's buffer unchanged on failure and lets store cope with an unaligned address.
        // The other cases with a local value follow the same pattern.
        double value = 0;
        const int32_t result = ConvertToDouble(source, sourceType, value);
        if (result == DbResult_Done)
            store(destination, value);
        return result;
    }
    case currencyValue:
    {
        CY value{};
        const int32_t result = ConvertToCurrency(source, sourceType, value);
        if (result == DbResult_Done)
            store(destination, value);
        return result;
    }
    case dateValue:
    case datetimeValue:
    {
        DbTimestamp value = emptyTimestamp();
        const int32_t result = ConvertToDateTime(source, sourceType, value);
        // The two types share a converter; a plain date must then lose the time that a datetime
        // source brought along.
        if (destinationType == dateValue)
            DbTimestampClearTime(value);
        if (result == DbResult_Done)
            store(destination, value);
        return result;
    }
    case timeValue:
    {
        DbTimestamp value = emptyTimestamp();
        const int32_t result = ConvertToTime(source, sourceType, value);
        if (result == DbResult_Done)
            store(destination, value);
        return result;
    }
    case stringValue:
        return ConvertDbValueToString(source, sourceType, static_cast<char16_t*>(destination), destinationSize);
    case decimalValue:
    {
        DECIMAL value = DbDecimalDefault();
        const int32_t result = ConvertToDecimal(source, sourceType, value);
        if (result == DbResult_Done)
            store(destination, value);
        return result;
    }
    default:
        // Reached by pointer destinations whose source has another type, and by codes without a
        // converter.
        dbAssert(kAssertSource, kNoConverterAssertLine, "false");
        return DbResult_ConversionNotPossible;
    }
}

// Answers with the byte size to allocate for ConvertDbValue. Fixed types need no look at the
// source. For text made from another type, exact decides between the 128-byte bound and a trial
// conversion. Size is 0 whenever an error is returned.
int32_t GetConvertedValueSize(const void* source, uint32_t sourceType, uint8_t flags, int32_t destinationType,
                              uint64_t& size, int16_t exact)
{
    size = 0;
    const uint32_t destination = static_cast<uint32_t>(destinationType);
    if (!source || destination == blobValue || destination == unknownValueType)
        return DbResult_InvalidArgument;
    if (const int32_t fixed = GetFixedValueSize(destination))
    {
        size = static_cast<uint64_t>(fixed);
        return DbResult_Done;
    }
    if (isText(sourceType) || !exact)
        return textDestinationSize(source, sourceType, flags, destination, size);
    if (!isText(destination))
        dbAssert(kAssertSource, kTextDestinationAssertLine, "destType == stringValue");
    // Holds 64 characters, the bound used when exact is 0. A value whose text does not fit comes
    // back as 601 from the trial conversion.
    char16_t scratch[kNonTextTextBytes / sizeof(char16_t)] = {};
    const int32_t result = ConvertDbValue(source, sourceType, flags, scratch, stringValue, sizeof scratch);
    if (result != DbResult_Done)
        return result;
    // The integer 12345 is measured as (5 + 1) * 2 = 12 bytes.
    size = (static_cast<uint64_t>(wcslen(scratch)) + 1) * sizeof(char16_t);
    return DbResult_Done;
}

// Allocates the destination as well as converting, and the caller owns the result. Text results
// are released with FreeDbString, the others with FreeDbValue and their type. *out stays null on
// every failure.
int32_t ConvertDbValueToNewString(const void* source, uint32_t sourceType, int32_t flags, void** out,
                                  uint32_t destinationType)
{
    if (!out)
        return DbResult_InvalidArgument;
    *out = nullptr;
    if (isText(sourceType) && isText(destinationType) && !(flags & kDbConvertSourceIsMbcs))
    {
        // Only this text-to-text path accepts a null source and returns a null text with success.
        // Elsewhere a null source is an invalid argument.
        if (!source)
            return DbResult_Done;
        *out = DupWideString(static_cast<const char16_t*>(source));
        return *out ? DbResult_Done : DbResult_OutOfMemory;
    }
    if (!source || destinationType == blobValue || destinationType == unknownValueType)
        return DbResult_InvalidArgument;
    uint64_t size = static_cast<uint64_t>(GetFixedValueSize(destinationType));
    // Remembered because it decides how the buffer is made and later how it is released; the two
    // must agree.
    const bool textBuffer = size == 0;
    if (textBuffer)
    {
        const int32_t result = textDestinationSize(source, sourceType, flags, destinationType, size);
        if (result != DbResult_Done)
            return result;
    }
    // The size is in bytes, so it is halved for the character count. The trailing parentheses zero
    // the array.
    void* buffer = textBuffer ? static_cast<void*>(new (std::nothrow) char16_t[size / sizeof(char16_t)]())
                              : NewDbValueBuffer(destinationType);
    if (!buffer)
        return DbResult_OutOfMemory;
    const int32_t result = ConvertDbValue(source, sourceType, flags, buffer, destinationType, size);
    if (result != DbResult_Done)
    {
        // Released the way it was made: a text buffer as an array of characters, any other by its type.
        if (textBuffer)
            delete[] static_cast<char16_t*>(buffer);
        else
            FreeDbValue(buffer, destinationType);
        return result;
    }
    *out = buffer;
    return DbResult_Done;
}

int FreeDbString(char16_t* text)
{
    // Matches the array form of new used for text results; other results must not come here. Null
    // is accepted, and the return value is always 0.
    delete[] text;
    return 0;
}

namespace
{
// Takes no capacity, so the caller's buffer must hold the whole text and its terminator. In radix
// 10 a signed 64-bit value can need 21 characters, for -9223372036854775808; smaller radixes need
// more.
char16_t* putWhole(const SWCharString& text, char16_t* buffer)
{
    std::memcpy(buffer, text.c_str(), (text.getNChars() + 1) * sizeof(char16_t));
    return buffer;
}
} // namespace

char16_t* Int8ToString(int8_t value, char16_t* buffer, uint32_t radix)
{
    // Widened to 32 bits so that the number overload is chosen and the value is not taken for a
    // character.
    return putWhole(SWCharStringConv::ToString(int32_t{value}, radix), buffer);
}

char16_t* UInt8ToString(uint8_t value, char16_t* buffer, uint32_t radix)
{
    return putWhole(SWCharStringConv::ToString(uint32_t{value}, radix), buffer);
}

char16_t* Int16ToString(int16_t value, char16_t* buffer, uint32_t radix)
{
    return putWhole(SWCharStringConv::ToString(int32_t{value}, radix), buffer);
}

char16_t* UInt16ToString(uint16_t value, char16_t* buffer, uint32_t radix)
{
    return putWhole(SWCharStringConv::ToString(uint32_t{value}, radix), buffer);
}

char16_t* Int32ToString(int32_t value, char16_t* buffer, uint32_t radix)
{
    return putWhole(SWCharStringConv::ToString(value, radix), buffer);
}

char16_t* Int64ToString(int64_t value, char16_t* buffer, uint32_t radix)
{
    return putWhole(SWCharStringConv::ToString(value, radix), buffer);
}

char16_t* UInt64ToString(uint64_t value, char16_t* buffer, uint32_t radix)
{
    return putWhole(SWCharStringConv::ToString(value, radix), buffer);
}

// Drops the fraction toward zero: 19999 gives 1 and -19999 gives -1.
int64_t CurrencyToInt64(CY value) { return value.int64 / kCurrencyScale; }

double CurrencyToDouble(CY value) { return static_cast<double>(value.int64) / static_cast<double>(kCurrencyScale); }

void CurrencyFromInt64(CY& out, int64_t value)
{
    // Multiplying as unsigned makes an overflow wrap instead of being undefined, but it goes
    // unreported. Keep the magnitude at or below 922337203685477, or use ConvertToCurrency, which
    // checks the range.
    out.int64 = static_cast<int64_t>(static_cast<uint64_t>(value) * static_cast<uint64_t>(kCurrencyScale));
}

// Rounds like ConvertToCurrency but never fails: values out of range stop at the nearest limit and
// NaN becomes 0. The return value is the raw count of ten-thousandths, so 1.5 returns 15000.
int64_t CurrencyFromDouble(CY& out, double value)
{
    const double scaled = std::floor(value * static_cast<double>(kCurrencyScale) + 0.5);
    // NaN must be caught first, as it would fail both comparisons and reach a cast that is
    // undefined for it. The upper test uses >= with 2^63 because INT64_MAX has no exact double.
    if (std::isnan(scaled))
        out.int64 = 0;
    else if (scaled >= 9223372036854775808.0)
        out.int64 = INT64_MAX;
    else if (scaled < -9223372036854775808.0)
        out.int64 = INT64_MIN;
    else
        out.int64 = static_cast<int64_t>(scaled);
    return out.int64;
}

void CurrencyClear(CY& out) { out.int64 = 0; }

CY& CurrencyCopy(const CY& source, CY& destination)
{
    destination = source;
    return destination;
}

namespace
{
void bstrToBuffer(HRESULT hr, BSTR text, char16_t* buffer, uint32_t capacity)
{
    // A text longer than the buffer is cut here, whereas ConvertDbValueToString refuses it. The
    // BSTR is freed on either outcome.
    if (SUCCEEDED(hr))
        CopyWideString(buffer, text, capacity);
    SysFreeString(text);
}
} // namespace

void CurrencyToString(CY value, char16_t* buffer, uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    // Emptied first, so a failed conversion leaves an empty text and not the old content.
    buffer[0] = 0;
    BSTR text = nullptr;
    const HRESULT hr = VarBstrFromCy(value, 0, 0, &text);
    bstrToBuffer(hr, text, buffer, capacity);
}

void DecimalToString(const DECIMAL& value, char16_t* buffer, uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    buffer[0] = 0;
    BSTR text = nullptr;
    const HRESULT hr = VarBstrFromDec(&value, 0, 0, &text);
    bstrToBuffer(hr, text, buffer, capacity);
}

int64_t DecimalToInt64(const DECIMAL& value)
{
    WideInt whole = 0;
    // A value outside the signed 64-bit range returns 0, which callers cannot tell from a real
    // zero. Fractions go toward minus infinity, so -2.5 gives -3.
    if (!decimalWhole(value, whole) || whole < kInt64Min || whole > kInt64Max)
        return 0;
    return static_cast<int64_t>(whole);
}

double DecimalToDouble(const DECIMAL& value)
{
    double result = 0.0;
    // A failed conversion also reads as 0.0; use ConvertToDouble where the difference matters.
    if (FAILED(VarR8FromDec(&value, &result)))
        return 0.0;
    return result;
}

int DecimalFromInt64(DECIMAL& out, int64_t value)
{
    out = decimalFromWide(value);
    return 0;
}

void DecimalFromUInt64(DECIMAL& out, uint64_t value) { out = decimalFromWide(value); }

void DecimalFromCurrency(DECIMAL& out, CY value)
{
    out = decimalFromWide(value.int64);
    // The raw units go in unchanged and the scale places the point, so no digit is lost: 15000
    // becomes 1.5.
    out.u1.s.scale = kCurrencyDecimalScale;
}

HRESULT DecimalFromString(DECIMAL& out, const char16_t* text)
{
    out = DbDecimalDefault();
    // Parsing goes into a local, so a failure leaves out at the default and the HRESULT tells why.
    DECIMAL parsed{};
    const HRESULT hr = VarDecFromStr(text, 0, 0, &parsed);
    if (SUCCEEDED(hr))
        out = parsed;
    return hr;
}

void DbTimestampClear(DbTimestamp& ts) { ts = emptyTimestamp(); }

void DbTimestampClearDate(DbTimestamp& ts) { ts.julianDay = -1; }

void DbTimestampClearTime(DbTimestamp& ts)
{
    // Seconds take the absent mark -1 but nanoseconds 0, the same state that emptyTimestamp gives.
    ts.secondsOfDay = -1;
    ts.nanoseconds = 0;
}

char16_t* CopyWideString(char16_t* destination, const char16_t* source, uint64_t capacity)
{
    if (!destination || capacity == 0)
        return destination;
    const size_t length = source ? wcslen(source) : 0;
    // Keeps one place for the terminator: "abcdef" with capacity 4 becomes "abc". The early return
    // above guards the subtraction, since a capacity of 0 would wrap to a huge number.
    const size_t kept = length < capacity - 1 ? length : static_cast<size_t>(capacity - 1);
    // A null source has length 0, so memcpy is skipped and the destination becomes an empty text.
    if (kept)
        std::memcpy(destination, source, kept * sizeof(char16_t));
    destination[kept] = 0;
    return destination;
}

int CopyWideChars(char16_t* destination, size_t destinationSize, const char16_t* source, size_t count)
{
    if (!destination)
        return 0;
    // Both numbers count characters, and the smaller one wins.
    const size_t limit = count < destinationSize ? count : destinationSize;
    size_t i = 0;
    for (; i < limit && source && source[i]; ++i)
        destination[i] = source[i];
    // Pads the rest with zeros. A source that fills the limit gets no terminator: copying "abcd"
    // with a count of 4 writes exactly four characters.
    for (; i < limit; ++i)
        destination[i] = 0;
    return 0;
}

int32_t MbcsToWide(UINT /*codePage*/, DWORD /*flags*/, const char* text, int32_t /*length*/, char16_t* buffer,
                   int32_t capacity)
{
    // The code page, flags and length are ignored, so the end of the text has to come from the
    // text itself. A failed conversion returns 0.
    SWCharString wide;
    if (!wide.fromMBCS(text))
        return 0;
    // A negative capacity is treated as 0, because cast directly it would become an enormous size.
    return static_cast<int32_t>(wide.toWChar(buffer, capacity > 0 ? static_cast<size_t>(capacity) : 0));
}

char16_t* NewWideStringFromCodePages(const char* text, DbCodePageList* codePages)
{
    if (codePages && !codePages->codePages.empty())
    {
        char16_t* wide = nullptr;
        // Tries the code pages in list order and keeps the first result that is not null; if none
        // works, null is returned.
        for (uint32_t codePage : codePages->codePages)
            if ((wide = MultiByteToNewWideString(codePage, text)) != nullptr)
                break;
        // A non-empty list is consumed whether or not a conversion succeeded, so the caller must
        // neither use nor delete it afterwards. An empty list is left with the caller.
        delete codePages;
        return wide;
    }
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    // A byte yields at most one character here, so the byte count plus one for the terminator is
    // enough.
    char16_t* wide = new (std::nothrow) char16_t[length + 1];
    if (!wide)
        return nullptr;
    const int savedErrno = errno;
    const size_t converted = mbstowcs(wide, text, length);
    // mbstowcs writes no terminator when it fills the limit, so one is set by hand: "abc" converts
    // 3 characters and wide[3] becomes 0. A result of -1 marks an invalid sequence and gives an
    // empty text, not null.
    wide[converted == static_cast<size_t>(-1) ? 0 : converted] = 0;
    // Restores errno, so a failed mbstowcs leaves no trace for callers that look at it.
    errno = savedErrno;
    return wide;
}

int32_t MapCodeTo1000Range(const uint32_t* record)
{
    // Codes 0 to 4 map to 1000 to 1004, so 3 gives 1003. A null record or a larger code returns
    // 11, which lies outside that range and cannot be mistaken for a mapped code.
    if (!record || *record > 4)
        return DbResult_Unexpected;
    return static_cast<int32_t>(1000 + *record);
}
