// VarBstrCmp and VarCmp. Texts are compared in levels, as Windows' default sort does for Latin text:
// first the letters, digits and symbols without accents, case, hyphens or apostrophes; then the
// accents; then the case, lower before upper; last the hyphens and apostrophes, by code unit.
#include "com/variant.h"

#include "number.h"
#include "variant_internal.h"

#include <cstring>
#include <string_view>

namespace
{
using com::detail::Exact;

enum Group : int
{
    Symbol = 1,
    Digit = 2,
    Letter = 3,
    Other = 4,
};

struct Weight
{
    int group;
    int primary;
    int accent;    // 0 for a plain letter
    int upperCase; // 1 for a capital
};

// Base letters of U+00C0..U+00FF; '*' marks the two signs (multiplication, division) in that block.
constexpr char kLatin1Base[] = "aaaaaaaceeeeiiiidnooooo*ouuuuytsaaaaaaaceeeeiiiidnooooo*ouuuuyty";

bool isWordSortIgnored(char16_t c)
{
    return c == u'-' || c == u'\'';
}

Weight weigh(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return {Digit, c - u'0', 0, 0};
    if (c >= u'a' && c <= u'z')
        return {Letter, c - u'a', 0, 0};
    if (c >= u'A' && c <= u'Z')
        return {Letter, c - u'A', 0, 1};
    if (c >= 0xC0 && c <= 0xFF && kLatin1Base[c - 0xC0] != '*')
    {
        int base = kLatin1Base[c - 0xC0] - 'a';
        // A capital and its small letter share the accent weight; sharp s has its own.
        bool upper = c < 0xDF;
        int accent = upper ? c - 0xBF : c == 0xDF ? 0x20 : c - 0xDF;
        return {Letter, base, accent, upper ? 1 : 0};
    }
    if (c < 0x80 || (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7)
        return {Symbol, c, 0, 0};
    return {Other, c, 0, 0};
}

std::u16string_view view(BSTR s)
{
    return std::u16string_view(s ? s : u"", SysStringLen(s));
}

int sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// One level of the comparison over the characters that count at that level.
template <class Key> int compareLevel(std::u16string_view a, std::u16string_view b, ULONG flags, Key key)
{
    size_t i = 0, j = 0;
    auto counts = [&](char16_t c)
    {
        if (isWordSortIgnored(c))
            return false;
        if ((flags & NORM_IGNORESYMBOLS) && weigh(c).group == Symbol)
            return false;
        return true;
    };
    for (;;)
    {
        while (i < a.size() && !counts(a[i]))
            ++i;
        while (j < b.size() && !counts(b[j]))
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() ? (j == b.size() ? 0 : -1) : 1;
        int d = key(weigh(a[i])) - key(weigh(b[j]));
        if (d != 0)
            return sign(d);
        ++i;
        ++j;
    }
}

int compareTexts(std::u16string_view a, std::u16string_view b, ULONG flags)
{
    int r = compareLevel(a, b, flags, [](const Weight& w) { return w.group * 0x10000 + w.primary; });
    if (r != 0)
        return r;
    if (!(flags & NORM_IGNORENONSPACE))
    {
        r = compareLevel(a, b, flags, [](const Weight& w) { return w.accent; });
        if (r != 0)
            return r;
    }
    if (!(flags & NORM_IGNORECASE))
    {
        r = compareLevel(a, b, flags, [](const Weight& w) { return w.upperCase; });
        if (r != 0)
            return r;
    }
    // Last the hyphens and apostrophes; texts that differ in nothing else but ignored characters are
    // equal under the flags, and otherwise ordered by code unit.
    auto ignoredOnly = [](std::u16string_view s)
    {
        std::u16string out;
        for (char16_t c : s)
            if (isWordSortIgnored(c))
                out.push_back(c);
        return out;
    };
    r = sign(ignoredOnly(a).compare(ignoredOnly(b)));
    if (r != 0)
        return r;
    if (flags & (NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS))
        return 0;
    return sign(a.compare(b));
}

HRESULT fromSign(int s)
{
    return s < 0 ? VARCMP_LT : s > 0 ? VARCMP_GT : VARCMP_EQ;
}

bool isNumeric(VARTYPE vt)
{
    switch (vt)
    {
    case VT_EMPTY:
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
    case VT_BOOL:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

bool isReal(VARTYPE vt)
{
    return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE;
}

HRESULT compareNumbers(const VARIANT& a, const VARIANT& b)
{
    if (isReal(a.vt) || isReal(b.vt))
    {
        VARIANT ra, rb;
        VariantInit(&ra);
        VariantInit(&rb);
        HRESULT hr = VariantChangeTypeEx(&ra, &a, LOCALE_INVARIANT, 0, VT_R8);
        if (FAILED(hr))
            return hr;
        hr = VariantChangeTypeEx(&rb, &b, LOCALE_INVARIANT, 0, VT_R8);
        if (FAILED(hr))
            return hr;
        return fromSign(ra.dblVal < rb.dblVal ? -1 : ra.dblVal > rb.dblVal ? 1 : 0);
    }
    // Whole numbers, currency and decimals compare exactly.
    VARIANT da, db;
    VariantInit(&da);
    VariantInit(&db);
    HRESULT hr = VariantChangeTypeEx(&da, &a, LOCALE_INVARIANT, 0, VT_DECIMAL);
    if (FAILED(hr))
        return hr;
    hr = VariantChangeTypeEx(&db, &b, LOCALE_INVARIANT, 0, VT_DECIMAL);
    if (FAILED(hr))
        return hr;
    return VarDecCmp(&da.decVal, &db.decVal);
}
} // namespace

// A null BSTR is the empty text.
extern "C" HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID /*lcid*/, ULONG dwFlags)
{
    return fromSign(compareTexts(view(bstrLeft), view(bstrRight), dwFlags));
}

// A number is less than any text, as in Basic; VT_EMPTY is 0 beside a number and "" beside a text.
// Objects have no order here (DISP_E_TYPEMISMATCH).
extern "C" HRESULT VarCmp(VARIANT* pvarLeft, VARIANT* pvarRight, LCID lcid, ULONG dwFlags)
{
    if (!pvarLeft || !pvarRight)
        return E_INVALIDARG;
    VARIANT left, right;
    VariantInit(&left);
    VariantInit(&right);
    const VARIANT* l = pvarLeft;
    const VARIANT* r = pvarRight;
    if (l->vt & VT_BYREF)
    {
        if (!com::detail::isValidByref(l->vt) || FAILED(com::detail::dereference(l, &left)))
            return DISP_E_BADVARTYPE;
        l = &left;
    }
    if (r->vt & VT_BYREF)
    {
        if (!com::detail::isValidByref(r->vt) || FAILED(com::detail::dereference(r, &right)))
            return DISP_E_BADVARTYPE;
        r = &right;
    }
    if (l->vt == VT_NULL || r->vt == VT_NULL)
        return VARCMP_NULL;
    bool lText = l->vt == VT_BSTR;
    bool rText = r->vt == VT_BSTR;
    if (lText || rText)
    {
        if ((lText || l->vt == VT_EMPTY) && (rText || r->vt == VT_EMPTY))
            return VarBstrCmp(lText ? l->bstrVal : nullptr, rText ? r->bstrVal : nullptr, lcid, dwFlags);
        if (isNumeric(l->vt))
            return VARCMP_LT;
        if (isNumeric(r->vt))
            return VARCMP_GT;
        return DISP_E_TYPEMISMATCH;
    }
    if (!isNumeric(l->vt) || !isNumeric(r->vt))
        return DISP_E_TYPEMISMATCH;
    return compareNumbers(*l, *r);
}
