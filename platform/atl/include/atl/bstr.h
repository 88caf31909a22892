// CComBSTR: owns one BSTR (m_str, null for the empty string). Copies are byte-exact: embedded zeros
// and odd byte lengths survive every copy and append. A failed allocation throws CAtlException
// (E_OUTOFMEMORY) from the constructors and operators, and is returned as E_OUTOFMEMORY by the
// methods that return an HRESULT.
#pragma once

#include "atl/base.h"
#include "atl/exception.h"
#include "com/bstr.h"
#include "com/variant.h"

#include <cstring>
#include <memory>

KT_ATL_BEGIN

class CComBSTR
{
public:
    CComBSTR() noexcept = default;
    CComBSTR(std::nullptr_t) noexcept {}
    CComBSTR(LPCOLESTR pSrc)
    {
        if (pSrc)
            m_str = allocOrThrow(SysAllocString(pSrc));
    }
    // nSize characters of pSrc, or nSize zero characters when pSrc is null.
    CComBSTR(int nSize, LPCOLESTR pSrc = nullptr)
    {
        if (nSize < 0)
            AtlThrow(E_INVALIDARG);
        m_str = allocOrThrow(SysAllocStringLen(pSrc, static_cast<UINT>(nSize)));
    }
    // Narrow text is UTF-8, the process's ANSI code page here.
    CComBSTR(LPCSTR pSrc);
    CComBSTR(const CComBSTR& src) : m_str(src.Copy())
    {
        if (src.m_str && !m_str)
            AtlThrow(E_OUTOFMEMORY);
    }
    CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
    ~CComBSTR() { SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& src)
    {
        if (m_str != src.m_str)
            AssignBSTROrThrow(src.m_str);
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& src) noexcept
    {
        if (this != std::addressof(src))
        {
            SysFreeString(m_str);
            m_str = src.m_str;
            src.m_str = nullptr;
        }
        return *this;
    }
    CComBSTR& operator=(LPCOLESTR pSrc)
    {
        if (pSrc != m_str)
        {
            BSTR copy = pSrc ? allocOrThrow(SysAllocString(pSrc)) : nullptr;
            SysFreeString(m_str);
            m_str = copy;
        }
        return *this;
    }
    CComBSTR& operator=(std::nullptr_t) noexcept
    {
        Empty();
        return *this;
    }

    operator BSTR() const noexcept { return m_str; }
    // The address of the owned BSTR, for an out parameter; it must be empty so that nothing leaks.
    BSTR* operator&() noexcept { return &m_str; }
    bool operator!() const noexcept { return m_str == nullptr; }

    unsigned int Length() const noexcept { return SysStringLen(m_str); }
    unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }

    // A new BSTR with the same bytes, owned by the caller; null for the empty string or on failure.
    BSTR Copy() const noexcept
    {
        if (!m_str)
            return nullptr;
        return SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), SysStringByteLen(m_str));
    }
    HRESULT CopyTo(BSTR* pbstr) const noexcept
    {
        if (!pbstr)
            return E_POINTER;
        *pbstr = Copy();
        if (m_str && !*pbstr)
            return E_OUTOFMEMORY;
        return S_OK;
    }
    // Copies into a variant the caller owns, which becomes VT_BSTR.
    HRESULT CopyTo(VARIANT* pvarDest) const noexcept
    {
        if (!pvarDest)
            return E_POINTER;
        BSTR copy = Copy();
        if (m_str && !copy)
            return E_OUTOFMEMORY;
        pvarDest->vt = VT_BSTR;
        pvarDest->bstrVal = copy;
        return S_OK;
    }

    void Attach(BSTR src) noexcept
    {
        if (m_str != src)
        {
            SysFreeString(m_str);
            m_str = src;
        }
    }
    BSTR Detach() noexcept
    {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    void Empty() noexcept
    {
        SysFreeString(m_str);
        m_str = nullptr;
    }
    HRESULT AssignBSTR(const BSTR bstrSrc) noexcept
    {
        if (bstrSrc == m_str)
            return S_OK;
        BSTR copy = nullptr;
        if (bstrSrc)
        {
            copy = SysAllocStringByteLen(reinterpret_cast<const char*>(bstrSrc), SysStringByteLen(bstrSrc));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        SysFreeString(m_str);
        m_str = copy;
        return S_OK;
    }

    HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept { return appendBytes(lpsz, nLen < 0 ? 0u : static_cast<UINT>(nLen) * 2u); }
    HRESULT Append(LPCOLESTR lpsz) noexcept
    {
        UINT n = 0;
        if (lpsz)
            while (lpsz[n])
                ++n;
        return appendBytes(lpsz, n * 2u);
    }
    HRESULT Append(const CComBSTR& bstrSrc) noexcept { return AppendBSTR(bstrSrc.m_str); }
    HRESULT Append(OLECHAR ch) noexcept { return appendBytes(&ch, 2u); }
    HRESULT Append(LPCSTR lpsz) noexcept;
    HRESULT AppendBSTR(BSTR p) noexcept { return appendBytes(p, SysStringByteLen(p)); }
    HRESULT AppendBytes(const char* lpsz, int nLen) noexcept { return appendBytes(lpsz, nLen < 0 ? 0u : static_cast<UINT>(nLen)); }

    CComBSTR& operator+=(const CComBSTR& bstrSrc)
    {
        throwIfFailed(AppendBSTR(bstrSrc.m_str));
        return *this;
    }
    CComBSTR& operator+=(LPCOLESTR pszSrc)
    {
        throwIfFailed(Append(pszSrc));
        return *this;
    }

    // Equality of two CComBSTRs is of their whole contents (length and bytes); a null and an empty
    // string are equal. Against a zero-terminated text, the contents up to the first zero.
    bool operator==(const CComBSTR& other) const noexcept
    {
        UINT n = SysStringByteLen(m_str);
        return n == SysStringByteLen(other.m_str) && (n == 0 || std::memcmp(m_str, other.m_str, n) == 0);
    }
    bool operator==(LPCOLESTR other) const noexcept
    {
        const OLECHAR* a = m_str ? m_str : u"";
        const OLECHAR* b = other ? other : u"";
        while (*a && *a == *b)
            ++a, ++b;
        return *a == *b;
    }
    bool operator==(std::nullptr_t) const noexcept { return m_str == nullptr; }
    // The order of keys in maps: VarBstrCmp with the user's default locale and no flags.
    bool operator<(const CComBSTR& other) const noexcept;

    // ASCII and Latin-1 case mapping in place, as the system's texts need it.
    HRESULT ToLower() noexcept;
    HRESULT ToUpper() noexcept;

    // The string nID of the module's string table (atl/resources.h) in the user's default language,
    // else in any language; false, and the string left empty, when the table has no such string.
    bool LoadString(UINT nID) noexcept;
    bool LoadString(HINSTANCE hInst, UINT nID) noexcept;

    BSTR m_str = nullptr;

private:
    static BSTR allocOrThrow(BSTR s)
    {
        if (!s)
            AtlThrow(E_OUTOFMEMORY);
        return s;
    }
    static void throwIfFailed(HRESULT hr)
    {
        if (FAILED(hr))
            AtlThrow(hr);
    }
    void AssignBSTROrThrow(BSTR src) { throwIfFailed(AssignBSTR(src)); }
    HRESULT appendBytes(const void* data, UINT byteCount) noexcept
    {
        if (byteCount == 0)
            return S_OK;
        if (!data)
            return E_POINTER;
        UINT have = SysStringByteLen(m_str);
        if (have > 0xFFFFFFF0u - byteCount)
            return E_OUTOFMEMORY;
        BSTR joined = SysAllocStringByteLen(nullptr, have + byteCount);
        if (!joined)
            return E_OUTOFMEMORY;
        auto* bytes = reinterpret_cast<char*>(joined);
        if (have)
            std::memcpy(bytes, m_str, have);
        std::memcpy(bytes + have, data, byteCount);
        SysFreeString(m_str);
        m_str = joined;
        return S_OK;
    }
};

KT_ATL_END
