// DOM helpers, version handling, value texts and the encrypted-string codec of the host's documents.
#include "internal.h"

#include "msxml/document.h"

#include <charconv>
#include <string>

namespace hostxml
{
// The CComBSTR and CComVariant hold copies of both texts and free them on return. An attribute of
// that name already on the element gets the new value.
HRESULT setAttributeText(IXMLDOMElement* element, LPCOLESTR name, LPCOLESTR value)
{
    CComBSTR attributeName(name);
    CComVariant attributeValue(value);
    return element->setAttribute(attributeName, attributeValue);
}

// The DOM turns the VT_I4 into decimal text, so an id of 7 is stored as "7" and parseNumber can
// read it back. The VARIANT owns no memory, so nothing has to clear it.
HRESULT setAttributeNumber(IXMLDOMElement* element, LPCOLESTR name, LONG value)
{
    CComBSTR attributeName(name);
    VARIANT number;
    number.vt = VT_I4;
    number.lVal = value;
    return element->setAttribute(attributeName, number);
}

HRESULT attributeText(IXMLDOMElement* element, LPCOLESTR name, CComBSTR& value)
{
    // Emptied first, so a failure or an absent attribute leaves a null string rather than the
    // caller's earlier value. readObjectElement relies on this when it reuses one string for two
    // attributes.
    value.Empty();
    CComBSTR attributeName(name);
    CComVariant text;
    HRESULT hr = element->getAttribute(attributeName, &text);
    if (FAILED(hr))
        return hr;
    // getAttribute reports a missing attribute as a success with a VT_NULL value, so the type has
    // to be tested as well as the HRESULT.
    if (text.vt != VT_BSTR)
        return S_FALSE;
    // The BSTR passes to the caller without a copy. The variant must then be marked empty, or its
    // destructor would free the same string a second time.
    value.Attach(text.bstrVal);
    text.vt = VT_EMPTY;
    return S_OK;
}

HRESULT appendText(IXMLDOMDocument* document, IXMLDOMElement* element, LPCOLESTR text)
{
    // A text node takes its data literally: "<" or "&" in a value needs no escaping here, as the
    // DOM escapes it when the document is saved.
    CComBSTR data(text);
    CComPtr<IXMLDOMText> node;
    HRESULT hr = document->createTextNode(data, &node);
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMNode> appended;
    return element->appendChild(node, &appended);
}

// Folds only a to z, by subtracting 32 ('a' 97 becomes 'A' 65); other letters must match exactly,
// whatever the locale. A null BSTR has length 0 and so equals an empty one.
static bool sameIgnoringCase(BSTR a, BSTR b)
{
    UINT n = SysStringLen(a);
    if (n != SysStringLen(b))
        return false;
    for (UINT i = 0; i < n; ++i)
    {
        char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
        char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

HRESULT readVersion(IXMLDOMElement* element, IXmlSerializeContext* context, CComBSTR& version)
{
    HRESULT hr = attributeText(element, kVersion, version);
    if (FAILED(hr))
        return hr;
    // An empty attribute counts as a missing one: it is turned into null so that the tests of
    // version below see both alike.
    if (version.Length() == 0)
        version.Empty();
    // Without a context there is no default: the version stays null when the element has none, and
    // createNamedObject then uses the bare ProgID.
    if (!context)
        return S_OK;
    CComBSTR carried;
    context->GetVersion(&carried);
    // The element's own version wins but does not replace the context's. With "2" carried, an
    // element without a version gets "2", and one marked "3" gets "3" while its successors still
    // inherit "2".
    if (carried.Length() > 0)
    {
        if (!version)
            version = carried;
        return S_OK;
    }
    if (!version)
        version = u"1";
    return context->SetVersion(version);
}

HRESULT writeVersion(IXMLDOMElement* element, IXmlSerializeContext* context, BSTR version)
{
    if (SysStringLen(version) == 0)
        return S_OK;
    ULONG flags = 0;
    if (context)
    {
        HRESULT hr = context->GetFlags(&flags);
        if (FAILED(hr))
            return hr;
    }
    // Under this flag, successive versions 2, 2, 3, 2 are written as "2", nothing, "3", nothing.
    // The differing "3" is not put into the context, because readVersion keeps the first version
    // too; storing it would make the last element read back wrongly.
    if (context && (flags & XSC_VERSION_ON_CHANGE))
    {
        CComBSTR carried;
        if (SUCCEEDED(context->GetVersion(&carried)) && carried.Length() > 0)
        {
            if (sameIgnoringCase(carried, version))
                return S_OK;
            return setAttributeText(element, kVersion, version);
        }
    }
    HRESULT hr = setAttributeText(element, kVersion, version);
    if (FAILED(hr) || !context)
        return hr;
    return context->SetVersion(version);
}

HRESULT newDocument(CComPtr<IXMLDOMDocument>& document)
{
    // Released before its address is handed out, as the call overwrites the raw pointer and an
    // earlier document would leak.
    document.Release();
    HRESULT hr = msxml::createDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document));
    if (FAILED(hr))
        return hr;
    // Must be set before anything is parsed into the document, since the parser drops
    // white-space-only text while loading.
    return document->put_preserveWhiteSpace(VARIANT_TRUE);
}

std::u16string doubleText(double value)
{
    // to_chars without a precision gives the shortest text that parses back to the same double,
    // 0.1 as "0.1", and 64 characters are ample for it. The characters are ASCII, so widening them
    // one by one is correct.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::u16string(buffer, result.ptr);
}

// The host's encrypted strings: the UTF-16 code units masked with a keystream and written as hex.
// This keeps a logon token from being read at a glance in a saved document; it is not a protection
// against someone who has the document and this code, and documents that hold tokens are to be kept
// like the tokens themselves.
namespace
{
// The mask depends on the position alone, so encryptText and decryptText get the same value for
// the same index. The unsigned arithmetic wraps by definition. Changing a constant or a shift
// would make strings in existing documents unreadable.
uint16_t keystream(size_t position)
{
    uint32_t x = static_cast<uint32_t>(position) * 0x9E3779B1u + 0x7F4A7C15u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<uint16_t>(x);
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}
} // namespace

std::u16string encryptText(const std::u16string& plain)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(plain.size() * 4);
    for (size_t i = 0; i < plain.size(); ++i)
    {
        uint16_t v = plain[i] ^ keystream(i);
        // Highest four bits first, with leading zeros kept: 0x1A2F gives "1A2F" and 0x000A gives
        // "000A". The fixed width of four digits lets decryptText split the text without
        // separators.
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(v >> shift) & 0xF];
    }
    return out;
}

HRESULT decryptText(const std::u16string& stored, std::u16string& plain)
{
    plain.clear();
    // Each code unit takes exactly four digits, so any other length is cut or foreign text. An
    // empty text passes and decodes to an empty string.
    if (stored.size() % 4 != 0)
        return E_INVALIDARG;
    for (size_t i = 0; i < stored.size(); i += 4)
    {
        uint16_t v = 0;
        for (size_t k = 0; k < 4; ++k)
        {
            int d = hexValue(stored[i + k]);
            if (d < 0)
                return E_INVALIDARG;
            v = static_cast<uint16_t>(v << 4 | d);
        }
        // XOR with the same mask undoes itself. The index counts digits, so i / 4 is the code
        // unit's position: digits 8 to 11 belong to unit 2.
        plain += static_cast<char16_t>(v ^ keystream(i / 4));
    }
    return S_OK;
}
} // namespace hostxml
