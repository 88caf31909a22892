// Whole documents: an object saved as the root of a new document, and a document's root loaded into
// an object, on either route, as text or as a file.
#include "internal.h"

#include "atl/errorinfo.h"

#include <new>

namespace hostxml
{
namespace
{
// The class name serves twice, as the root's element name and as its type attribute, by which
// loadDocument later finds the type to create. An object with the class name "Chart" becomes a
// Chart element whose type is "Chart".
HRESULT saveDom(IXMLDOMDocument* document, ISPersistXml* object, IXmlSerializeContext* context)
{
    CComBSTR className;
    HRESULT hr = object->GetClassName(&className);
    if (FAILED(hr))
        return hr;
    // Without a name there is neither an element to create nor a type to load by.
    if (className.Length() == 0)
        return E_UNEXPECTED;
    CComPtr<IXMLDOMElement> root;
    if (FAILED(hr = document->createElement(className, &root)))
        return hr;
    const std::pair<const char16_t*, const char16_t*> declarations[] = {
        {u"xmlns", kReportNamespaceUri},
        {u"xmlns:xsi", kXsiNamespaceUri},
        {u"xmlns:xsd", kXsdNamespaceUri},
        {kXsiType, className},
    };
    // The declarations and the type go on before the object writes itself, so the element already
    // carries them when Save receives it.
    for (const auto& [name, value] : declarations)
        if (FAILED(hr = setAttributeText(root, name, value)))
            return hr;
    if (FAILED(hr = object->Save(root, TRUE, context)))
        return hr;
    // The root joins the document only after the object has been saved, so a failed save leaves
    // the document without a root.
    return document->putref_documentElement(root);
}

// Every save ends up here: as text, as a file, and for content comparison. The object must offer
// the interface of the route asked for; there is no fallback to the other route, and the failed
// query's code is returned.
HRESULT saveDocument(IUnknown* object, Route route, IXmlSerializeContext* context,
                     CComPtr<IXMLDOMDocument>& document)
{
    if (!object)
        return E_INVALIDARG;
    HRESULT hr = newDocument(document);
    if (FAILED(hr))
        return hr;
    if (route == Route::ElementMap)
    {
        CComPtr<IKTXmlSerialize> serializable;
        if (FAILED(hr = object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable))))
            return hr;
        return writeRootObject(document, serializable, context);
    }
    CComPtr<ISPersistXml> persist;
    if (FAILED(hr = object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist))))
        return hr;
    return saveDom(document, persist, context);
}

// A parse failure as the load's result: the parse error's code, with error information that names
// the place ("url (line, column): reason").
HRESULT reportParseError(IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMParseError> error;
    HRESULT hr = document->get_parseError(&error);
    // Without the parse error there is no code or position to report, but the load must still
    // fail.
    if (FAILED(hr) || !error)
        return E_FAIL;
    LONG code = 0, line = 0, column = 0;
    CComBSTR url, reason;
    error->get_errorCode(&code);
    error->get_line(&line);
    error->get_linepos(&column);
    error->get_url(&url);
    error->get_reason(&reason);
    // This also covers a code still 0 because get_errorCode failed.
    if (SUCCEEDED(code))
        code = E_FAIL; // a failed load never reports success
    std::u16string description(url.m_str ? url.m_str : u"", url.Length());
    std::string position = " (" + std::to_string(line) + ", " + std::to_string(column) + "): ";
    description.append(position.begin(), position.end());
    description.append(reason.m_str ? reason.m_str : u"", reason.Length());
    return AtlReportError(GUID_NULL, description.c_str(), GUID_NULL, code);
}

// Chooses the object, then fills it. A given target is used as it is and the root's type is not
// read; otherwise the type and version on the root decide what is created.
HRESULT loadDocument(IXMLDOMDocument* document, IXmlSerializeContext* context, Route route, IUnknown* target,
                     IUnknown** created)
{
    CComPtr<IXMLDOMElement> root;
    HRESULT hr = document->get_documentElement(&root);
    if (FAILED(hr))
        return hr;
    if (!root)
        return E_UNEXPECTED;
    CComPtr<IUnknown> object(target);
    // The interface the route loads through. A new object is requested by it, so that creation and
    // loading agree on the route.
    REFIID routeInterface = route == Route::ElementMap ? IID_IKTSAXEventHandler : IID_ISPersistXml;
    if (!object)
    {
        CComBSTR typeName, version;
        if (FAILED(hr = attributeText(root, kXsiType, typeName)))
            return hr;
        // S_FALSE counts as success for a caller that tests with FAILED, and `created` stays null;
        // callers that need an object must check the pointer.
        if (typeName.Length() == 0)
            return S_FALSE; // the root names no type: nothing to create
        if (FAILED(hr = readVersion(root, context, version)))
            return hr;
        if (FAILED(hr = createNamedObject(typeName, version, context, routeInterface, &object)))
            return hr;
    }
    if (route == Route::ElementMap)
        hr = feedObject(root, object, context);
    else
    {
        CComPtr<ISPersistXml> persist;
        if (FAILED(hr = object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist))))
            return hr;
        hr = persist->Load(root, context);
    }
    if (FAILED(hr))
        return hr;
    // Hands over the reference held here, which for a given target is one on top of the caller's
    // own. When `created` is null, that reference is released on return, and a new object goes
    // with it unless something else holds it.
    if (created)
        *created = object.Detach();
    // Success codes from the object are turned into S_OK, so that S_FALSE keeps its one meaning, a
    // root without a type.
    return S_OK;
}

// The steps common to loading text and loading a file; `parse` is the one that differs. It fills
// the document and reports through its second argument whether the document parsed.
template <class Parse>
HRESULT loadWith(Parse parse, Route route, IXmlSerializeContext* context, IUnknown* target,
                 IUnknown** created)
{
    // Cleared first, so that the caller finds null after any failure below.
    if (created)
        *created = nullptr;
    return guarded(
        [&]
        {
            CComPtr<IXMLDOMDocument> document;
            HRESULT hr = newDocument(document);
            if (FAILED(hr))
                return hr;
            VARIANT_BOOL parsed = VARIANT_FALSE;
            if (FAILED(hr = parse(document, &parsed)))
                return hr;
            // A malformed document is not a failed call: MSXML answers S_FALSE, which FAILED does
            // not catch, so the flag has to be tested as well.
            if (parsed == VARIANT_FALSE)
                return reportParseError(document);
            return loadDocument(document, context, route, target, created);
        });
}
} // namespace

// The text by which SerializeContext::GetContentId compares two objects. The element map is
// preferred when the object offers it, and the DOM route is used otherwise.
HRESULT contentText(IUnknown* object, std::u16string& text)
{
    text.clear();
    CComPtr<IKTXmlSerialize> serializable;
    Route route =
        SUCCEEDED(object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable)))
            ? Route::ElementMap
            : Route::Dom;
    CComPtr<IXMLDOMDocument> document;
    // Saved without a context, so that no ids get into the text. With them, two equal objects
    // would differ merely by having been given different ids.
    HRESULT hr = saveDocument(object, route, nullptr, document);
    if (FAILED(hr))
        return hr;
    CComBSTR xml;
    if (FAILED(hr = document->get_xml(&xml)))
        return hr;
    text.assign(xml.m_str ? xml.m_str : u"", xml.Length());
    return S_OK;
}

HRESULT saveObjectXml(IUnknown* object, Route route, IXmlSerializeContext* context, BSTR* xml)
{
    if (!xml)
        return E_POINTER;
    *xml = nullptr;
    return guarded(
        [&]
        {
            CComPtr<IXMLDOMDocument> document;
            HRESULT hr = saveDocument(object, route, context, document);
            if (FAILED(hr))
                return hr;
            return document->get_xml(xml);
        });
}

HRESULT saveObjectFile(IUnknown* object, Route route, IXmlSerializeContext* context, LPCOLESTR path)
{
    if (!path || !*path)
        return E_INVALIDARG;
    return guarded(
        [&]
        {
            CComPtr<IXMLDOMDocument> document;
            // The object is saved into memory first; if that fails, the file at `path` has not
            // been touched.
            HRESULT hr = saveDocument(object, route, context, document);
            if (FAILED(hr))
                return hr;
            CComVariant destination(path);
            return document->save(destination);
        });
}

// A null `target` asks for a new object of the root's type; the text is parsed in memory and no
// file is involved.
HRESULT loadObjectXml(BSTR xml, Route route, IXmlSerializeContext* context, IUnknown* target,
                      IUnknown** created)
{
    return loadWith([&](IXMLDOMDocument* document, VARIANT_BOOL* parsed)
                    { return document->loadXML(xml, parsed); },
                    route, context, target, created);
}

HRESULT loadObjectFile(LPCOLESTR path, Route route, IXmlSerializeContext* context, IUnknown* target,
                       IUnknown** created)
{
    if (!path || !*path)
        return E_INVALIDARG;
    return loadWith(
        [&](IXMLDOMDocument* document, VARIANT_BOOL* parsed)
        {
            // The DOM's load takes its source as a VARIANT; a string in it is read as a location,
            // not as XML text.
            CComVariant source(path);
            return document->load(source, parsed);
        },
        route, context, target, created);
}
} // namespace hostxml
