/*
 * Implements the record that the tests save and load. On the element-map route, Save hands the
 * fields to the host's writer in document order; on loading, GetElementType tells the host the
 * type of each element and the matching On method stores the value. The DOM route has its own Save
 * and Load, which handle only the version, Name and Child. Names must agree between Save, the map
 * and the On methods, or a field is written and then not read back.
 */
#include "test_record.h"

#include "com/activation.h"

#include <cstring>

namespace
{
// The record's element map: the element names and the value types the host is told.
struct MapEntry
{
    // The path from the record's own element, so an item is "Items/Item" and not "Item".
    const char16_t* name;
    // Decides the kind of value reported for the element, and has to fit the On method that
    // accepts its name.
    ULONG type;
};
const MapEntry kElementMap[] = {
    {u"Name", SAXVT_STRING},
    {u"Desc", SAXVT_STRING},
    {u"Count", SAXVT_LONG},
    {u"Flags", SAXVT_ULONG},
    {u"Ratio", SAXVT_DOUBLE},
    {u"Enabled", SAXVT_BOOL},
    {u"Token", SAXVT_ENCRYPTED_STRING},
    {u"Value", SAXVT_VARIANT},
    {u"Child", SAXVT_OBJECT},
    {u"Other", SAXVT_OBJECT},
    {u"Items", SAXVT_NONE},
    {u"Items/Item", SAXVT_STRING},
};

// A null name matches nothing; otherwise the characters are compared, with case, not the pointers.
bool is(LPCOLESTR name, const char16_t* entry)
{
    return name && std::u16string_view(name) == entry;
}

// Gives null for a null object as well as for one without the interface. Save passes that null on
// to WriteObject for an empty Child or Other.
CComPtr<IKTXmlSerialize> serializable(IUnknown* object)
{
    CComPtr<IKTXmlSerialize> result;
    if (object)
        object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&result));
    return result;
}
} // namespace

// Encodes one UTF-16 unit at a time. U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving C3,
// and the low six bits 0x29 give A9. U+20AC takes the last branch and becomes E2 82 AC.
std::string utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

HRESULT TestRecord::create(REFIID riid, void** object)
{
    CComObject<TestRecord>* record = nullptr;
    HRESULT hr = CComObject<TestRecord>::CreateInstance(&record);
    if (FAILED(hr))
        return hr;
    // A new CComObject starts with a count of 0. This reference keeps it alive during
    // QueryInterface and deletes it on return if the interface was refused.
    CComPtr<IUnknown> hold(record->GetUnknown());
    return record->QueryInterface(riid, object);
}

// A null name is allowed and leaves the field null, which the tests for skipped elements use.
CComPtr<IUnknown> TestRecord::make(const char16_t* name)
{
    CComPtr<IUnknown> object;
    create(IID_IUnknown, reinterpret_cast<void**>(&object));
    of(object)->m.name = name;
    return object;
}

// The cast holds only if the object behind the interface is a TestRecord. The result is a borrowed
// pointer: the reference taken here is released on return, so the caller must keep its own.
TestRecord* TestRecord::of(IUnknown* object)
{
    CComPtr<IKTXmlSerialize> interface;
    if (!object || FAILED(object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&interface))))
        return nullptr;
    return static_cast<TestRecord*>(interface.p);
}

// The creator goes into the context so that a load can turn the type name in a document into a new
// record.
CComPtr<IXmlSerializeContext> contextWith(ULONG flags)
{
    CComPtr<IVELObjectCreator> creator;
    hostxml::createObjectCreator({{kTestRecordType, &TestRecord::create}}, &creator);
    CComPtr<IXmlSerializeContext> context;
    hostxml::createSerializeContext(flags, creator, &context);
    return context;
}

STDMETHODIMP TestRecord::GetClassName(BSTR* name)
{
    // CopyTo gives the caller a string of its own to free.
    return CComBSTR(kTestRecordType).CopyTo(name);
}
STDMETHODIMP TestRecord::GetVersion(BSTR* version)
{
    return m_version.CopyTo(version);
}

STDMETHODIMP TestRecord::LoadCompleted()
{
    // A count, not a flag, so that a test can tell one call from two.
    ++m_loadCompleted;
    return S_OK;
}

STDMETHODIMP TestRecord::Save(ISAXElementWriter* writer, IXmlSerializeContext* context)
{
    if (!writer)
        return E_INVALIDARG;
    HRESULT hr;
    // The chain stops at the first failure and returns its code. Its order is the order of the
    // elements in the document, which the tests compare literally.
    if (FAILED(hr = writer->WriteString(u"Name", m.name, context, nullptr)) ||
        FAILED(hr = writer->WriteString(u"Desc", m.desc, context, nullptr)) ||
        FAILED(hr = writer->WriteLong(u"Count", m.count, context, nullptr)) ||
        FAILED(hr = writer->WriteULong(u"Flags", m.flags, context, nullptr)) ||
        FAILED(hr = writer->WriteDouble(u"Ratio", m.ratio, context, nullptr)) ||
        FAILED(hr = writer->WriteBool(u"Enabled", m.enabled, context, nullptr)) ||
        FAILED(hr = writer->WriteEncryptedString(u"Token", m.token, context, nullptr)) ||
        FAILED(hr = writer->WriteVariant(u"Value", &m.value, context, nullptr)) ||
        FAILED(hr = writer->WriteObject(u"Child", serializable(m.child), context, nullptr)) ||
        FAILED(hr = writer->WriteObject(u"Other", serializable(m.other), context, nullptr)) ||
        FAILED(hr = writer->StartElement(u"Items", context, nullptr)))
        return hr;
    // Items has already been opened, so a record without items still writes the empty element.
    for (const std::u16string& item : m.items)
        if (FAILED(hr = writer->WriteStringItem(u"Item", CComBSTR(item.c_str()), VARIANT_TRUE, context,
                                                nullptr)))
            return hr;
    return writer->EndElement(u"Items", context);
}

STDMETHODIMP TestRecord::GetElementType(LPCOLESTR name, void*, ULONG* type)
{
    if (!type)
        return E_POINTER;
    // An empty name stands for the record itself. The old items are cleared here, so loading into
    // a record that already has some does not append to them.
    if (!name || !*name)
    {
        ClearElements(nullptr, 0);
        *type = SAXVT_OBJECT;
        return S_OK;
    }
    for (const MapEntry& entry : kElementMap)
        if (is(name, entry.name))
        {
            *type = entry.type;
            return S_OK;
        }
    *type = SAXVT_NONE;
    // A name that is not in the map is no error: S_FALSE with SAXVT_NONE lets the load go on past
    // the element.
    return S_FALSE;
}

// The map gives SAXVT_OBJECT to Child and Other alone, so another name here means that the map and
// this method disagree. The assignment takes a reference, and a null value clears the member.
STDMETHODIMP TestRecord::OnObject(LPCOLESTR name, IUnknown* value)
{
    if (is(name, u"Child"))
        m.child = value;
    else if (is(name, u"Other"))
        m.other = value;
    else
        return E_UNEXPECTED;
    return S_OK;
}

STDMETHODIMP TestRecord::OnString(LPCOLESTR name, BSTR value)
{
    if (is(name, u"Name"))
        return m.name.AssignBSTR(value);
    if (is(name, u"Desc"))
        return m.desc.AssignBSTR(value);
    if (is(name, u"Token"))
        return m.token.AssignBSTR(value);
    if (is(name, u"Items/Item"))
    {
        // The length comes from the BSTR, so embedded nulls survive. A null item is stored as
        // "(null)" to keep it apart from an empty one.
        m.items.emplace_back(value ? std::u16string(value, SysStringLen(value)) : std::u16string(u"(null)"));
        return S_OK;
    }
    return E_UNEXPECTED;
}

STDMETHODIMP TestRecord::OnLong(LPCOLESTR name, LONG value)
{
    if (!is(name, u"Count"))
        return E_UNEXPECTED;
    m.count = value;
    return S_OK;
}

STDMETHODIMP TestRecord::OnULong(LPCOLESTR name, ULONG value)
{
    if (!is(name, u"Flags"))
        return E_UNEXPECTED;
    m.flags = value;
    return S_OK;
}

STDMETHODIMP TestRecord::OnDouble(LPCOLESTR name, DOUBLE value)
{
    if (!is(name, u"Ratio"))
        return E_UNEXPECTED;
    m.ratio = value;
    return S_OK;
}

STDMETHODIMP TestRecord::OnVariant(LPCOLESTR name, VARIANT* value)
{
    // A null variant is refused before Copy would read through it.
    if (!is(name, u"Value") || !value)
        return E_UNEXPECTED;
    return m.value.Copy(value);
}

STDMETHODIMP TestRecord::OnBool(LPCOLESTR name, VARIANT_BOOL value)
{
    if (!is(name, u"Enabled"))
        return E_UNEXPECTED;
    m.enabled = value;
    return S_OK;
}

// Containers are emptied before a load; scalars keep what they hold, as the system's serializers do.
STDMETHODIMP TestRecord::ClearElements(const SAXElementMapEntry*, ULONG)
{
    // Only items is emptied, because it is the one field that grows on loading; the others are
    // overwritten.
    m.items.clear();
    return S_OK;
}

STDMETHODIMP TestRecord::GetInterfaces(ULONG* count, IID** iids)
{
    if (!count || !iids)
        return E_POINTER;
    // Adding an interface here means changing the count of 3 set below as well.
    const IID list[] = {IID_IKTXmlSerialize, IID_IKTSAXEventHandler, IID_ISPersistXml};
    *iids = static_cast<IID*>(CoTaskMemAlloc(sizeof list));
    // Neither success nor a count is reported without the array. The caller owns the array and
    // frees it with CoTaskMemFree.
    if (!*iids)
        return E_OUTOFMEMORY;
    std::memcpy(*iids, list, sizeof list);
    *count = 3;
    return S_OK;
}

// The DOM route: "version", a Name element and the Child object's element, written and read with
// the DOM directly.
STDMETHODIMP TestRecord::Save(IUnknown* node, BOOL, IUnknown* context)
{
    CComPtr<IXMLDOMElement> element;
    // A null node gives E_INVALIDARG, and a node that is not an element gives the error of
    // QueryInterface.
    HRESULT hr =
        node ? node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)) : E_INVALIDARG;
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMDocument> document;
    // New nodes are made by the document that owns the element, so that they can be appended to
    // it.
    element->get_ownerDocument(&document);
    element->setAttribute(CComBSTR(u"version"), CComVariant(m_version));
    CComPtr<IXMLDOMElement> name;
    document->createElement(CComBSTR(u"Name"), &name);
    CComPtr<IXMLDOMText> text;
    document->createTextNode(m.name, &text);
    CComPtr<IXMLDOMNode> appended;
    name->appendChild(text, &appended);
    // The pointer is emptied before its address is passed again, since an output parameter
    // overwrites it without releasing.
    appended.Release();
    element->appendChild(name, &appended);
    // A child that is null or does not support ISPersistXml is left out without an error.
    if (CComPtr<ISPersistXml> child;
        m.child && SUCCEEDED(m.child->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&child))))
    {
        CComPtr<IXMLDOMElement> childElement;
        document->createElement(CComBSTR(u"Child"), &childElement);
        // The host sets xsi:type on the root only, so the nested element gets it here.
        childElement->setAttribute(CComBSTR(u"xsi:type"), CComVariant(kTestRecordType));
        // The child fills its element before that is appended, so a failure leaves no partial
        // Child in the document. Deeper levels are handled by recursion.
        if (FAILED(hr = child->Save(childElement, TRUE, context)))
            return hr;
        appended.Release();
        element->appendChild(childElement, &appended);
    }
    return S_OK;
}

STDMETHODIMP TestRecord::Load(IUnknown* node, IUnknown* context)
{
    CComPtr<IXMLDOMElement> element;
    HRESULT hr =
        node ? node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)) : E_INVALIDARG;
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMNode> child;
    element->get_firstChild(&child);
    // Looks at direct children only. Nodes with other names, including whitespace text, match
    // neither branch and are passed over.
    while (child)
    {
        CComBSTR tag;
        child->get_nodeName(&tag);
        if (tag == CComBSTR(u"Name"))
        {
            // get_text writes into the raw string, so the old one has to be freed first.
            m.name.Empty();
            child->get_text(&m.name);
        }
        else if (tag == CComBSTR(u"Child"))
        {
            // The type is not read from the element: a Child is loaded as a TestRecord whatever
            // its xsi:type says.
            CComPtr<IUnknown> record = make(u"");
            CComPtr<ISPersistXml> persist;
            record->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist));
            if (FAILED(hr = persist->Load(child, context)))
                return hr;
            // Assigned only after the nested load has succeeded, so a failure keeps the previous
            // child.
            m.child = record;
        }
        // Declared inside the loop so that it is null each time its address is passed. After the
        // last sibling it stays null and ends the loop.
        CComPtr<IXMLDOMNode> next;
        child->get_nextSibling(&next);
        child = next;
    }
    return S_OK;
}

STDMETHODIMP TestRecord::GetPersistRevision(ULONG* revision)
{
    if (!revision)
        return E_POINTER;
    *revision = 1;
    return S_OK;
}
