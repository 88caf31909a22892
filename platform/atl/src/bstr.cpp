// The parts of CComBSTR that convert or compare.
#include "atl/bstr.h"

#include "win/codepage.h"

namespace ATL
{
namespace
{
char16_t lowerLatin1(char16_t c)
{
    // Adding 0x20 turns U+00C9 into U+00E9; 0xD7 is the multiplication sign, which has no case
    // although it sits among the capitals.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    return c;
}
char16_t upperLatin1(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 0x20);
    // The capital of U+00FF lies outside Latin-1, at U+0178. lowerLatin1 leaves U+0178 alone, so
    // ToUpper followed by ToLower does not restore this letter.
    if (c == 0xFF)
        return 0x178;
    return c;
}
} // namespace

CComBSTR::CComBSTR(LPCSTR pSrc)
{
    if (!pSrc)
        return;
    std::u16string wide = win::fromUtf8(pSrc);
    m_str = allocOrThrow(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

HRESULT CComBSTR::Append(LPCSTR lpsz) noexcept
{
    if (!lpsz)
        return S_OK;
    try
    {
        std::u16string wide = win::fromUtf8(lpsz);
        // The length goes over in bytes, two for each UTF-16 unit: three units give 6.
        return appendBytes(wide.data(), static_cast<UINT>(wide.size() * 2));
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CComBSTR::ToLower() noexcept
{
    // Each unit maps to exactly one unit, so the string is rewritten in place and keeps its
    // length.
    for (UINT i = 0, n = Length(); i < n; ++i)
        m_str[i] = lowerLatin1(m_str[i]);
    return S_OK;
}

HRESULT CComBSTR::ToUpper() noexcept
{
    for (UINT i = 0, n = Length(); i < n; ++i)
        m_str[i] = upperLatin1(m_str[i]);
    return S_OK;
}
} // namespace ATL
