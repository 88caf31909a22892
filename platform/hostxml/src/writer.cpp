// The host's writer on the element-map route: it builds the document an object saves itself into,
// one element per call, under the element that is open (the object's own, or a container started
// with StartElement). Element names and attributes are those of the DOM route, so that both routes
// write the same vocabulary.
#include "internal.h"

#include "atl/object.h"

#include <new>
#include <vector>

namespace hostxml
{
namespace
{
// Without a context, or when its flags cannot be read, nothing is skipped and null values are
// written out.
bool skipsEmpty(IXmlSerializeContext* context)
{
    ULONG flags = 0;
    return context && SUCCEEDED(context->GetFlags(&flags)) && (flags & XSC_SKIP_EMPTY);
}

// The names are the ones readVariant tests for, so the two must change together. The type is
// compared whole: an array or a by-reference VARIANT carries extra bits, matches no case and gives
// null, which WriteVariant refuses.
const char16_t* variantTypeName(VARTYPE vt)
{
    switch (vt)
    {
    case VT_EMPTY:
        return u"Nothing";
    case VT_NULL:
        return u"Null";
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
        return u"Integer";
    case VT_R4:
    case VT_R8:
        return u"Double";
    case VT_CY:
        return u"Currency";
    case VT_DATE:
        return u"DateTime";
    case VT_BSTR:
        return u"String";
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return u"Object";
    case VT_BOOL:
        return u"Boolean";
    case VT_DECIMAL:
        return u"Decimal";
    default:
        return nullptr;
    }
}

// One instance serves one save. writeRoot or writeMembers sets the document and starts
// writeObjectContent, which passes this writer to the object's Save; Save calls back into the
// Write methods, and these append under the last entry of m_open. A nested object goes through
// writeObjectInto and writeObjectContent again, so m_open and m_writing grow and shrink with the
// recursion.
class ATL_NO_VTABLE ElementWriter : public CComObjectRootEx<CComMultiThreadModel>, public ISAXElementWriter
{
public:
    BEGIN_COM_MAP(ElementWriter)
    COM_INTERFACE_ENTRY(ISAXElementWriter)
    END_COM_MAP()

    HRESULT writeRoot(IXMLDOMDocument* document, IKTXmlSerialize* object, IXmlSerializeContext* context)
    {
        m_document = document;
        CComBSTR className;
        HRESULT hr = object->GetClassName(&className);
        if (FAILED(hr))
            return hr;
        if (className.Length() == 0)
            return E_UNEXPECTED; // the root element is named after the class
        CComPtr<IXMLDOMElement> root;
        hr = m_document->createElement(className, &root);
        if (FAILED(hr))
            return hr;
        // Set on the root before any content is written, because the xsi:type and xsi:nil
        // attributes further in use the prefix declared here. The pairs only point at the texts;
        // className outlives them.
        const std::pair<const char16_t*, const char16_t*> declarations[] = {
            {u"xmlns", kReportNamespaceUri},
            {u"xmlns:xsi", kXsiNamespaceUri},
            {u"xmlns:xsd", kXsdNamespaceUri},
            {kXsiType, className},
        };
        for (const auto& [name, value] : declarations)
            if (FAILED(hr = setAttributeText(root, name, value)))
                return hr;
        // COM guarantees that asking an object for IUnknown gives the same pointer each time,
        // whereas its other interfaces may differ. Only this pointer can be compared to recognise
        // an object met again.
        CComPtr<IUnknown> identity;
        if (FAILED(hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
            return hr;
        m_writing.push_back(identity);
        hr = writeObjectContent(root, object, context);
        m_writing.pop_back();
        if (FAILED(hr))
            return hr;
        // The root joins the document last, so a save that fails on the way leaves the document
        // without a half-written root.
        return m_document->putref_documentElement(root);
    }

    HRESULT writeMembers(IXMLDOMElement* element, IKTXmlSerialize* object, IXmlSerializeContext* context)
    {
        // New elements have to come from the document that owns the target, so it is fetched from
        // the element. The target gets the version and the members, but neither xsi:type nor an id
        // from here.
        HRESULT hr = element->get_ownerDocument(&m_document);
        if (FAILED(hr))
            return hr;
        if (!m_document)
            return E_UNEXPECTED;
        CComPtr<IUnknown> identity;
        if (FAILED(hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
            return hr;
        m_writing.push_back(identity);
        hr = writeObjectContent(element, object, context);
        m_writing.pop_back();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE StartElement(LPCOLESTR name, IXmlSerializeContext*, void*) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                CComPtr<IXMLDOMElement> element;
                HRESULT hr = appendElement(name, element);
                if (FAILED(hr))
                    return hr;
                // The element already stands in the tree; from now on it is also the parent of
                // whatever is written, until EndElement takes it off again.
                return push(element);
            });
    }

    HRESULT STDMETHODCALLTYPE EndElement(LPCOLESTR name, IXmlSerializeContext*) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                // The root is the object's own element; only containers opened by StartElement close here.
                if (m_open.size() < 2 || !name)
                    return E_UNEXPECTED;
                CComBSTR tag;
                HRESULT hr = m_open.back()->get_tagName(&tag);
                if (FAILED(hr))
                    return hr;
                // The names must nest: after StartElement "A" and "B", ending "A" is refused and
                // "B" stays open.
                if (tag != CComBSTR(name))
                    return E_UNEXPECTED;
                m_open.pop_back();
                return S_OK;
            });
    }

    HRESULT STDMETHODCALLTYPE WriteObject(LPCOLESTR name, IKTXmlSerialize* object,
                                          IXmlSerializeContext* context, void*) override
    {
        return guarded([&] { return writeObject(name, object, false, context); });
    }

    HRESULT STDMETHODCALLTYPE WriteString(LPCOLESTR name, BSTR value, IXmlSerializeContext* context,
                                          void*) override
    {
        return guarded([&]() -> HRESULT { return writeString(name, value, false, context); });
    }

    HRESULT STDMETHODCALLTYPE WriteLong(LPCOLESTR name, LONG value, IXmlSerializeContext*, void*) override
    {
        return guarded(
            [&]() -> HRESULT
            { return writeText(name, std::u16string(decimal(static_cast<long long>(value))).c_str()); });
    }

    HRESULT STDMETHODCALLTYPE WriteULong(LPCOLESTR name, ULONG value, IXmlSerializeContext*, void*) override
    {
        // A long long holds the whole ULONG range, so 4294967295 is written as such and not as -1.
        return guarded(
            [&]() -> HRESULT
            { return writeText(name, std::u16string(decimal(static_cast<long long>(value))).c_str()); });
    }

    HRESULT STDMETHODCALLTYPE WriteDouble(LPCOLESTR name, DOUBLE value, IXmlSerializeContext*, void*) override
    {
        return guarded([&]() -> HRESULT { return writeText(name, doubleText(value).c_str()); });
    }

    HRESULT STDMETHODCALLTYPE WriteBool(LPCOLESTR name, VARIANT_BOOL value, IXmlSerializeContext*,
                                        void*) override
    {
        // Any nonzero value counts as true, not only VARIANT_TRUE, which is -1.
        return guarded([&]() -> HRESULT { return writeText(name, value ? u"true" : u"false"); });
    }

    HRESULT STDMETHODCALLTYPE WriteVariant(LPCOLESTR name, const VARIANT* value,
                                           IXmlSerializeContext* context, void*) override
    {
        if (!value)
            return E_POINTER;
        // Looked up before the element is made, so a type that has no name leaves nothing behind
        // in the document.
        const char16_t* typeName = variantTypeName(value->vt);
        if (!typeName)
            return DISP_E_BADVARTYPE; // no typed form for this VARIANT type
        return guarded(
            [&]() -> HRESULT
            {
                CComPtr<IXMLDOMElement> element;
                HRESULT hr = appendElement(name, element);
                if (FAILED(hr))
                    return hr;
                if (FAILED(hr = setAttributeText(element, kVariantType, typeName)))
                    return hr;
                switch (value->vt)
                {
                case VT_EMPTY:
                case VT_NULL:
                    return S_OK;
                case VT_UNKNOWN:
                case VT_DISPATCH:
                {
                    IUnknown* unknown = value->vt == VT_UNKNOWN ? value->punkVal : value->pdispVal;
                    CComPtr<IKTXmlSerialize> serializable;
                    if (unknown)
                        unknown->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable));
                    // An object that cannot save itself is refused rather than lost without a word.
                    if (!serializable)
                        return unknown ? E_NOINTERFACE : S_OK;
                    return writeObjectInto(element, serializable, context);
                }
                case VT_BSTR:
                    if (!value->bstrVal)
                        return setAttributeText(element, kXsiNil, kTrue);
                    return appendText(m_document, element, value->bstrVal);
                case VT_BOOL:
                    return appendText(m_document, element, value->boolVal ? u"true" : u"false");
                case VT_R4:
                    // The float is widened first, so the text describes the double: 0.5 stays
                    // "0.5", but a float 0.1 becomes "0.10000000149011612".
                    return appendText(m_document, element, doubleText(value->fltVal).c_str());
                case VT_R8:
                    return appendText(m_document, element, doubleText(value->dblVal).c_str());
                default:
                {
                    // Integers, currency, decimals and dates: their text under the locale the documents
                    // are written in, whatever the thread's.
                    CComVariant text;
                    hr = VariantChangeTypeEx(&text, value, kDocumentLocale, 0, VT_BSTR);
                    if (FAILED(hr))
                        return hr;
                    return appendText(m_document, element, text.bstrVal ? text.bstrVal : u"");
                }
                }
            });
    }

    HRESULT STDMETHODCALLTYPE WriteEncryptedString(LPCOLESTR name, BSTR plainText,
                                                   IXmlSerializeContext* context, void*) override
    {
        // Only a null string may be left out. An empty one is still written, as an element with
        // EncrAlgo and no text.
        if (!plainText && skipsEmpty(context))
            return S_OK;
        return guarded(
            [&]() -> HRESULT
            {
                CComPtr<IXMLDOMElement> element;
                HRESULT hr = appendElement(name, element);
                if (FAILED(hr))
                    return hr;
                // Written even for a null value. The reader takes an element without this
                // attribute as plain text, so leaving it off encoded text would deliver the hex
                // digits as the value.
                if (FAILED(hr = setAttributeText(element, kEncrAlgo, kHostEncryptionId)))
                    return hr;
                if (!plainText)
                    return setAttributeText(element, kXsiNil, kTrue);
                std::u16string stored = encryptText(std::u16string(plainText, SysStringLen(plainText)));
                return stored.empty() ? S_OK : appendText(m_document, element, stored.c_str());
            });
    }

    HRESULT STDMETHODCALLTYPE WriteStringItem(LPCOLESTR name, BSTR value, VARIANT_BOOL always,
                                              IXmlSerializeContext* context, void*) override
    {
        // With always set, a null item is written as xsi:nil even under XSC_SKIP_EMPTY. A list
        // "a", null, "b" then keeps three elements; without it the reader would get two, and "b"
        // would move up a place.
        return guarded([&] { return writeString(name, value, always != VARIANT_FALSE, context); });
    }

    HRESULT STDMETHODCALLTYPE WriteObjectItem(LPCOLESTR name, IKTXmlSerialize* object, VARIANT_BOOL always,
                                              IXmlSerializeContext* context, void*) override
    {
        // The same rule for objects: a null item with always set becomes an empty element and
        // keeps its place in the list.
        return guarded([&] { return writeObject(name, object, always != VARIANT_FALSE, context); });
    }

private:
    // readVariant names the same number when it converts back; changing one side alone would
    // misread dates and decimals.
    static constexpr LCID kDocumentLocale = 2057; // English (United Kingdom), as the DOM route writes values

    static std::u16string decimal(long long value)
    {
        // std::to_string gives an integer as ASCII digits and perhaps a minus sign, so each char
        // can be widened on its own.
        std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    }

    HRESULT push(IXMLDOMElement* element)
    {
        try
        {
            // If the vector cannot grow it stays as it was, so a failed push needs no matching
            // removal.
            m_open.emplace_back(element);
            return S_OK;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }

    // The helpers below run inside the COM methods' guard; ATL's exceptions reach it from here.
    HRESULT appendElement(LPCOLESTR name, CComPtr<IXMLDOMElement>& element)
    {
        if (!name || !*name)
            return E_INVALIDARG;
        // m_open is filled only while an object is being saved, so an object that keeps the writer
        // and calls it after its Save cannot add to a finished document.
        if (m_open.empty())
            return E_UNEXPECTED; // a value outside any object's element
        CComBSTR tag(name);
        HRESULT hr = m_document->createElement(tag, &element);
        if (FAILED(hr))
            return hr;
        CComPtr<IXMLDOMNode> appended;
        // Attached while still empty; the callers then add attributes and text to the element in
        // place.
        return m_open.back()->appendChild(element, &appended);
    }

    HRESULT writeText(LPCOLESTR name, LPCOLESTR text)
    {
        CComPtr<IXMLDOMElement> element;
        HRESULT hr = appendElement(name, element);
        if (FAILED(hr))
            return hr;
        return appendText(m_document, element, text);
    }

    HRESULT writeString(LPCOLESTR name, BSTR value, bool always, IXmlSerializeContext* context)
    {
        // Null and empty stay apart in the document. Null is left out when the context skips empty
        // values and always is false, and otherwise carries xsi:nil; an empty string is an element
        // with neither mark nor text, which the reader delivers as "".
        if (!value && !always && skipsEmpty(context))
            return S_OK;
        CComPtr<IXMLDOMElement> element;
        HRESULT hr = appendElement(name, element);
        if (FAILED(hr))
            return hr;
        if (!value)
            return setAttributeText(element, kXsiNil, kTrue);
        return SysStringLen(value) == 0 ? S_OK : appendText(m_document, element, value);
    }

    HRESULT writeObject(LPCOLESTR name, IKTXmlSerialize* object, bool always, IXmlSerializeContext* context)
    {
        if (!object && !always && skipsEmpty(context))
            return S_OK;
        CComPtr<IXMLDOMElement> element;
        HRESULT hr = appendElement(name, element);
        // The missing xsi:type is what tells the reader that the object is null.
        if (FAILED(hr) || !object)
            return hr; // a null object is an empty element
        return writeObjectInto(element, object, context);
    }

    // The object's attributes ("xsi:type", "id", "content-id") and content in `element`. An object
    // met again inside its own content is written as a reference to its id, which reads back as the
    // same object; without a context to give ids, or back to the root, such a cycle cannot be written.
    HRESULT writeObjectInto(IXMLDOMElement* element, IKTXmlSerialize* object, IXmlSerializeContext* context)
    {
        CComBSTR className;
        HRESULT hr = object->GetClassName(&className);
        if (FAILED(hr))
            return hr;
        if (className.Length() == 0)
            return E_UNEXPECTED; // an object without a type could not be read back
        // Written before the cycle test, so a reference carries its type as well as its id.
        if (FAILED(hr = setAttributeText(element, kXsiType, className)))
            return hr;
        CComPtr<IUnknown> identity;
        if (FAILED(hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
            return hr;
        bool cycle = false;
        // Looks only at the objects still being written, not at finished ones. An object that
        // occurs twice side by side is no cycle and is written in full again, unless its content
        // is shared.
        for (IUnknown* open : m_writing)
            cycle = cycle || open == identity.p;
        // The root element has no id (as on the DOM route), so nothing can refer back to the root.
        if (cycle && identity.p == m_writing.front())
            return E_UNEXPECTED;
        // Stays 0 without a context, which means no id and no sharing for this object.
        LONG id = 0;
        if (context)
            context->GetObjectId(object, &id);
        // If A with id 2 holds B, and B holds A, the inner A gets only its type and id 2. The
        // reader registered A under 2 before loading its content, so it finds it there.
        if (cycle)
            return id != 0 ? setAttributeNumber(element, kId, id) : E_UNEXPECTED;
        // m_writing counts the root as well, so 500 objects can be open at once and the next one
        // is refused. The test comes after the cycle branch, since a reference adds no further
        // level.
        if (m_writing.size() >= kMaxObjectDepth)
            return E_UNEXPECTED; // nested deeper than a document can be read back
        if (id != 0)
        {
            if (FAILED(hr = setAttributeNumber(element, kId, id)))
                return hr;
            ULONG flags = 0;
            context->GetFlags(&flags);
            if (flags & XSC_SHARE_CONTENT)
            {
                LONG contentId = 0;
                // Content written before is replaced by its id: if object 7 equals object 3, the
                // element gets id 7 and content-id 3 and nothing else. Otherwise this object's
                // content is registered under its own id for later ones to refer to.
                if (SUCCEEDED(context->GetContentId(object, &contentId)) && contentId > 0)
                    return setAttributeNumber(element, kContentId, contentId);
                context->RegisterContent(id, object);
            }
        }
        // On the list exactly while its content is written, which is what the cycle test relies
        // on. The pointer is not counted there; identity keeps the object alive until it is
        // popped.
        m_writing.push_back(identity);
        hr = writeObjectContent(element, object, context);
        m_writing.pop_back();
        return hr;
    }

    HRESULT writeObjectContent(IXMLDOMElement* element, IKTXmlSerialize* object,
                               IXmlSerializeContext* context)
    {
        CComBSTR version;
        HRESULT hr = object->GetVersion(&version);
        // An object that cannot tell its version is still saved, only without the attribute. The
        // version goes out before Save, so that nested objects compare theirs with the one the
        // context then carries.
        if (SUCCEEDED(hr) && FAILED(hr = writeVersion(element, context, version)))
            return hr;
        if (FAILED(hr = push(element)))
            return hr;
        // Taken after the push, so it includes this object's element. If it is 3 and Save leaves a
        // container open, the size is 4: the save fails, and the resize to 2 removes both the
        // container and the element, so the parent's element is current again.
        size_t depth = m_open.size();
        hr = object->Save(this, context);
        if (SUCCEEDED(hr) && m_open.size() != depth)
            hr = E_UNEXPECTED; // a container was started and not ended
        m_open.resize(depth - 1);
        return hr;
    }

    // A reader refuses documents nested deeper than this (each object is at least one element).
    static constexpr size_t kMaxObjectDepth = 500;

    // Set by writeRoot or writeMembers before any Save runs; every element and text node is
    // created from it.
    CComPtr<IXMLDOMDocument> m_document;
    std::vector<CComPtr<IXMLDOMElement>> m_open; // the object's element, then open containers
    std::vector<IUnknown*> m_writing;            // identities of the objects being written, outermost first
};
} // namespace

// Saves an object's members into an element the caller already has. Anything that is not a DOM
// element is refused with E_INVALIDARG before a writer is made.
HRESULT saveObjectMembers(IKTXmlSerialize* object, IUnknown* element, IXmlSerializeContext* context)
{
    if (!object || !element)
        return E_POINTER;
    CComPtr<IXMLDOMElement> target;
    HRESULT hr = element->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&target));
    if (FAILED(hr))
        return E_INVALIDARG;
    CComObject<ElementWriter>* writer = nullptr;
    if (FAILED(hr = CComObject<ElementWriter>::CreateInstance(&writer)))
        return hr;
    // CreateInstance returns the object with a reference count of zero. This first reference must
    // exist before Save sees the writer, or an AddRef and Release made there would destroy it;
    // dropping it at the end frees the writer.
    CComPtr<ISAXElementWriter> hold(writer);
    return guarded([&] { return writer->writeMembers(target, object, context); });
}

// Unlike saveObjectMembers this does not test its pointers, so document and object must not be
// null. The writer is held and guarded in the same way.
HRESULT writeRootObject(IXMLDOMDocument* document, IKTXmlSerialize* object, IXmlSerializeContext* context)
{
    CComObject<ElementWriter>* writer = nullptr;
    HRESULT hr = CComObject<ElementWriter>::CreateInstance(&writer);
    if (FAILED(hr))
        return hr;
    CComPtr<ISAXElementWriter> hold(writer);
    return guarded([&] { return writer->writeRoot(document, object, context); });
}
} // namespace hostxml
