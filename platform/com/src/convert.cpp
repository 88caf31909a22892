// VariantChangeType(Ex) and the single conversions the system calls by name. Every source value is
// read as one of a few kinds (whole number, exact decimal, real, text, object), and every target is
// made from those kinds; the results and failures are those of Windows:
//   - DISP_E_TYPEMISMATCH for a text that is not a number (or a date or a boolean), for VT_NULL to
//     anything but VT_NULL, for VT_ERROR to anything but itself and for objects without a value;
//   - DISP_E_OVERFLOW for a value outside the target's range;
//   - reals, currency and decimals become whole numbers by rounding half to even;
//   - VT_EMPTY becomes 0, "", false, day 0 or a null object; VT_BOOL becomes -1 or 0, and "-1" or "0" as text
//   unless
//     VARIANT_ALPHABOOL or VARIANT_LOCALBOOL asks for "True" and "False".
// The destination may be the source; it is changed only when the conversion succeeds.
#include "com/variant.h"

#include "com/dispatch.h"
#include "dates.h"
#include "number.h"
#include "variant_internal.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace com::detail
{
namespace
{
// Converts a VARIANT to another type in stages. changeType validates both types, reduces a byref
// source to a plain one and has convertPlain build the answer in a separate variant, which
// replaces the destination last. convertPlain settles equal types, null, errors and objects first;
// what remains is read into a Value, and a function for the target type makes the result from it
// under the caller's locale. An object with a default property goes round once more: convertObject
// fetches that property and calls convertPlain on it with a higher depth.
enum class Kind
{
    Empty,
    Integer, // whole (also booleans, as -1 and 0)
    Decimal, // currency and DECIMAL
    Real,    // R4, R8 and dates
    Text,
};

// kind tells which of the other fields holds the value; the rest keep their defaults. text is a
// view into the source's BSTR, so a Value must not outlive the variant it was read from.
struct Value
{
    Kind kind = Kind::Empty;
    int128 integer = 0;
    Exact exact;
    double real = 0.0;
    std::u16string_view text;
};

bool isBlankText(char16_t c)
{
    return c == u' ' || c == u'\t';
}

std::u16string_view trimmed(std::u16string_view s)
{
    while (!s.empty() && isBlankText(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlankText(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only a to z are folded. An accented letter in a locale's word for true or false has to match in
// its exact case.
bool equalsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
        char16_t y = b[i] >= u'a' && b[i] <= u'z' ? static_cast<char16_t>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Reads a plain (not byref) value variant; objects and errors are handled by the caller.
Value readValue(const VARIANT& v)
{
    Value out;
    switch (v.vt)
    {
    case VT_EMPTY:
        out.kind = Kind::Empty;
        break;
    case VT_I1:
        out.kind = Kind::Integer;
        // Whether plain char is signed depends on the platform; without the cast, -1 could be read
        // as 255.
        out.integer = static_cast<signed char>(v.cVal);
        break;
    case VT_UI1:
        out.kind = Kind::Integer;
        out.integer = v.bVal;
        break;
    case VT_I2:
        out.kind = Kind::Integer;
        out.integer = v.iVal;
        break;
    case VT_UI2:
        out.kind = Kind::Integer;
        out.integer = v.uiVal;
        break;
    case VT_I4:
    case VT_INT:
        out.kind = Kind::Integer;
        out.integer = v.lVal;
        break;
    case VT_UI4:
    case VT_UINT:
        out.kind = Kind::Integer;
        out.integer = v.ulVal;
        break;
    case VT_I8:
        out.kind = Kind::Integer;
        out.integer = v.llVal;
        break;
    case VT_UI8:
        out.kind = Kind::Integer;
        out.integer = v.ullVal;
        break;
    case VT_BOOL:
        out.kind = Kind::Integer;
        // A non-zero boolVal of whatever size counts as true and is read as -1.
        out.integer = v.boolVal ? -1 : 0;
        break;
    case VT_R4:
        out.kind = Kind::Real;
        out.real = v.fltVal;
        break;
    case VT_R8:
    case VT_DATE:
        out.kind = Kind::Real;
        out.real = v.dblVal;
        break;
    case VT_CY:
        out.kind = Kind::Decimal;
        out.exact = fromInteger(v.cyVal.int64);
        // Currency is stored in ten-thousandths, so int64 12345 with scale 4 is 1.2345.
        out.exact.scale = 4;
        break;
    case VT_DECIMAL:
        out.kind = Kind::Decimal;
        if (!fromDecimal(v.decVal, out.exact))
            out.exact = Exact{};
        break;
    case VT_BSTR:
        out.kind = Kind::Text;
        // The length comes from the BSTR and not from a terminator, so embedded nulls stay in the
        // text. A null BSTR has length 0 and reads as empty text.
        out.text = std::u16string_view(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
        break;
    default:
        break;
    }
    return out;
}

// Gives the whole number before any check against the target's width; toWhole does that
// afterwards. Text and decimals go through Exact, not double, so long digit strings lose no
// precision on the way.
HRESULT wholeFrom(const Value& v, const LocaleInfo& locale, int128& out)
{
    switch (v.kind)
    {
    case Kind::Empty:
        out = 0;
        return S_OK;
    case Kind::Integer:
        out = v.integer;
        return S_OK;
    case Kind::Decimal:
        if (!toInteger(v.exact, out))
            return DISP_E_OVERFLOW;
        return S_OK;
    case Kind::Real:
    {
        if (!std::isfinite(v.real))
            return DISP_E_OVERFLOW;
        // 2.5 becomes 2 and 3.5 becomes 4.
        double r = std::nearbyint(v.real); // the default rounding mode rounds half to even
        // int128 ends near 1.7e38, and casting a larger double to it is undefined, so the limit is
        // tested before the cast.
        if (std::fabs(r) > 1e38)
            return DISP_E_OVERFLOW;
        out = static_cast<int128>(r);
        return S_OK;
    }
    case Kind::Text:
    {
        ParsedNumber parsed;
        HRESULT hr = parseNumber(v.text, locale, parsed);
        if (FAILED(hr))
            return hr;
        Exact exact;
        hr = toExact(parsed, 0, exact);
        if (FAILED(hr))
            return hr;
        if (!toInteger(exact, out))
            return DISP_E_OVERFLOW;
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

// A real source passes through unchanged, infinities and NaN included; callers that cannot take
// those must test for them.
HRESULT realFrom(const Value& v, const LocaleInfo& locale, double& out)
{
    switch (v.kind)
    {
    case Kind::Empty:
        out = 0.0;
        return S_OK;
    case Kind::Integer:
        out = static_cast<double>(v.integer);
        return S_OK;
    case Kind::Decimal:
        out = toDouble(v.exact);
        return S_OK;
    case Kind::Real:
        out = v.real;
        return S_OK;
    case Kind::Text:
    {
        ParsedNumber parsed;
        HRESULT hr = parseNumber(v.text, locale, parsed);
        if (FAILED(hr))
            return hr;
        out = toDouble(parsed);
        // Text with too large an exponent ends up infinite as a double, which is reported as
        // overflow and not stored.
        if (!std::isfinite(out))
            return DISP_E_OVERFLOW;
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

// maxScale is the greatest number of decimal places to keep. convertPlain passes 4 for currency
// and 28 for DECIMAL, and the real branch treats 4 as the mark of currency.
HRESULT exactFrom(const Value& v, const LocaleInfo& locale, int maxScale, Exact& out)
{
    switch (v.kind)
    {
    case Kind::Empty:
        out = Exact{};
        return S_OK;
    case Kind::Integer:
        out = fromInteger(v.integer);
        return S_OK;
    case Kind::Decimal:
        out = roundToScale(v.exact, maxScale);
        return S_OK;
    case Kind::Real:
        if (maxScale == 4)
        {
            // Currency keeps the real's value to four places, rounded half to even.
            if (!std::isfinite(v.real))
                return DISP_E_OVERFLOW;
            // A real 0.25 becomes 2500 here, and scale 4 then makes it 0.2500. The product may
            // itself become infinite, which the test below catches before the cast.
            double scaled = std::nearbyint(v.real * 10000.0);
            if (std::fabs(scaled) > 1e38)
                return DISP_E_OVERFLOW;
            out = fromInteger(static_cast<int128>(scaled));
            out.scale = 4;
            return S_OK;
        }
        return exactFromDouble(v.real, maxScale, out);
    case Kind::Text:
    {
        ParsedNumber parsed;
        HRESULT hr = parseNumber(v.text, locale, parsed);
        if (FAILED(hr))
            return hr;
        return toExact(parsed, maxScale, out);
    }
    }
    return DISP_E_TYPEMISMATCH;
}

// The comparison is made in int128 because it holds the limits of both the signed and the unsigned
// 64-bit types; in a narrower type, a negative value compared with an unsigned limit could wrap.
template <class T> bool inRange(int128 v)
{
    return v >= static_cast<int128>(std::numeric_limits<T>::min()) &&
           v <= static_cast<int128>(std::numeric_limits<T>::max());
}

// Rounding comes before the range test: 255.4 fits VT_UI1 as 255, while 255.5 rounds to 256 and
// overflows. vt is set only once a value is stored, so a failure leaves out as the VT_EMPTY that
// convertPlain made it.
HRESULT toWhole(const Value& v, VARTYPE vt, const LocaleInfo& locale, VARIANT& out)
{
    int128 n;
    HRESULT hr = wholeFrom(v, locale, n);
    if (FAILED(hr))
        return hr;
    switch (vt)
    {
    case VT_I1:
        if (!inRange<int8_t>(n))
            return DISP_E_OVERFLOW;
        out.cVal = static_cast<CHAR>(n);
        break;
    case VT_UI1:
        if (!inRange<uint8_t>(n))
            return DISP_E_OVERFLOW;
        out.bVal = static_cast<BYTE>(n);
        break;
    case VT_I2:
        if (!inRange<int16_t>(n))
            return DISP_E_OVERFLOW;
        out.iVal = static_cast<SHORT>(n);
        break;
    case VT_UI2:
        if (!inRange<uint16_t>(n))
            return DISP_E_OVERFLOW;
        out.uiVal = static_cast<USHORT>(n);
        break;
    case VT_I4:
    case VT_INT:
        if (!inRange<int32_t>(n))
            return DISP_E_OVERFLOW;
        out.lVal = static_cast<LONG>(n);
        break;
    case VT_UI4:
    case VT_UINT:
        if (!inRange<uint32_t>(n))
            return DISP_E_OVERFLOW;
        out.ulVal = static_cast<ULONG>(n);
        break;
    case VT_I8:
        if (!inRange<int64_t>(n))
            return DISP_E_OVERFLOW;
        out.llVal = static_cast<LONGLONG>(n);
        break;
    case VT_UI8:
        if (!inRange<uint64_t>(n))
            return DISP_E_OVERFLOW;
        out.ullVal = static_cast<ULONGLONG>(n);
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    out.vt = vt;
    return S_OK;
}

// The words are tried before the number: the English ones and the # forms work under any locale,
// then the locale's own. Only the words are compared without surrounding blanks; parseNumber gets
// the text as it came.
HRESULT boolFromText(std::u16string_view text, const LocaleInfo& locale, bool& out)
{
    std::u16string_view t = trimmed(text);
    if (equalsNoCase(t, u"True") || equalsNoCase(t, u"#TRUE#") || equalsNoCase(t, locale.trueText))
    {
        out = true;
        return S_OK;
    }
    if (equalsNoCase(t, u"False") || equalsNoCase(t, u"#FALSE#") || equalsNoCase(t, locale.falseText))
    {
        out = false;
        return S_OK;
    }
    ParsedNumber parsed;
    HRESULT hr = parseNumber(text, locale, parsed);
    if (FAILED(hr))
        return hr;
    // The number's size is never computed. Any digit left by parseNumber means true, so a zero is
    // false only if parseNumber leaves its digits empty.
    out = !parsed.digits.empty();
    return S_OK;
}

HRESULT toBool(const Value& v, const LocaleInfo& locale, VARIANT& out)
{
    bool b = false;
    switch (v.kind)
    {
    case Kind::Empty:
        b = false;
        break;
    case Kind::Integer:
        b = v.integer != 0;
        break;
    case Kind::Decimal:
        b = v.exact.mantissa != 0;
        break;
    case Kind::Real:
        // The value is tested without rounding, so 0.4 is true here although it becomes 0 as a
        // whole number.
        b = v.real != 0.0;
        break;
    case Kind::Text:
    {
        HRESULT hr = boolFromText(v.text, locale, b);
        if (FAILED(hr))
            return hr;
        break;
    }
    }
    out.vt = VT_BOOL;
    out.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Text is parsed as a date, so its failures are those of parseDate. Other kinds are taken as a day
// number and need the range test here.
HRESULT toDate(const Value& v, const LocaleInfo& locale, VARIANT& out)
{
    double d;
    if (v.kind == Kind::Text)
    {
        HRESULT hr = parseDate(v.text, locale, d);
        if (FAILED(hr))
            return hr;
    }
    else
    {
        HRESULT hr = realFrom(v, locale, d);
        if (FAILED(hr))
            return hr;
        // The condition is written as a negated range so that NaN, which fails every comparison,
        // is refused too. The upper bound is exclusive, which leaves room for the time of day on
        // the last date.
        if (!(d >= kMinDate && d < kMaxDateExclusive))
            return DISP_E_OVERFLOW;
    }
    out.vt = VT_DATE;
    out.date = d;
    return S_OK;
}

// Switches on the source's type and not on the Value's kind, because the kind no longer tells a
// boolean from an integer, or a float from a double or a date.
HRESULT toText(const VARIANT& src, const Value& v, const LocaleInfo& locale, USHORT flags, VARIANT& out)
{
    std::u16string text;
    switch (src.vt)
    {
    case VT_EMPTY:
        break;
    case VT_BOOL:
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        {
            // VARIANT_LOCALBOOL wins when both flags are set. VARIANT_ALPHABOOL alone uses the
            // words of locale 1033 whatever locale the caller passed.
            const LocaleInfo& words = (flags & VARIANT_LOCALBOOL) ? locale : localeFor(1033);
            text = src.boolVal ? words.trueText : words.falseText;
        }
        else
        {
            text = src.boolVal ? u"-1" : u"0";
        }
        break;
    case VT_R4:
        // A float gets fewer digits than a double: 0.1f widened and written with 15 would show as
        // 0.100000001490116.
        text = formatReal(src.fltVal, 7, locale);
        break;
    case VT_R8:
        text = formatReal(src.dblVal, 15, locale);
        break;
    case VT_DATE:
    {
        HRESULT hr = formatDate(src.date, locale, 0, text);
        if (FAILED(hr))
            return hr;
        break;
    }
    case VT_CY:
    case VT_DECIMAL:
        text = formatExact(v.exact, locale);
        break;
    // Only the whole-number types get here. convertPlain has already dealt with null, errors and
    // objects, and has copied text to text directly.
    default:
        text = formatInteger(v.integer);
        break;
    }
    out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // The type is still VT_EMPTY at this point, so a failed allocation does not leave a string
    // variant with a null pointer.
    if (!out.bstrVal)
        return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    return S_OK;
}

// The value of a dispatch object is its default property (DISPID_VALUE).
HRESULT readDefaultProperty(IDispatch* object, VARIANT& value)
{
    VariantInit(&value);
    if (!object)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                &value, nullptr, nullptr);
    // Whatever the object reported, the caller sees a type mismatch. value is cleared first
    // because Invoke may have stored something in it before failing.
    if (FAILED(hr))
    {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT convertPlain(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth);

// Handles two cases: an object to an object type, by QueryInterface, and an object to a plain
// value, through its default property. convertPlain sends only object sources here.
HRESULT convertObject(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth)
{
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH)
    {
        out.vt = vt;
        out.punkVal = nullptr;
        // A null object stays null and converts to either object type without a query.
        if (!src.punkVal)
            return S_OK;
        const IID& iid = vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch;
        // The reference that QueryInterface adds belongs to out. punkVal and pdispVal share
        // storage, so one pointer serves both targets.
        HRESULT hr = src.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&out.punkVal));
        if (FAILED(hr))
        {
            // Puts the variant back to empty, so that a failed query does not leave an object type
            // behind.
            out.vt = VT_EMPTY;
            return hr;
        }
        return S_OK;
    }
    // Only a dispatch object has a value, and only when asked for one; a value that is itself an
    // object is not followed further.
    if (src.vt != VT_DISPATCH || (flags & VARIANT_NOVALUEPROP) || depth > 0)
        return DISP_E_TYPEMISMATCH;
    VARIANT value;
    HRESULT hr = readDefaultProperty(src.pdispVal, value);
    if (FAILED(hr))
        return hr;
    // depth becomes 1 for the property's value. If that value is again an object and a plain type
    // is wanted, the test above refuses it, which also stops an object that returns itself from
    // recursing without end.
    hr = convertPlain(out, value, lcid, flags, vt, depth + 1);
    // The property's value is owned here and released whether or not the conversion worked, so out
    // must not depend on it.
    VariantClear(&value);
    return hr;
}

// The order of the tests matters, since each relies on the cases removed before it. src is only
// read and never released; out is overwritten without being cleared, so it must not hold a value
// on entry.
HRESULT convertPlain(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth)
{
    VariantInit(&out);
    // Comes first so that null to null and error to error succeed before the refusals below.
    if (src.vt == vt)
        return copyValue(&out, &src);
    // To empty or null: every value but an error (and null, to empty) gives up its value.
    if (vt == VT_EMPTY || vt == VT_NULL)
    {
        if (src.vt == VT_ERROR || (vt == VT_EMPTY && src.vt == VT_NULL))
            return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        return S_OK;
    }
    if (src.vt == VT_NULL || src.vt == VT_ERROR || vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_DISPATCH)
    {
        // Numbers and text cannot become objects. Once this block is passed, the source is known
        // to be an object.
        if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH)
        {
            // Empty is the one value that becomes an object: a null one.
            if (src.vt != VT_EMPTY)
                return DISP_E_TYPEMISMATCH;
            out.vt = vt;
            out.punkVal = nullptr;
            return S_OK;
        }
        return convertObject(out, src, lcid, flags, vt, depth);
    }

    const LocaleInfo& locale = localeFor(lcid);
    Value v = readValue(src);
    switch (vt)
    {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    {
        // A true boolean is all bits set in every width, the unsigned ones too.
        if (src.vt == VT_BOOL && src.boolVal)
        {
            // Only the unsigned widths need this: readValue gives -1 for true, which toWhole would
            // refuse as out of their range. The signed types take the default and store -1 the
            // usual way.
            switch (vt)
            {
            case VT_UI1:
                out.bVal = 0xFF;
                out.vt = vt;
                return S_OK;
            case VT_UI2:
                out.uiVal = 0xFFFF;
                out.vt = vt;
                return S_OK;
            case VT_UI4:
            case VT_UINT:
                out.ulVal = 0xFFFFFFFFu;
                out.vt = vt;
                return S_OK;
            case VT_UI8:
                out.ullVal = ~0ull;
                out.vt = vt;
                return S_OK;
            default:
                break;
            }
        }
        return toWhole(v, vt, locale, out);
    }
    case VT_R4:
    {
        double d;
        HRESULT hr = realFrom(v, locale, d);
        if (FAILED(hr))
            return hr;
        // A finite 1e39 is too large for a float and overflows. An infinity or NaN already in the
        // source is let through, as a float can hold it.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return DISP_E_OVERFLOW;
        out.vt = VT_R4;
        out.fltVal = static_cast<float>(d);
        return S_OK;
    }
    case VT_R8:
    {
        double d;
        HRESULT hr = realFrom(v, locale, d);
        if (FAILED(hr))
            return hr;
        out.vt = VT_R8;
        out.dblVal = d;
        return S_OK;
    }
    case VT_DATE:
        return toDate(v, locale, out);
    case VT_BOOL:
        return toBool(v, locale, out);
    case VT_CY:
    {
        Exact e;
        HRESULT hr = exactFrom(v, locale, 4, e);
        if (FAILED(hr))
            return hr;
        int128 units;
        Exact scaled = e;
        // Currency is the value in ten-thousandths.
        while (scaled.scale < 4)
        {
            // Checked before multiplying so that the 128-bit mantissa cannot wrap: up to 2^100,
            // ten times the value still fits. Anything larger is already far beyond what int64 can
            // hold, so overflow is the right answer in any case.
            if (scaled.mantissa > (static_cast<uint128>(1) << 100))
                return DISP_E_OVERFLOW;
            scaled.mantissa *= 10;
            ++scaled.scale;
        }
        // With the scale dropped, the mantissa itself counts ten-thousandths. For 1.5, held as
        // mantissa 15 and scale 1, the loop gives 150000 / 10 = 15000 at scale 4, and 15000 is
        // stored.
        scaled.scale = 0;
        if (!toInteger(scaled, units) || !inRange<int64_t>(units))
            return DISP_E_OVERFLOW;
        out.vt = VT_CY;
        out.cyVal.int64 = static_cast<int64_t>(units);
        return S_OK;
    }
    case VT_DECIMAL:
    {
        Exact e;
        HRESULT hr = exactFrom(v, locale, 28, e);
        if (FAILED(hr))
            return hr;
        DECIMAL d;
        hr = toDecimal(e, d);
        if (FAILED(hr))
            return hr;
        out.decVal = d;
        // Set after decVal, because a DECIMAL overlays the whole VARIANT and its first, reserved
        // word lies on vt; the other order would overwrite the type.
        out.vt = VT_DECIMAL;
        return S_OK;
    }
    case VT_BSTR:
        return toText(src, v, locale, flags, out);
    default:
        return DISP_E_BADVARTYPE;
    }
}
} // namespace

// On failure the destination keeps its value, except where clearing it is itself what fails. Both
// types are checked before any conversion starts.
HRESULT changeType(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (!isValueType(vt))
        return DISP_E_BADVARTYPE;
    VARIANT plain;
    VariantInit(&plain);
    if (src->vt & VT_BYREF)
    {
        if (!isValidByref(src->vt))
            return DISP_E_BADVARTYPE;
        HRESULT hr = dereference(src, &plain);
        if (FAILED(hr))
            return hr;
    }
    else
    {
        if (!isValueType(src->vt))
            return DISP_E_BADVARTYPE;
        // A bitwise copy that shares the source's string or object without owning it, so plain
        // must not be cleared.
        std::memcpy(static_cast<void*>(&plain), static_cast<const void*>(src), sizeof(VARIANT));
    }
    VARIANT result;
    // Built apart from dest because dest may be src: writing there directly would destroy the text
    // or object still being read.
    HRESULT hr = convertPlain(result, plain, lcid, flags, vt, 0);
    if (FAILED(hr))
        return hr;
    // The destination gives up its old value only now; when it is the source, that value was read.
    hr = VariantClear(dest);
    if (FAILED(hr))
    {
        // The new value has no owner once the destination refuses it, so it is released here.
        VariantClear(&result);
        return hr;
    }
    // Moves ownership of any string or object to dest; clearing result after this would free it
    // twice.
    std::memcpy(static_cast<void*>(dest), static_cast<const void*>(&result), sizeof(VARIANT));
    return S_OK;
}
} // namespace com::detail

extern "C" HRESULT VariantChangeTypeEx(VARIANT* pvargDest, const VARIANT* pvarSrc, LCID lcid, USHORT wFlags,
                                       VARTYPE vt)
{
    return com::detail::changeType(pvargDest, pvarSrc, lcid, wFlags, vt);
}

// Numbers, dates and locale words follow the user's default locale here; callers that need a fixed
// format use the Ex form.
extern "C" HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt)
{
    return com::detail::changeType(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
