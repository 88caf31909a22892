// GUIDs as text: the braced registry form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in upper case.
#include "com/activation.h"

namespace
{
// Two braces, four hyphens and 32 hex digits.
constexpr int kGuidTextLength = 38; // without the terminator

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads exactly the given number of characters, at most 8 to fit out, and does not look for a
// terminator; the caller must know they exist. "1F" gives 1 * 16 + 15 = 31.
bool readHex(const char16_t* s, int digits, uint32_t& out)
{
    out = 0;
    for (int i = 0; i < digits; ++i)
    {
        int v = hexValue(s[i]);
        if (v < 0)
            return false;
        out = (out << 4) | static_cast<uint32_t>(v);
    }
    return true;
}

// Exactly the braced form, hex digits in either case, nothing after the closing brace.
bool parseBracedGuid(const char16_t* s, GUID& g)
{
    // Has to come before the fixed positions are read: it proves that the text has at least 38
    // characters, so none of the indexes below goes past the terminator.
    for (int i = 0; i < kGuidTextLength; ++i)
        if (s[i] == 0)
            return false;
    if (s[kGuidTextLength] != 0 || s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' ||
        s[19] != u'-' || s[24] != u'-')
        return false;
    // From here g is filled piece by piece, so a bad digit can leave it half written. Both callers
    // parse into a local GUID for that reason.
    uint32_t v;
    if (!readHex(s + 1, 8, v))
        return false;
    g.Data1 = v;
    if (!readHex(s + 10, 4, v))
        return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!readHex(s + 15, 4, v))
        return false;
    g.Data3 = static_cast<uint16_t>(v);
    // Data4 is split in the text: two bytes at 20..23, then a hyphen, then six bytes at 25..36.
    for (int i = 0; i < 2; ++i)
    {
        if (!readHex(s + 20 + 2 * i, 2, v))
            return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i)
    {
        if (!readHex(s + 25 + 2 * i, 2, v))
            return false;
        g.Data4[2 + i] = static_cast<uint8_t>(v);
    }
    return true;
}

// Writes the highest digit first, padded with zeros, and moves the caller's pointer on: 0x2A with
// 4 digits gives "002A".
void writeHex(char16_t*& out, uint32_t value, int digits)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i)
        *out++ = kDigits[(value >> (4 * i)) & 0xF];
}

HRESULT taskCopy(const char16_t* text, LPOLESTR* out)
{
    size_t n = 0;
    while (text[n])
        ++n;
    // The caller frees this text with CoTaskMemFree.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((n + 1) * sizeof(OLECHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    // Runs up to and including n, so the terminator is copied too.
    for (size_t i = 0; i <= n; ++i)
        copy[i] = text[i];
    *out = copy;
    return S_OK;
}
} // namespace

extern "C" INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax)
{
    // A buffer that is too small gets nothing written to it. The required size is 39 characters,
    // and the same 39, terminator included, is returned on success.
    if (!lpsz || cchMax < kGuidTextLength + 1)
        return 0;
    char16_t* out = lpsz;
    *out++ = u'{';
    writeHex(out, rguid.Data1, 8);
    *out++ = u'-';
    writeHex(out, rguid.Data2, 4);
    *out++ = u'-';
    writeHex(out, rguid.Data3, 4);
    *out++ = u'-';
    writeHex(out, rguid.Data4[0], 2);
    writeHex(out, rguid.Data4[1], 2);
    *out++ = u'-';
    for (int i = 2; i < 8; ++i)
        writeHex(out, rguid.Data4[i], 2);
    *out++ = u'}';
    *out = 0;
    return kGuidTextLength + 1;
}

extern "C" HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz)
{
    if (!lplpsz)
        return E_INVALIDARG;
    *lplpsz = nullptr;
    char16_t text[kGuidTextLength + 1];
    // The buffer has exactly the size needed, so this cannot return 0.
    StringFromGUID2(rclsid, text, kGuidTextLength + 1);
    return taskCopy(text, lplpsz);
}

extern "C" HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz)
{
    return StringFromCLSID(rclsid, lplpsz);
}

// A text that does not start with a brace is taken as a ProgID, as Windows does.
extern "C" HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    // A null or empty text counts as success and gives the null identifier.
    if (!lpsz || !*lpsz)
    {
        *pclsid = CLSID_NULL;
        return S_OK;
    }
    if (lpsz[0] != u'{')
    {
        HRESULT hr = CLSIDFromProgID(lpsz, pclsid);
        // Any failure to find the ProgID is reported as CO_E_CLASSSTRING, the same code as for
        // malformed braces.
        return FAILED(hr) ? CO_E_CLASSSTRING : hr;
    }
    GUID g;
    if (!parseBracedGuid(lpsz, g))
        return CO_E_CLASSSTRING;
    *pclsid = g;
    return S_OK;
}

extern "C" HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid)
{
    if (!lpiid)
        return E_INVALIDARG;
    if (!lpsz || !*lpsz)
    {
        *lpiid = IID_NULL;
        return S_OK;
    }
    // Unlike CLSIDFromString this takes no ProgID, and a bad text gives E_INVALIDARG. *lpiid is
    // left as it was.
    GUID g;
    if (!parseBracedGuid(lpsz, g))
        return E_INVALIDARG;
    *lpiid = g;
    return S_OK;
}
