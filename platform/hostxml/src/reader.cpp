// The host's events on the element-map route: it walks an object's element and pushes every child
// into the object's IKTSAXEventHandler: it asks the element's type, then delivers its value, and for
// a container goes into the children with the path "Container/Item". Nested objects are created
// through the creator, loaded the same way and then delivered. Elements the object does not know
// (S_FALSE from GetElementType) are passed over, so that newer documents load into older objects.
#include "internal.h"

#include "com/activation.h"

#include <charconv>
#include <cmath>
#include <new>
#include <string>

namespace hostxml
{
namespace
{
// The object's child elements, in document order.
HRESULT childElements(IXMLDOMNode* parent, std::vector<CComPtr<IXMLDOMElement>>& elements)
{
    // Text, comments and other nodes do not answer for IXMLDOMElement and are passed over. The end
    // of the list comes as a null sibling with S_FALSE, which is why the loop tests the pointer
    // too and the result is brought back to S_OK.
    CComPtr<IXMLDOMNode> child;
    HRESULT hr = parent->get_firstChild(&child);
    while (SUCCEEDED(hr) && child)
    {
        CComPtr<IXMLDOMElement> element;
        if (SUCCEEDED(child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))))
            elements.push_back(element);
        CComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(&next);
        child = next;
    }
    return FAILED(hr) ? hr : S_OK;
}

// The element's text, or null when it is marked xsi:nil.
HRESULT valueText(IXMLDOMElement* element, CComBSTR& text, bool& isNull)
{
    CComBSTR nil;
    HRESULT hr = attributeText(element, kXsiNil, nil);
    if (FAILED(hr))
        return hr;
    // A null value leaves text null and skips the element's content; an element without the
    // attribute, or with another value in it, is read as text.
    isNull = nil && nil == CComBSTR(kTrue);
    text.Empty();
    if (isNull)
        return S_OK;
    return element->get_text(&text);
}

// Reduces a value to trimmed ASCII for the parsers. A character outside ASCII becomes '?', which
// makes the parse fail instead of vanishing from between two digits. " 42\n" gives "42", and a
// text of blanks gives an empty string, which parseNumber and parseBool both refuse.
std::string narrow(const CComBSTR& text)
{
    std::string out;
    for (UINT i = 0; i < text.Length(); ++i)
        out += text.m_str[i] < 0x80 ? static_cast<char>(text.m_str[i]) : '?';
    // Numbers may stand between blanks and line ends; the XML text is what a person may have edited.
    size_t first = out.find_first_not_of(" \t\r\n");
    size_t last = out.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

// from_chars ignores the locale, as doubleText does on the way out. The whole text must be used
// up: "12abc" stops after two characters and is refused, as is "3.5" for a LONG. "3000000000" is
// out of a LONG's range, and "-1" is no ULONG.
template <class T> HRESULT parseNumber(const CComBSTR& text, T& value)
{
    std::string digits = narrow(text);
    auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// Accepts the words in any ASCII case and the digits 1 and 0, so "TRUE" and "1" both give
// VARIANT_TRUE. Empty text is a mismatch, not false.
HRESULT parseBool(const CComBSTR& text, VARIANT_BOOL& value)
{
    std::string word = narrow(text);
    for (char& c : word)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (word == "true" || word == "1")
        value = VARIANT_TRUE;
    else if (word == "false" || word == "0")
        value = VARIANT_FALSE;
    else
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

HRESULT readObjectElement(IXMLDOMElement* element, IXmlSerializeContext* context, CComPtr<IUnknown>& object);

// A typed VARIANT written by the writer's WriteVariant.
HRESULT readVariant(IXMLDOMElement* element, IXmlSerializeContext* context, CComVariant& value)
{
    // Cleared first, so the value stays VT_EMPTY on the paths that set nothing: "Nothing" and an
    // "Object" element that holds no object.
    value.Clear();
    CComBSTR typeName;
    HRESULT hr = attributeText(element, kVariantType, typeName);
    if (FAILED(hr))
        return hr;
    CComBSTR text;
    bool isNull = false;
    if (FAILED(hr = valueText(element, text, isNull)))
        return hr;
    auto is = [&](const char16_t* name) { return typeName && typeName == CComBSTR(name); };
    // An element without a type name is taken as a string. A null string keeps VT_BSTR with a null
    // pointer, which distinguishes it from VT_EMPTY; otherwise Detach hands the BSTR to the
    // variant, which frees it.
    if (!typeName || is(u"String"))
    {
        value.vt = VT_BSTR;
        value.bstrVal = isNull ? nullptr : text.Detach();
        return S_OK;
    }
    if (is(u"Nothing"))
        return S_OK;
    if (is(u"Null"))
    {
        value.vt = VT_NULL;
        return S_OK;
    }
    if (is(u"Object"))
    {
        CComPtr<IUnknown> object;
        if (FAILED(hr = readObjectElement(element, context, object)))
            return hr;
        if (object)
        {
            // Detach passes the reference to the variant. A value saved as VT_DISPATCH also comes
            // back as VT_UNKNOWN, since the document records only "Object".
            value.vt = VT_UNKNOWN;
            value.punkVal = object.Detach();
        }
        return S_OK;
    }
    if (is(u"Boolean"))
    {
        VARIANT_BOOL b;
        if (FAILED(hr = parseBool(text, b)))
            return hr;
        value.vt = VT_BOOL;
        value.boolVal = b;
        return S_OK;
    }
    if (is(u"Double"))
    {
        double d;
        if (FAILED(hr = parseNumber(text, d)))
            return hr;
        value.vt = VT_R8;
        value.dblVal = d;
        return S_OK;
    }
    if (is(u"Integer"))
    {
        LONG l;
        if (FAILED(hr = parseNumber(text, l)))
            return hr;
        // The writer folds the integer widths into one name, so a VT_UI1 holding 7 is read back as
        // a VT_I4 holding 7. "Double" likewise returns a saved VT_R4 as VT_R8.
        value.vt = VT_I4;
        value.lVal = l;
        return S_OK;
    }
    VARTYPE target = is(u"Currency")   ? VT_CY
                     : is(u"Decimal")  ? VT_DECIMAL
                     : is(u"DateTime") ? VT_DATE
                                       : VT_EMPTY;
    if (target == VT_EMPTY)
        return DISP_E_BADVARTYPE; // a type name this framework never writes
    // The locale must equal the writer's kDocumentLocale: its dates put the day first, so "03/04"
    // is 3 April here, and the thread's own locale could swap day and month.
    CComVariant source(text);
    return VariantChangeTypeEx(&value, &source, 2057, 0, target);
}

// Pushes one element's children into one handler. feedChildren builds the paths and feedElement
// decides, per child, between skipping it, descending into it and having deliver hand over its
// value. Both pointers are borrowed, so the caller keeps the handler and the context alive for the
// whole walk.
class Feeder
{
public:
    Feeder(IKTSAXEventHandler* handler, IXmlSerializeContext* context)
        : m_handler(handler), m_context(context)
    {
    }

    HRESULT feedChildren(IXMLDOMElement* element, const std::u16string& prefix)
    {
        std::vector<CComPtr<IXMLDOMElement>> children;
        HRESULT hr = childElements(element, children);
        if (FAILED(hr))
            return hr;
        for (const auto& child : children)
        {
            CComBSTR tag;
            if (FAILED(hr = child->get_tagName(&tag)))
                return hr;
            // Each child starts again from the parent's path. From an empty prefix, tag "Items"
            // gives "Items"; descending with that prefix, tag "Item" gives "Items/Item". There is
            // no leading slash.
            std::u16string path = prefix;
            if (!path.empty())
                path += u'/';
            path.append(tag.m_str, tag.Length());
            if (FAILED(hr = feedElement(child, path)))
                return hr;
        }
        return S_OK;
    }

private:
    HRESULT feedElement(IXMLDOMElement* element, const std::u16string& path)
    {
        const char16_t* name = path.c_str();
        ULONG type = SAXVT_NONE;
        HRESULT hr = m_handler->GetElementType(name, nullptr, &type);
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE)
            return S_OK; // an element the object does not know
        // Children of an object or variant element belong to the value inside it, so they must not
        // be taken for items of a container of this handler.
        if (type != SAXVT_OBJECT && type != SAXVT_VARIANT)
        {
            std::vector<CComPtr<IXMLDOMElement>> children;
            if (FAILED(hr = childElements(element, children)))
                return hr;
            // Child elements make a container even of an element with a value type, and its own
            // text is then not delivered. An element typed SAXVT_NONE without children is an empty
            // container: nothing is delivered, but OnEndElement still follows.
            if (!children.empty() || type == SAXVT_NONE)
            {
                // A container: its items carry the values.
                if (FAILED(hr = feedChildren(element, path)))
                    return hr;
                return m_handler->OnEndElement(name);
            }
        }
        if (FAILED(hr = deliver(element, name, type)))
            return hr;
        // The end is reported only after the value went in successfully, and also for plain
        // values, so a handler sees one OnEndElement for each known element that was read.
        return m_handler->OnEndElement(name);
    }

    HRESULT deliver(IXMLDOMElement* element, const char16_t* name, ULONG type)
    {
        HRESULT hr;
        if (type == SAXVT_OBJECT)
        {
            CComPtr<IUnknown> object;
            if (FAILED(hr = readObjectElement(element, m_context, object)))
                return hr;
            // The object is null when the element is empty, and the handler is told so rather than
            // skipped. A new object is fully loaded by now; one found by its id may still be
            // loading further out.
            return m_handler->OnObject(name, object);
        }
        if (type == SAXVT_VARIANT)
        {
            CComVariant value;
            if (FAILED(hr = readVariant(element, m_context, value)))
                return hr;
            return m_handler->OnVariant(name, &value);
        }
        CComBSTR text;
        bool isNull = false;
        if (FAILED(hr = valueText(element, text, isNull)))
            return hr;
        // Only the string types give xsi:nil a meaning. A number or Boolean so marked reaches its
        // parser as empty text and fails with DISP_E_TYPEMISMATCH; the writer puts the mark on
        // strings alone.
        switch (type)
        {
        case SAXVT_STRING:
            if (!isNull && !text)
                text = u""; // an element without text is an empty string, not a null one
            return m_handler->OnString(name, isNull ? nullptr : text.m_str);
        case SAXVT_ENCRYPTED_STRING:
        {
            CComBSTR algorithm;
            if (FAILED(hr = attributeText(element, kEncrAlgo, algorithm)))
                return hr;
            if (isNull)
                return m_handler->OnString(name, nullptr);
            if (!algorithm) // written before the value was stored encrypted: the plain text
            {
                if (!text)
                    text = u"";
                return m_handler->OnString(name, text);
            }
            // Tested before decoding, because text of another scheme could consist of hex digits
            // too and would then decode into nonsense without an error.
            if (!(algorithm == CComBSTR(kHostEncryptionId)))
                return E_INVALIDARG; // encrypted in a form this host does not know
            std::u16string plain;
            // A null BSTR cannot be used to build a std::u16string, hence the substitute. The
            // lengths are passed along explicitly, so a null character inside the value does not
            // cut it short.
            if (FAILED(hr = decryptText(std::u16string(text.m_str ? text.m_str : u"", text.Length()), plain)))
                return hr;
            CComBSTR value(static_cast<int>(plain.size()), plain.data());
            return m_handler->OnString(name, value);
        }
        case SAXVT_LONG:
        {
            LONG value;
            if (FAILED(hr = parseNumber(text, value)))
                return hr;
            return m_handler->OnLong(name, value);
        }
        case SAXVT_ULONG:
        {
            ULONG value;
            if (FAILED(hr = parseNumber(text, value)))
                return hr;
            return m_handler->OnULong(name, value);
        }
        case SAXVT_DOUBLE:
        {
            double value;
            if (FAILED(hr = parseNumber(text, value)))
                return hr;
            return m_handler->OnDouble(name, value);
        }
        case SAXVT_BOOL:
        {
            VARIANT_BOOL value;
            if (FAILED(hr = parseBool(text, value)))
                return hr;
            return m_handler->OnBool(name, value);
        }
        default:
            return E_UNEXPECTED; // a type code outside the protocol
        }
    }

    IKTSAXEventHandler* m_handler;
    IXmlSerializeContext* m_context;
};

// The object an element holds: one read earlier under its id or content id, a new one of its type,
// or none (an empty element is a null object).
HRESULT readObjectElement(IXMLDOMElement* element, IXmlSerializeContext* context, CComPtr<IUnknown>& object)
{
    // Tries three sources in turn: an object known by the element's id, one known by its content
    // id, and a new one of its xsi:type. With a null context the ids are not looked at and only
    // the type counts.
    object.Release();
    LONG id = 0;
    CComBSTR text;
    HRESULT hr;
    if (context)
    {
        if (FAILED(hr = attributeText(element, kId, text)))
            return hr;
        if (text && FAILED(hr = parseNumber(text, id)))
            return hr;
        // 0 stands for an element without an id. Finding the object here is how a reference the
        // writer made for a cycle leads back to the one instance; the element's content is then
        // not read.
        if (id != 0)
            context->FindObject(id, &object);
        if (!object)
        {
            if (FAILED(hr = attributeText(element, kContentId, text)))
                return hr;
            LONG contentId = 0;
            if (text && FAILED(hr = parseNumber(text, contentId)))
                return hr;
            if (contentId != 0)
            {
                context->FindObjectByContentId(contentId, &object);
                if (!object)
                    return E_INVALIDARG; // a reference to content the document does not hold
                // The shared object is also entered under this element's own id. With id 7 and
                // content-id 3, object 3 is delivered and a later element with id 7 finds it
                // again.
                context->RegisterObject(id, object);
            }
        }
        if (object)
            return S_OK;
    }
    CComBSTR typeName;
    if (FAILED(hr = attributeText(element, kXsiType, typeName)))
        return hr;
    // No type means a null object, the form in which writeObject leaves one: success, with object
    // still null.
    if (typeName.Length() == 0)
        return S_OK;
    // Read before creation because the creator and the ProgID both depend on it. It may also give
    // the context the version that nested objects inherit.
    CComBSTR version;
    if (FAILED(hr = readVersion(element, context, version)))
        return hr;
    if (FAILED(hr = createNamedObject(typeName, version, context, IID_IKTSAXEventHandler, &object)))
        return hr;
    // Registered before its content is loaded: an element further in may refer back to this id.
    // Registered later, that reference would miss the object and create a second, empty one from
    // its xsi:type.
    if (context)
    {
        context->RegisterObject(id, object);
        context->RegisterContent(id, object);
    }
    return feedObject(element, object, context);
}
} // namespace

HRESULT createNamedObject(LPCOLESTR typeName, LPCOLESTR version, IXmlSerializeContext* context, REFIID riid,
                          IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!typeName || !*typeName)
        return E_INVALIDARG;
    CComPtr<IVELObjectCreator> creator;
    if (context)
        context->GetObjectCreator(&creator);
    CComPtr<IUnknown> created;
    // Starting with this code sends a call without a creator straight to the ProgID. A creator
    // that does not know the type, or succeeds without an object, takes the same way; its other
    // failures are returned as they are, without a second attempt.
    HRESULT hr = CLASS_E_CLASSNOTAVAILABLE;
    if (creator)
        hr = creator->CreateObject(typeName, version, IID_IUnknown, reinterpret_cast<void**>(&created));
    if (hr == CLASS_E_CLASSNOTAVAILABLE || (SUCCEEDED(hr) && !created))
    {
        // The type's ProgID, with its version when there is one. Only in-process classes: a document
        // must not start a server.
        std::u16string progId = typeName;
        // Type "Lib.Thing" with version "2" asks for "Lib.Thing.2"; with a null or empty version
        // it asks for "Lib.Thing".
        if (version && *version)
        {
            progId += u'.';
            progId += version;
        }
        CLSID clsid;
        if (FAILED(hr = CLSIDFromProgID(progId.c_str(), &clsid)))
            return hr;
        created.Release();
        if (FAILED(hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                         reinterpret_cast<void**>(&created))))
            return hr;
    }
    else if (FAILED(hr))
        return hr;
    // The object must be loadable on the route asked before anything is pushed into it.
    CComPtr<IUnknown> checked;
    // The interface is only probed and released again with checked. The caller receives the plain
    // IUnknown and queries for what it needs, as feedObject does.
    if (FAILED(hr = created->QueryInterface(riid, reinterpret_cast<void**>(&checked))))
        return hr;
    *object = created.Detach();
    return S_OK;
}

// Loads the children of the element into an object that already exists. The element's own type,
// version and ids are not looked at here; readObjectElement deals with them before it calls this.
HRESULT feedObject(IXMLDOMElement* element, IUnknown* object, IXmlSerializeContext* context)
{
    CComPtr<IKTSAXEventHandler> handler;
    HRESULT hr = object->QueryInterface(IID_IKTSAXEventHandler, reinterpret_cast<void**>(&handler));
    if (FAILED(hr))
        return hr;
    // The empty path stands for the object's own element. The type that comes back is not used,
    // but a failure ends the load before any child is pushed.
    ULONG type = SAXVT_NONE;
    if (FAILED(hr = handler->GetElementType(u"", nullptr, &type)))
        return hr;
    Feeder feeder(handler, context);
    if (FAILED(hr = feeder.feedChildren(element, std::u16string())))
        return hr;
    // Being told of the end of loading is optional, so an object without IKTXmlSerialize loads all
    // the same. The call comes after every child was fed, which means a newly created nested
    // object is completed before the one that holds it.
    CComPtr<IKTXmlSerialize> serializable;
    if (SUCCEEDED(object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable))))
        serializable->LoadCompleted();
    return S_OK;
}

// Entry for callers that have an object and its element. The walk allocates strings and vectors
// that may throw, and guarded turns that into an HRESULT at this boundary.
HRESULT loadObjectMembers(IUnknown* object, IUnknown* element, IXmlSerializeContext* context)
{
    if (!object || !element)
        return E_POINTER;
    CComPtr<IXMLDOMElement> source;
    if (FAILED(element->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&source))))
        return E_INVALIDARG;
    return guarded([&] { return feedObject(source, object, context); });
}
} // namespace hostxml
