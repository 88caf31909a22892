/*
 * Implements the two records that the tests save and load, along with the context and text helpers
 * around them. DomRecord names its elements one by one in Save and Load, while MapRecord is driven
 * by the table kMap: saving walks the table, and loading finds the entry for each element name and
 * passes the value to that entry's serializer. Library errors travel as _com_error inside the
 * methods and are turned into HRESULTs before they leave through a COM interface. An independent
 * check of saved text runs Python's minidom in a child process.
 */
#include "fixture.h"

#include "win/codepage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace _xml_util;

namespace
{
// Element names for DomRecord::typed, matched by index. Save and Load both loop over the eight
// pairs, so the array sizes and the order must stay in step.
constexpr const char16_t* kTypedNames[8] = {u"Int", u"Real", u"Text", u"Flag", u"When", u"None", u"NullValue", u"Thing"};

// Creates a T and returns the requested interface with one reference owned by the caller.
template <class T>
HRESULT createRecord(REFIID riid, void** object)
{
    CComObject<T>* record = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&record);
    if (FAILED(hr))
        return hr;
    // CreateInstance hands out an object with a count of zero. This reference holds it during
    // QueryInterface; the Release below then leaves only the caller's reference, or destroys the
    // object if the interface was refused.
    record->AddRef();
    hr = record->QueryInterface(riid, object);
    record->Release();
    return hr;
}

// Lets a plain COM call fail in the same way as the library helpers, so that boundary can handle
// both.
void checked(HRESULT hr)
{
    if (FAILED(hr))
        _com_issue_error(hr);
}

// Runs the body and converts a _com_error into its HRESULT, since exceptions must not cross a COM
// interface. Only that type is translated, so code in a body should report failure through it.
template <class Body>
HRESULT boundary(Body&& body)
{
    try
    {
        body();
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return _sax_util::ComErrorToHResult(e);
    }
}

// One row of the element map: a path, the serializer for it, and accessors that find the field in
// whichever record is being handled. Fields are passed as void pointers, so the serializer, the
// field type and the size in a row must agree.
struct MapEntry
{
    const char16_t* name;
    const _sax_util::CSAXElementSerializer* serializer;
    void* (*member)(MapRecordFields&);
    ULONG size;
    // Extra data for Serialize and SetValue: the interface id for an object, the name table for an
    // enumeration, otherwise null.
    const void* parameter;
    // Finds a second storage field for the serializer, or is null if it needs none. Only the
    // Params row has one, pendingKey.
    void* (*aux)(MapRecordFields&);
};

// The lambda captures nothing, so it converts to the plain function pointer that MapEntry stores.
#define KT_FIELD(field) [](MapRecordFields& f) -> void* { return &f.field; }
constexpr void* (*kNoAux)(MapRecordFields&) = nullptr;

// The row order is the order of the saved elements, and also the order in which findEntry
// searches. A path names a container and its items with slashes, and a key and value pair in
// brackets.
const MapEntry kMap[] = {
    {u"Name", &_sax_util::g_bstrSerializer, KT_FIELD(name), sizeof(CComBSTR), nullptr, kNoAux},
    {u"Token", &_sax_util::g_encryptedBSTRSerializer, KT_FIELD(token), sizeof(CComBSTR), nullptr, kNoAux},
    {u"Child", &_sax_util::g_objectSerializer, KT_FIELD(child), sizeof(IUnknown*), &IID_IUnknown, kNoAux},
    {u"Count", &_sax_util::g_longSerializer, KT_FIELD(count), sizeof(LONG), nullptr, kNoAux},
    {u"Flags", &_sax_util::g_ulongSerializer, KT_FIELD(flags), sizeof(ULONG), nullptr, kNoAux},
    {u"Small", &_sax_util::g_shortSerializer, KT_FIELD(small), sizeof(short), nullptr, kNoAux},
    {u"Ratio", &_sax_util::g_doubleSerializer, KT_FIELD(ratio), sizeof(double), nullptr, kNoAux},
    {u"Enabled", &_sax_util::g_vboolSerializer, KT_FIELD(enabled), sizeof(VARIANT_BOOL), nullptr, kNoAux},
    {u"Value", &_sax_util::g_variantSerializer, KT_FIELD(value), sizeof(VARIANT), nullptr, kNoAux},
    {u"Style", &_sax_util::g_bitwiseEnumSerializer, KT_FIELD(style), sizeof(LONG), &kStyleTable, kNoAux},
    {u"Items/Item", &_sax_util::g_bstrVectorSerializer, KT_FIELD(items), sizeof(_sax_util::BSTRVector),
     nullptr, kNoAux},
    {u"Params/Param/[Key,Value]", &_sax_util::g_bstr2BSTRMapSerializer, KT_FIELD(params),
     sizeof(_sax_util::BSTR2BSTRMap), nullptr, KT_FIELD(pendingKey)},
};

// Tells whether element is the whole path or a leading run of complete parts. "Items" matches
// "Items/Item" because a slash follows it, while "Item" does not match, since the next character
// is "s".
bool startsWithPart(const std::u16string& entry, const std::u16string& element)
{
    return entry.compare(0, element.size(), element) == 0 &&
           (entry.size() == element.size() || entry[element.size()] == u'/');
}

// The element lookup of an element map, as the data sources do it.
const MapEntry* findEntry(LPCOLESTR element)
{
    if (!element || !*element)
        return nullptr;
    const std::u16string name = element;
    for (const MapEntry& entry : kMap)
    {
        const std::u16string entryName = entry.name;
        if (startsWithPart(entryName, name))
            return &entry;
        // A name such as "Params/Param/Key" is no prefix of "Params/Param/[Key,Value]", so the
        // bracketed path is taken apart and both full names are rebuilt as "Params/Param/" plus
        // key or value.
        if (entryName.find(u'[') != std::u16string::npos)
        {
            CComBSTR container, item, key, value;
            // std::addressof gives the address of the CComBSTR itself, where its overloaded &
            // would give a BSTR pointer.
            _sax_util::ParseElementPath(entry.name, std::addressof(container), std::addressof(item),
                                        std::addressof(key), std::addressof(value));
            // A path without a container leaves this string empty, and the prefix is then the item
            // alone.
            std::u16string prefix = container.Length() ? std::u16string(container.m_str) + u"/" : u"";
            prefix += std::u16string(item.m_str) + u"/";
            if (name == prefix + key.m_str || name == prefix + value.m_str)
                return &entry;
        }
    }
    return nullptr;
}
} // namespace

// The values are single bits, so they combine by addition: 3 stands for Bold and Italic. The
// extern declaration in the header lets this const be used from other test files.
const _sax_util::SAXEnumTable kStyleTable = {{{1, u"Bold"}, {2, u"Italic"}, {4, u"Underline"}}, nullptr, 0};

HRESULT DomRecord::create(REFIID riid, void** object)
{
    return createRecord<DomRecord>(riid, object);
}

// Gives the C++ object behind an interface, or null if object is null or lacks ISPersistXml. The
// pointer is borrowed, since the local CComPtr drops its reference on return. The cast trusts that
// the object is a DomRecord, so do not pass other classes with this interface.
DomRecord* DomRecord::of(IUnknown* object)
{
    CComPtr<ISPersistXml> persist;
    if (!object || FAILED(object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist))))
        return nullptr;
    return static_cast<DomRecord*>(persist.p);
}

// Reports the entries of the COM map, so an interface added there appears here without further
// change.
STDMETHODIMP DomRecord::GetInterfaces(ULONG* count, IID** iids)
{
    return CopyInterfaceMapIIDs(_GetEntries(), count, iids);
}

STDMETHODIMP DomRecord::GetClassName(BSTR* type)
{
    *type = SysAllocString(kDomRecordType);
    return S_OK;
}

// Writes the members in a fixed order under the given element; the deep flag is ignored. The node
// is queried first, so one that is no element fails before anything is written.
STDMETHODIMP DomRecord::Save(IUnknown* node, BOOL, IUnknown* context)
{
    return boundary([&] {
        CComPtr<IXMLDOMElement> element;
        checked(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)));
        SetVersionAttribute(element, context, u"2");
        WriteStringElement(element, u"Name", &name.m_str, context);
        WriteStringElement(element, u"NullText", &nullText.m_str, context);
        WriteStringElement(element, u"Empty", &empty.m_str, context);
        WriteEncryptedStringElement(element, u"Secret", secret, context);
        WriteLongElement(element, u"Count", count);
        WriteShortElement(element, u"Small", small);
        WriteCharElement(element, u"Tiny", tiny);
        WriteDoubleElement(element, u"Ratio", ratio);
        WriteBoolElement(element, u"Enabled", enabled);
        for (int i = 0; i < 8; ++i)
            WriteTypedVariantElement(element, kTypedNames[i], typed[i], context);
        WriteObjectElement(element, u"Child", child, context);
    });
}

// Reads the members by the names that Save uses. A failure part way returns an error and leaves
// the members read so far with their new values.
STDMETHODIMP DomRecord::Load(IUnknown* node, IUnknown* context)
{
    return boundary([&] {
        CComPtr<IXMLDOMElement> element;
        checked(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)));
        ReadStringElement(element, u"Name", &name);
        ReadStringElement(element, u"NullText", &nullText);
        ReadStringElement(element, u"Empty", &empty);
        // Reading an encrypted element without text leaves the string as it was, so an old secret
        // would otherwise survive the load.
        secret.Empty();
        ReadEncryptedStringElement(element, u"Secret", &secret);
        ReadLongElement(element, u"Count", &count);
        ReadShortElement(element, u"Small", &small);
        ReadCharElement(element, u"Tiny", &tiny);
        ReadDoubleElement(element, u"Ratio", &ratio);
        ReadBoolElement(element, u"Enabled", &enabled);
        for (int i = 0; i < 8; ++i)
            ReadTypedVariantElement(element, kTypedNames[i], &typed[i], nullptr, context);
        // The old child is released before the address of the pointer is handed out, as writing
        // through it would lose that reference.
        child.Release();
        ReadObjectElement(element, u"Child", &child, nullptr, context);
        // Reached only if no read has thrown, so this counts completed loads.
        ++loads;
    });
}

STDMETHODIMP DomRecord::GetPersistRevision(ULONG* revision)
{
    *revision = 1;
    return S_OK;
}

HRESULT MapRecord::create(REFIID riid, void** object)
{
    return createRecord<MapRecord>(riid, object);
}

// The counterpart of DomRecord::of, with the same borrowed result. The static_cast also adjusts
// the pointer from the IKTXmlSerialize base to the whole object.
MapRecord* MapRecord::of(IUnknown* object)
{
    CComPtr<IKTXmlSerialize> serialize;
    if (!object || FAILED(object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serialize))))
        return nullptr;
    return static_cast<MapRecord*>(serialize.p);
}

STDMETHODIMP MapRecord::GetClassName(BSTR* type)
{
    *type = SysAllocString(kMapRecordType);
    return S_OK;
}

STDMETHODIMP MapRecord::GetVersion(BSTR* version)
{
    *version = SysAllocString(u"2");
    return S_OK;
}

// Writes the fields in table order. Each serializer receives its full path, for example
// "Items/Item", and creates the nesting from it.
STDMETHODIMP MapRecord::Save(ISAXElementWriter* writer, IXmlSerializeContext* context)
{
    if (!writer)
        return E_INVALIDARG;
    return boundary([&] {
        for (const MapEntry& entry : kMap)
            entry.serializer->Serialize(entry.name, entry.member(m), entry.size,
                                        entry.aux ? entry.aux(m) : nullptr, writer, context,
                                        entry.parameter);
    });
}

// Tells the reader which kind of value an element expects, which decides the On method that
// follows.
STDMETHODIMP MapRecord::GetElementType(LPCOLESTR name, void* hostArgument, ULONG* type)
{
    if (!type)
        return E_POINTER;
    // An empty name means the record itself. All fields are cleared at this point, so a record
    // that is loaded again keeps nothing from before.
    if (!name || !*name)
    {
        *type = SAXVT_OBJECT;
        return ClearElements(nullptr, 0);
    }
    const MapEntry* entry = findEntry(name);
    if (!entry)
    {
        *type = SAXVT_NONE;
        // S_FALSE is a success code, so an unknown element is reported with SAXVT_NONE and not as
        // an error.
        return S_FALSE;
    }
    return boundary([&] {
        entry->serializer->GetElementType(entry->name, name, hostArgument, entry->member(m), entry->size,
                                          entry->aux ? entry->aux(m) : nullptr, type);
    });
}

// Common end of the On methods. It passes both the table path and the actual element name, so the
// serializer for "Params/Param/[Key,Value]" can tell a key from a value. An unknown name is an
// error here, unlike in GetElementType.
HRESULT MapRecord::deliver(LPCOLESTR name, const void* value, ULONG type)
{
    const MapEntry* entry = findEntry(name);
    if (!entry)
        return E_UNEXPECTED;
    return boundary([&] {
        entry->serializer->SetValue(entry->name, name, entry->member(m), entry->size,
                                    entry->aux ? entry->aux(m) : nullptr, value, type,
                                    entry->parameter);
    });
}

STDMETHODIMP MapRecord::OnObject(LPCOLESTR name, IUnknown* value) { return deliver(name, value, SAXVT_OBJECT); }
STDMETHODIMP MapRecord::OnString(LPCOLESTR name, BSTR value) { return deliver(name, value, SAXVT_STRING); }
// Numbers and booleans are passed by address, objects and strings as the pointer itself; type
// tells the serializer which. The address is that of a parameter and is valid only during the
// call.
STDMETHODIMP MapRecord::OnLong(LPCOLESTR name, LONG value) { return deliver(name, &value, SAXVT_LONG); }
STDMETHODIMP MapRecord::OnULong(LPCOLESTR name, ULONG value) { return deliver(name, &value, SAXVT_ULONG); }
STDMETHODIMP MapRecord::OnDouble(LPCOLESTR name, DOUBLE value) { return deliver(name, &value, SAXVT_DOUBLE); }
STDMETHODIMP MapRecord::OnVariant(LPCOLESTR name, VARIANT* value) { return deliver(name, value, SAXVT_VARIANT); }
STDMETHODIMP MapRecord::OnBool(LPCOLESTR name, VARIANT_BOOL value) { return deliver(name, &value, SAXVT_BOOL); }

// Clears each field of the table and ignores both arguments, which is why GetElementType can pass
// null and 0.
STDMETHODIMP MapRecord::ClearElements(const SAXElementMapEntry*, ULONG)
{
    return boundary([&] {
        for (const MapEntry& entry : kMap)
            entry.serializer->Clear(entry.name, entry.member(m), entry.size,
                                    entry.aux ? entry.aux(m) : nullptr);
    });
}

// Each call builds a new creator and context, so a version stored by one test step does not reach
// another unless the context is shared on purpose.
CComPtr<IXmlSerializeContext> testContext(ULONG flags)
{
    CComPtr<IVELObjectCreator> creator;
    hostxml::createObjectCreator({{kDomRecordType, &DomRecord::create}, {kMapRecordType, &MapRecord::create}}, &creator);
    CComPtr<IXmlSerializeContext> context;
    hostxml::createSerializeContext(flags, creator, &context);
    return context;
}

// Uses the stored length of the BSTR, so embedded null characters are kept. Null becomes "(null)"
// and stays distinct from an empty string.
std::string utf8(BSTR text)
{
    return text ? win::toUtf8(std::u16string_view(text, SysStringLen(text))) : "(null)";
}

// Writes the script and the document to a new temporary directory, runs Python on them and returns
// what it prints. Only direct text nodes count as an element's text, stripped of outer white
// space; CDATA sections are a different node type and are left out.
std::string describeWithMinidom(BSTR xml)
{
    static const char* const script = R"PY(
import sys
from xml.dom import minidom, Node
doc = minidom.parse(sys.argv[1])
def walk(node, depth):
    for child in node.childNodes:
        if child.nodeType == Node.ELEMENT_NODE:
            attrs = ' '.join('%s=%s' % (a.name, a.value) for a in child.attributes.values())
            text = ''.join(t.data for t in child.childNodes if t.nodeType == Node.TEXT_NODE)
            print('%s%s {%s} [%s] %s' % ('  ' * depth, child.tagName, child.namespaceURI, attrs, text.strip()))
            walk(child, depth + 1)
walk(doc, 0)
)PY";
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char directory[] = "/tmp/ktlov-xmllib-XXXXXX";
    if (!mkdtemp(directory))
        return "mkdtemp failed";
    const std::filesystem::path dir = directory;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before Python opens it.
    std::ofstream(dir / "describe.py") << script;
    std::ofstream(dir / "saved.xml", std::ios::binary) << utf8(xml);
    // The encoding is fixed so that the output does not depend on the locale. Error output is
    // merged in, so a parse failure shows up in the returned text.
    const std::string command = "PYTHONIOENCODING=utf-8 python3 '" + (dir / "describe.py").string() + "' '" +
                                (dir / "saved.xml").string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    // Runs after pclose has waited for the child, which no longer needs the files.
    std::filesystem::remove_all(dir);
    return output;
}
