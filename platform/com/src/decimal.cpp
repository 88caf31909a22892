// The single currency and decimal conversions, on the same rules as VariantChangeTypeEx.
#include "com/variant.h"

#include "number.h"

namespace
{
// out must hold nothing that needs freeing, because VariantInit overwrites it without a release.
// It has to come first: VariantChangeTypeEx clears its destination and would otherwise act on an
// uninitialised type.
HRESULT convert(const VARIANT& in, LCID lcid, VARTYPE vt, VARIANT& out)
{
    VariantInit(&out);
    return VariantChangeTypeEx(&out, &in, lcid, 0, vt);
}

VARIANT decimalVariant(const DECIMAL& d)
{
    VARIANT v;
    // decVal overlaps the vt field inside a VARIANT, so the type is set after the value; the other
    // way round the copy would overwrite it.
    v.decVal = d;
    v.vt = VT_DECIMAL;
    return v;
}

// Hands the converted BSTR over to the caller, which is why text is not cleared here. A failed
// conversion sets *out to null.
HRESULT textOut(const VARIANT& in, LCID lcid, BSTR* out)
{
    if (!out)
        return E_INVALIDARG;
    VARIANT text;
    HRESULT hr = convert(in, lcid, VT_BSTR, text);
    *out = SUCCEEDED(hr) ? text.bstrVal : nullptr;
    return hr;
}
} // namespace

extern "C" HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG /*dwFlags*/, BSTR* pbstrOut)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_CY;
    v.cyVal = cyIn;
    return textOut(v, lcid, pbstrOut);
}

extern "C" HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG /*dwFlags*/, BSTR* pbstrOut)
{
    if (!pdecIn)
        return E_INVALIDARG;
    // A null pbstrOut is caught in textOut.
    return textOut(decimalVariant(*pdecIn), lcid, pbstrOut);
}

extern "C" HRESULT VarCyFromStr(const OLECHAR* strIn, LCID lcid, ULONG /*dwFlags*/, CY* pcyOut)
{
    if (!strIn || !pcyOut)
        return E_INVALIDARG;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // A VT_BSTR value needs the length prefix of a real BSTR, which a plain OLECHAR pointer lacks,
    // so the text is copied.
    v.bstrVal = SysAllocString(strIn);
    if (!v.bstrVal)
        return E_OUTOFMEMORY;
    VARIANT out;
    HRESULT hr = convert(v, lcid, VT_CY, out);
    // Frees the copied text before hr is looked at, so that both outcomes release it. out holds a
    // plain CY and needs no clearing.
    VariantClear(&v);
    if (SUCCEEDED(hr))
        *pcyOut = out.cyVal;
    return hr;
}

extern "C" HRESULT VarCyFromDec(const DECIMAL* pdecIn, CY* pcyOut)
{
    if (!pdecIn || !pcyOut)
        return E_INVALIDARG;
    VARIANT out;
    // No text is read or written here, so the caller is not asked for a locale.
    HRESULT hr = convert(decimalVariant(*pdecIn), LOCALE_INVARIANT, VT_CY, out);
    if (SUCCEEDED(hr))
        *pcyOut = out.cyVal;
    return hr;
}

extern "C" HRESULT VarDecFromStr(const OLECHAR* strIn, LCID lcid, ULONG /*dwFlags*/, DECIMAL* pdecOut)
{
    if (!strIn || !pdecOut)
        return E_INVALIDARG;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(strIn);
    if (!v.bstrVal)
        return E_OUTOFMEMORY;
    VARIANT out;
    HRESULT hr = convert(v, lcid, VT_DECIMAL, out);
    // As in VarCyFromStr, the copy is released on success and failure alike, and *pdecOut is
    // written only on success.
    VariantClear(&v);
    if (SUCCEEDED(hr))
        *pdecOut = out.decVal;
    return hr;
}

extern "C" HRESULT VarDecFromR8(DOUBLE dblIn, DECIMAL* pdecOut)
{
    if (!pdecOut)
        return E_INVALIDARG;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = dblIn;
    VARIANT out;
    HRESULT hr = convert(v, LOCALE_INVARIANT, VT_DECIMAL, out);
    if (SUCCEEDED(hr))
        *pdecOut = out.decVal;
    return hr;
}

extern "C" HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut)
{
    if (!pdecIn || !pdblOut)
        return E_INVALIDARG;
    VARIANT out;
    HRESULT hr = convert(decimalVariant(*pdecIn), LOCALE_INVARIANT, VT_R8, out);
    if (SUCCEEDED(hr))
        *pdblOut = out.dblVal;
    return hr;
}

// Works on the Exact form instead of going through convert. An operand that fromDecimal refuses
// gives E_INVALIDARG; otherwise the result is whatever toDecimal returns.
extern "C" HRESULT VarDecInt(const DECIMAL* pdecIn, DECIMAL* pdecResult)
{
    if (!pdecIn || !pdecResult)
        return E_INVALIDARG;
    com::detail::Exact value;
    if (!com::detail::fromDecimal(*pdecIn, value))
        return E_INVALIDARG;
    return com::detail::toDecimal(com::detail::floorToWhole(value), *pdecResult);
}

// The answer is in the return value: VARCMP_LT, VARCMP_EQ and VARCMP_GT are all success codes, so
// SUCCEEDED tells only that the comparison was made, not how it came out.
extern "C" HRESULT VarDecCmp(const DECIMAL* pdecLeft, const DECIMAL* pdecRight)
{
    if (!pdecLeft || !pdecRight)
        return E_INVALIDARG;
    com::detail::Exact a, b;
    if (!com::detail::fromDecimal(*pdecLeft, a) || !com::detail::fromDecimal(*pdecRight, b))
        return E_INVALIDARG;
    int s = com::detail::compare(a, b);
    return s < 0 ? VARCMP_LT : s > 0 ? VARCMP_GT : VARCMP_EQ;
}
