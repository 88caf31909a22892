// CComVariant: a VARIANT that owns its contents and clears them when it goes. Copies are deep
// (VariantCopy); a failed copy leaves the variant VT_ERROR with the failure in scode, as a caller
// that checks the type can see. Assignment never leaks what the variant held before.
#pragma once

#include "atl/base.h"
#include "atl/bstr.h"
#include "atl/exception.h"
#include "com/dispatch.h"
#include "com/variant.h"

KT_ATL_BEGIN

class CComVariant : public tagVARIANT
{
public:
    CComVariant() noexcept { ::VariantInit(this); }
    ~CComVariant() { Clear(); }

    CComVariant(const VARIANT& varSrc) noexcept
    {
        ::VariantInit(this);
        InternalCopy(&varSrc);
    }
    CComVariant(const CComVariant& varSrc) noexcept : CComVariant(static_cast<const VARIANT&>(varSrc)) {}
    CComVariant(CComVariant&& varSrc) noexcept
    {
        ::VariantInit(this);
        moveFrom(varSrc);
    }
    CComVariant(LPCOLESTR lpszSrc) noexcept
    {
        ::VariantInit(this);
        setString(lpszSrc ? SysAllocString(lpszSrc) : nullptr, lpszSrc != nullptr);
    }
    CComVariant(LPCSTR lpszSrc) noexcept;
    CComVariant(const CComBSTR& bstrSrc) noexcept
    {
        ::VariantInit(this);
        setString(bstrSrc.Copy(), bstrSrc.m_str != nullptr);
    }
    CComVariant(bool bSrc) noexcept
    {
        vt = VT_BOOL;
        boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // An int is VT_I4 unless vtSrc says VT_INT or VT_ERROR.
    CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) noexcept
    {
        vt = vtSrc;
        if (vtSrc == VT_ERROR)
            scode = nSrc;
        else
            lVal = nSrc;
    }
    CComVariant(BYTE nSrc) noexcept
    {
        vt = VT_UI1;
        bVal = nSrc;
    }
    CComVariant(short nSrc) noexcept
    {
        vt = VT_I2;
        iVal = nSrc;
    }
    CComVariant(unsigned short nSrc) noexcept
    {
        vt = VT_UI2;
        uiVal = nSrc;
    }
    CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) noexcept
    {
        vt = vtSrc;
        ulVal = nSrc;
    }
    CComVariant(LONGLONG nSrc) noexcept
    {
        vt = VT_I8;
        llVal = nSrc;
    }
    CComVariant(ULONGLONG nSrc) noexcept
    {
        vt = VT_UI8;
        ullVal = nSrc;
    }
    CComVariant(float fltSrc) noexcept
    {
        vt = VT_R4;
        fltVal = fltSrc;
    }
    CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) noexcept
    {
        vt = vtSrc;
        dblVal = dblSrc;
    }
    CComVariant(CY cySrc) noexcept
    {
        vt = VT_CY;
        cyVal = cySrc;
    }
    CComVariant(IDispatch* pSrc) noexcept
    {
        vt = VT_DISPATCH;
        pdispVal = pSrc;
        if (pdispVal)
            pdispVal->AddRef();
    }
    CComVariant(IUnknown* pSrc) noexcept
    {
        vt = VT_UNKNOWN;
        punkVal = pSrc;
        if (punkVal)
            punkVal->AddRef();
    }

    CComVariant& operator=(const CComVariant& varSrc) noexcept
    {
        if (this != &varSrc)
            InternalCopy(&varSrc);
        return *this;
    }
    CComVariant& operator=(const VARIANT& varSrc) noexcept
    {
        if (static_cast<const VARIANT*>(this) != &varSrc)
            InternalCopy(&varSrc);
        return *this;
    }
    CComVariant& operator=(CComVariant&& varSrc) noexcept
    {
        if (this != &varSrc)
        {
            Clear();
            moveFrom(varSrc);
        }
        return *this;
    }
    template <class T>
    CComVariant& operator=(const T& value) noexcept
        requires requires { CComVariant(value); }
    {
        return *this = CComVariant(value);
    }

    bool operator==(const VARIANT& varSrc) const noexcept;
    bool operator!=(const VARIANT& varSrc) const noexcept { return !operator==(varSrc); }
    // Two CComVariants: without it C++20's reversed candidate makes `a == b` ambiguous.
    bool operator==(const CComVariant& varSrc) const noexcept
    {
        return operator==(static_cast<const VARIANT&>(varSrc));
    }

    HRESULT Clear() noexcept { return ::VariantClear(this); }
    HRESULT Copy(const VARIANT* pSrc) noexcept { return ::VariantCopy(this, pSrc); }
    // Takes over pSrc's contents and leaves it VT_EMPTY.
    HRESULT Attach(VARIANT* pSrc) noexcept
    {
        if (!pSrc)
            return E_INVALIDARG;
        HRESULT hr = Clear();
        if (FAILED(hr))
            return hr;
        *static_cast<VARIANT*>(this) = *pSrc;
        pSrc->vt = VT_EMPTY;
        return S_OK;
    }
    // Hands the contents to pDest (which is cleared first) and leaves this variant VT_EMPTY.
    HRESULT Detach(VARIANT* pDest) noexcept
    {
        if (!pDest)
            return E_POINTER;
        HRESULT hr = ::VariantClear(pDest);
        if (FAILED(hr))
            return hr;
        *pDest = *static_cast<VARIANT*>(this);
        vt = VT_EMPTY;
        return S_OK;
    }
    // A copy of the string held, for a VT_BSTR variant only.
    HRESULT CopyTo(BSTR* pstrDest) const noexcept
    {
        if (!pstrDest)
            return E_POINTER;
        if (vt != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        *pstrDest = bstrVal ? SysAllocStringByteLen(reinterpret_cast<const char*>(bstrVal), SysStringByteLen(bstrVal))
                            : nullptr;
        return (bstrVal && !*pstrDest) ? E_OUTOFMEMORY : S_OK;
    }
    // Changes this variant to vtNew, from pSrc when one is given.
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) noexcept
    {
        const VARIANT* from = pSrc ? pSrc : this;
        return ::VariantChangeType(this, from, 0, vtNew);
    }

private:
    void InternalCopy(const VARIANT* pSrc) noexcept
    {
        HRESULT hr = Copy(pSrc);
        if (FAILED(hr))
        {
            vt = VT_ERROR;
            scode = hr;
        }
    }
    void setString(BSTR s, bool wanted) noexcept
    {
        if (wanted && !s)
        {
            vt = VT_ERROR;
            scode = E_OUTOFMEMORY;
            return;
        }
        vt = VT_BSTR;
        bstrVal = s;
    }
    void moveFrom(CComVariant& other) noexcept
    {
        *static_cast<VARIANT*>(this) = static_cast<VARIANT&>(other);
        other.vt = VT_EMPTY;
    }
};

KT_ATL_END
