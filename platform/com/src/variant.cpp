// VARIANT lifetime: initialisation, clearing and copying. A variant owns its BSTR and its interface
// reference; a VT_BYREF variant owns nothing, the pointer belongs to whoever set it. Arrays and
// records are not supported here (nothing in this system makes them): such a variant is refused with
// DISP_E_BADVARTYPE and left as it is.
#include "com/variant.h"

#include "com/dispatch.h"
#include "variant_internal.h"

#include <cstring>

namespace com::detail
{
bool isValueType(VARTYPE vt)
{
    switch (vt)
    {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// A byref variant may point at any value type or at another variant, never at empty or null.
bool isValidByref(VARTYPE vt)
{
    if (!(vt & VT_BYREF))
        return false;
    VARTYPE base = vt & VT_TYPEMASK;
    if ((vt & ~(VT_BYREF | VT_TYPEMASK)) != 0)
        return false;
    return base == VT_VARIANT || (isValueType(base) && base != VT_EMPTY && base != VT_NULL);
}

// Copies the value of a plain (not byref) variant. The decimal fills the whole variant but its first
// word, so it is copied as a whole and the type set afterwards.
HRESULT copyValue(VARIANT* dest, const VARIANT* src)
{
    VARTYPE vt = src->vt;
    if (vt == VT_DECIMAL)
    {
        dest->decVal = src->decVal;
        dest->vt = VT_DECIMAL;
        return S_OK;
    }
    std::memcpy(static_cast<void*>(dest), static_cast<const void*>(src), sizeof(VARIANT));
    if (vt == VT_BSTR && src->bstrVal)
    {
        // The byte length is kept, so an odd-length BSTR copies exactly.
        dest->bstrVal =
            SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!dest->bstrVal)
        {
            dest->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
    }
    else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && src->punkVal)
    {
        src->punkVal->AddRef();
    }
    return S_OK;
}
} // namespace com::detail

using namespace com::detail;

extern "C" void VariantInit(VARIANT* pvarg)
{
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = 0;
    pvarg->wReserved2 = 0;
    pvarg->wReserved3 = 0;
}

extern "C" HRESULT VariantClear(VARIANT* pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    VARTYPE vt = pvarg->vt;
    if (!isValueType(vt) && !isValidByref(vt))
        return DISP_E_BADVARTYPE;
    if (vt == VT_BSTR)
        SysFreeString(pvarg->bstrVal);
    else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvarg->punkVal)
        pvarg->punkVal->Release();
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return S_OK;
    VARTYPE vt = pvargSrc->vt;
    if (!isValueType(vt) && !isValidByref(vt))
        return DISP_E_BADVARTYPE;
    // The copy is made before the destination is cleared, so that a failed copy leaves it intact and a
    // source that lives inside the destination (a BSTR it owns) is still there to copy.
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = copyValue(&copy, pvargSrc);
    if (FAILED(hr))
        return hr;
    hr = VariantClear(pvargDest);
    if (FAILED(hr))
    {
        VariantClear(&copy);
        return hr;
    }
    std::memcpy(static_cast<void*>(pvargDest), static_cast<const void*>(&copy), sizeof(VARIANT));
    return S_OK;
}

namespace com::detail
{
// The value a byref variant points at, as a plain variant that does not own it yet.
HRESULT dereference(const VARIANT* src, VARIANT* plain)
{
    VariantInit(plain);
    VARTYPE base = src->vt & VT_TYPEMASK;
    if (!src->byref)
        return E_INVALIDARG;
    if (base == VT_VARIANT)
    {
        const VARIANT* inner = src->pvarVal;
        // A variant that refers to another byref variant is one step too deep, as on Windows.
        if (inner->vt & VT_BYREF)
            return E_INVALIDARG;
        std::memcpy(static_cast<void*>(plain), static_cast<const void*>(inner), sizeof(VARIANT));
        return S_OK;
    }
    switch (base)
    {
    case VT_I1:
        plain->cVal = *src->pcVal;
        break;
    case VT_UI1:
        plain->bVal = *src->pbVal;
        break;
    case VT_I2:
        plain->iVal = *src->piVal;
        break;
    case VT_UI2:
        plain->uiVal = *src->puiVal;
        break;
    case VT_I4:
        plain->lVal = *src->plVal;
        break;
    case VT_UI4:
        plain->ulVal = *src->pulVal;
        break;
    case VT_INT:
        plain->intVal = *src->pintVal;
        break;
    case VT_UINT:
        plain->uintVal = *src->puintVal;
        break;
    case VT_I8:
        plain->llVal = *src->pllVal;
        break;
    case VT_UI8:
        plain->ullVal = *src->pullVal;
        break;
    case VT_R4:
        plain->fltVal = *src->pfltVal;
        break;
    case VT_R8:
        plain->dblVal = *src->pdblVal;
        break;
    case VT_DATE:
        plain->date = *src->pdate;
        break;
    case VT_CY:
        plain->cyVal = *src->pcyVal;
        break;
    case VT_BOOL:
        plain->boolVal = *src->pboolVal;
        break;
    case VT_ERROR:
        plain->scode = *src->pscode;
        break;
    case VT_BSTR:
        plain->bstrVal = *src->pbstrVal;
        break;
    case VT_UNKNOWN:
        plain->punkVal = *src->ppunkVal;
        break;
    case VT_DISPATCH:
        plain->pdispVal = *src->ppdispVal;
        break;
    case VT_DECIMAL:
        plain->decVal = *src->pdecVal;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    plain->vt = base;
    return S_OK;
}
} // namespace com::detail

extern "C" HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc)
{
    if (!pvarDest || !pvargSrc)
        return E_INVALIDARG;
    VARTYPE vt = pvargSrc->vt;
    if (!(vt & VT_BYREF))
        return VariantCopy(pvarDest, pvargSrc);
    if (!isValidByref(vt))
        return DISP_E_BADVARTYPE;
    VARIANT plain;
    HRESULT hr = dereference(pvargSrc, &plain);
    if (FAILED(hr))
        return hr;
    VARIANT copy;
    VariantInit(&copy);
    hr = copyValue(&copy, &plain);
    if (FAILED(hr))
        return hr;
    // The destination may be the source itself: it is cleared only now that the copy owns its value,
    // and a byref destination owns nothing to clear.
    if (pvarDest != pvargSrc)
    {
        hr = VariantClear(pvarDest);
        if (FAILED(hr))
        {
            VariantClear(&copy);
            return hr;
        }
    }
    std::memcpy(static_cast<void*>(pvarDest), static_cast<const void*>(&copy), sizeof(VARIANT));
    return S_OK;
}
