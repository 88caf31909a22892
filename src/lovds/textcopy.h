// Copies of the data sources' string properties: byte-exact (a BSTR may hold any bytes), and a null
// string stays null. No state; the caller owns what it receives.
#pragma once

#include "atl/bstr.h"
#include "com/bstr.h"

namespace lovds
{
inline HRESULT copyText(BSTR from, BSTR* to)
{
    if (!to)
        return E_POINTER;
    *to = nullptr;
    if (!from)
        return S_OK;
    *to = SysAllocStringByteLen(reinterpret_cast<const char*>(from), SysStringByteLen(from));
    return *to ? S_OK : E_OUTOFMEMORY;
}

// Replaces the member by a copy of value; the member's own string changes nothing.
inline HRESULT storeText(CComBSTR& member, BSTR value)
{
    if (member.m_str == value)
        return S_OK;
    BSTR copy = nullptr;
    HRESULT hr = copyText(value, &copy);
    if (FAILED(hr))
        return hr;
    member.Empty();
    member.m_str = copy;
    return S_OK;
}
} // namespace lovds
