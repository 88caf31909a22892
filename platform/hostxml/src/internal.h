// What the parts of the framework share: the attribute names of the host's documents, the element
// helpers over the DOM, the writer's and reader's entry points and the encrypted-string codec.
#pragma once

#include "hostxml/host.h"
#include "msxml/dom.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"

#include <new>
#include <string>

namespace hostxml
{
// Runs a COM method's body so that no exception leaves it: ATL's exception gives its HRESULT, an
// allocation failure E_OUTOFMEMORY, anything else E_UNEXPECTED.
template <class Body> HRESULT guarded(Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (const CAtlException& e)
    {
        return e;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}

inline constexpr const char16_t* kXsiType = u"xsi:type";
inline constexpr const char16_t* kXsiNil = u"xsi:nil";
inline constexpr const char16_t* kId = u"id";
inline constexpr const char16_t* kContentId = u"content-id";
inline constexpr const char16_t* kVersion = u"version";
inline constexpr const char16_t* kVariantType = u"VariantType";
inline constexpr const char16_t* kEncrAlgo = u"EncrAlgo";
inline constexpr const char16_t* kTrue = u"true";

// DOM helpers. Failures come back as HRESULTs.
HRESULT setAttributeText(IXMLDOMElement* element, LPCOLESTR name, LPCOLESTR value);
HRESULT setAttributeNumber(IXMLDOMElement* element, LPCOLESTR name, LONG value);
// The attribute's text; S_FALSE and a null string when it is absent.
HRESULT attributeText(IXMLDOMElement* element, LPCOLESTR name, CComBSTR& value);
HRESULT appendText(IXMLDOMDocument* document, IXMLDOMElement* element, LPCOLESTR text);

// The version that applies to an element: its own, else the context's, else "1"; a context that
// carries none takes it. A version written only where it changes (XSC_VERSION_ON_CHANGE) is left out
// where it equals the context's.
HRESULT readVersion(IXMLDOMElement* element, IXmlSerializeContext* context, CComBSTR& version);
HRESULT writeVersion(IXMLDOMElement* element, IXmlSerializeContext* context, BSTR version);

// A new document for the framework's use: white space kept, as values may hold it.
HRESULT newDocument(CComPtr<IXMLDOMDocument>& document);

// Element-map route, saving: `object` as the document element of `document`, named after its class.
HRESULT writeRootObject(IXMLDOMDocument* document, IKTXmlSerialize* object, IXmlSerializeContext* context);
// Element-map route, loading: pushes `element`'s content into `handler`.
HRESULT feedObject(IXMLDOMElement* element, IUnknown* object, IXmlSerializeContext* context);
// An object of the type an element names, created through the creator or, failing that, its ProgID
// (in-process classes only) and checked for `riid` before anything is loaded into it.
HRESULT createNamedObject(LPCOLESTR typeName, LPCOLESTR version, IXmlSerializeContext* context, REFIID riid,
                          IUnknown** object);

// The content of an object as text, for the comparison of shared content: its class name and what it
// saves, on whichever route it offers.
HRESULT contentText(IUnknown* object, std::u16string& text);

// The encrypted-string form of the host's writer, and back. Decoding text that is not in that form
// fails with E_INVALIDARG.
std::u16string encryptText(const std::u16string& plain);
HRESULT decryptText(const std::u16string& stored, std::u16string& plain);

// The text of a double that reads back as the same double, whatever the locale.
std::u16string doubleText(double value);
} // namespace hostxml
