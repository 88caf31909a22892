// BSTR allocation. The block is the 32-bit byte count, the characters, and two zero bytes; the BSTR
// points just past the count.
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kPrefix = sizeof(uint32_t);

BSTR allocBytes(const void* data, UINT byteLen)
{
    // The count is 32 bits; a length whose block would not fit is refused like an allocation failure.
    if (byteLen > 0xFFFFFFFFu - kPrefix - 2)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + byteLen + 2));
    if (!block)
        return nullptr;
    uint32_t count = byteLen;
    std::memcpy(block, &count, kPrefix);
    if (data)
        std::memcpy(block + kPrefix, data, byteLen);
    else
        std::memset(block + kPrefix, 0, byteLen);
    block[kPrefix + byteLen] = 0;
    block[kPrefix + byteLen + 1] = 0;
    return reinterpret_cast<BSTR>(block + kPrefix);
}

UINT wideLength(const OLECHAR* s)
{
    UINT n = 0;
    while (s[n])
        ++n;
    return n;
}
} // namespace

extern "C" BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui)
{
    if (ui > (0xFFFFFFFFu - kPrefix - 2) / sizeof(OLECHAR))
        return nullptr;
    return allocBytes(strIn, ui * static_cast<UINT>(sizeof(OLECHAR)));
}

extern "C" BSTR SysAllocString(const OLECHAR* psz)
{
    if (!psz)
        return nullptr;
    return SysAllocStringLen(psz, wideLength(psz));
}

extern "C" BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return allocBytes(psz, len); }

extern "C" void SysFreeString(BSTR bstrString)
{
    if (bstrString)
        std::free(reinterpret_cast<unsigned char*>(bstrString) - kPrefix);
}

extern "C" UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    uint32_t count;
    std::memcpy(&count, reinterpret_cast<unsigned char*>(bstr) - kPrefix, kPrefix);
    return count;
}

extern "C" UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / static_cast<UINT>(sizeof(OLECHAR)); }

extern "C" INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len)
{
    if (!pbstr)
        return FALSE;
    // The source may lie inside the string being replaced, so the new string is made first.
    BSTR fresh = SysAllocStringLen(psz, len);
    if (!fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

extern "C" INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz)
{
    if (!psz)
    {
        if (!pbstr)
            return FALSE;
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(pbstr, psz, wideLength(psz));
}
