// The persistence of a data source on the host's two routes, written once for both classes. A class T
// names its persisted members in a standard-layout struct, `T::PersistedMembers`, from which it
// derives; its static element map (`T::GetElementMap()`) holds their offsets within that struct, and
// the serializers move each member to the host's writer or take a pushed value into it. The DOM route
// calls T's own `serializeElements`. No state of their own: one object is called by one thread at a
// time, and every failure leaves as an HRESULT.
#pragma once

#include "tavu_util/xmllib/saxutil.h"
#include "tavu_util/xmllib/xmlnames.h"

#include "atl/base.h"
#include "atl/bstr.h"
#include "atl/intmap.h"
#include "com/bstr.h"
#include "com/comerror.h"
#include "hostxml/persist.h"
#include "msxml/dom.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

// One record of a class's element map. A map ends at the first record whose name and chain function
// are both null.
struct SAXElementMapEntry
{
    // A chained record: given a name, the nested map's record that matches it and its offset; given
    // none, the nested map itself.
    using ChainFunction = const SAXElementMapEntry* (*)(LPCOLESTR name, ULONG* offset);

    LPCOLESTR name; // a plain name, Container/Item or Container/Item/[Key,Value]
    ULONG memberOffset; // from the start of the class's persisted members
    ULONG memberSize;
    LONG auxOffset; // -1: none
    const _sax_util::CSAXElementSerializer* serializer; // null: found, but ignored
    const void* loadParameter; // an object member's IID, or an enumeration table
    const void* saveParameter;
    ChainFunction chain;
};

// The offset of a persisted member, for an element map of T's PersistedMembers.
#define KT_PERSISTED_MEMBER(members, member) \
    static_cast<ULONG>(offsetof(members, member)), static_cast<ULONG>(sizeof(members::member))

namespace ktlov_persist
{
inline constexpr LONG noAuxOffset = -1;

inline bool isTerminator(const SAXElementMapEntry& entry)
{
    return !entry.name && !entry.chain;
}

// True when text begins with prefix and goes on with its end or '/'.
inline bool namesElementOrParent(LPCOLESTR text, LPCOLESTR prefix)
{
    const size_t length = std::char_traits<char16_t>::length(prefix);
    return std::char_traits<char16_t>::compare(text, prefix, length) == 0 &&
           (text[length] == u'\0' || text[length] == u'/');
}

inline bool containsChar(LPCOLESTR text, char16_t c)
{
    return text && std::char_traits<char16_t>::find(text, std::char_traits<char16_t>::length(text), c);
}

// A failure inside the templates as the HRESULT the host gets; no error information is posted again.
template <class Body>
HRESULT boundary(Body&& body)
{
    try
    {
        body();
        return S_OK;
    }
    catch (const _com_error& error)
    {
        return error.Error();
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
} // namespace ktlov_persist

// The lookup of an element name in T's map.
template <class T>
class CSAXElementMapImpl
{
public:
    // The record of the element, or null; offset receives what a chain adds to its members' offsets.
    static const SAXElementMapEntry* findElement(LPCOLESTR elementName, ULONG* offset)
    {
        *offset = 0;
        if (!elementName || !*elementName)
            return nullptr;
        for (const SAXElementMapEntry* entry = T::GetElementMap(); !ktlov_persist::isTerminator(*entry); ++entry)
        {
            if (entry->chain)
            {
                ULONG chainedOffset = 0;
                if (const SAXElementMapEntry* nested = entry->chain(elementName, &chainedOffset))
                {
                    *offset = entry->memberOffset + chainedOffset;
                    return nested;
                }
                continue;
            }
            if (!entry->name)
                continue;
            if (ktlov_persist::namesElementOrParent(entry->name, elementName))
                return entry;
            if (ktlov_persist::containsChar(entry->name, u'[') && matchesKeyOrValuePath(entry->name, elementName))
                return entry;
            if (!ktlov_persist::containsChar(entry->name, u'/'))
            {
                if (!*entry->name)
                    return nullptr;
                if (ktlov_persist::namesElementOrParent(elementName, entry->name))
                    return entry;
            }
        }
        return nullptr;
    }

    // Where a record's member and auxiliary member lie in this object.
    BYTE* persistedBase()
    {
        static_assert(std::is_standard_layout_v<typename T::PersistedMembers>,
                      "element-map offsets are taken within a standard-layout struct");
        return reinterpret_cast<BYTE*>(static_cast<typename T::PersistedMembers*>(static_cast<T*>(this)));
    }
    void* memberOf(const SAXElementMapEntry& entry, ULONG offset)
    {
        return persistedBase() + offset + entry.memberOffset;
    }
    void* auxOf(const SAXElementMapEntry& entry, ULONG offset)
    {
        return entry.auxOffset == ktlov_persist::noAuxOffset ? nullptr : persistedBase() + offset + entry.auxOffset;
    }

private:
    // Container/Item/Key or Container/Item/Value of a record named Container/Item/[Key,Value].
    static bool matchesKeyOrValuePath(LPCOLESTR entryName, LPCOLESTR elementName)
    {
        CComBSTR container, item, key, value;
        _sax_util::ParseElementPath(entryName, std::addressof(container), std::addressof(item), std::addressof(key),
                                    std::addressof(value));
        std::u16string path;
        if (container.Length())
            path.append(container.m_str, container.Length()).append(u"/");
        path.append(item.m_str ? item.m_str : u"", item.Length()).append(u"/");
        const std::u16string element = elementName;
        return element == path + std::u16string(key.m_str ? key.m_str : u"", key.Length()) ||
               element == path + std::u16string(value.m_str ? value.m_str : u"", value.Length());
    }
};

// The element-map route, loading: the host asks each element's type, then pushes its value.
template <class T>
class ATL_NO_VTABLE IKTSAXEventHandlerImpl : public IKTSAXEventHandler
{
public:
    STDMETHOD(GetElementType)(LPCOLESTR name, void* hostArgument, ULONG* type) override
    {
        if (!type)
            return E_POINTER;
        if (!name || !*name)
        {
            HRESULT hr = ClearElements(T::GetElementMap(), 0);
            *type = SAXVT_OBJECT;
            return hr;
        }
        ULONG offset = 0;
        const SAXElementMapEntry* entry = T::findElement(name, &offset);
        if (!entry)
        {
            *type = SAXVT_NONE;
            return S_FALSE;
        }
        if (!entry->serializer)
            return S_OK;
        T* self = static_cast<T*>(this);
        return ktlov_persist::boundary([&] {
            entry->serializer->GetElementType(entry->name, name, hostArgument, self->memberOf(*entry, offset),
                                              entry->memberSize, self->auxOf(*entry, offset), type);
        });
    }

    // The host's notification that an element has been delivered; every serializer ignores it.
    STDMETHOD(OnEndElement)(LPCOLESTR name) override
    {
        if (!name || !*name)
            return S_OK;
        ULONG offset = 0;
        const SAXElementMapEntry* entry = T::findElement(name, &offset);
        if (!entry)
            return S_FALSE;
        if (!entry->serializer)
            return S_OK;
        return ktlov_persist::boundary([&] { entry->serializer->Reserved4(); });
    }

    STDMETHOD(Reserved)() override { return E_NOTIMPL; }

    STDMETHOD(OnObject)(LPCOLESTR name, IUnknown* value) override { return deliver(name, value, SAXVT_OBJECT); }
    STDMETHOD(OnString)(LPCOLESTR name, BSTR value) override { return deliver(name, value, SAXVT_STRING); }
    STDMETHOD(OnLong)(LPCOLESTR name, LONG value) override { return deliver(name, &value, SAXVT_LONG); }
    STDMETHOD(OnULong)(LPCOLESTR name, ULONG value) override { return deliver(name, &value, SAXVT_ULONG); }
    STDMETHOD(OnDouble)(LPCOLESTR name, DOUBLE value) override { return deliver(name, &value, SAXVT_DOUBLE); }
    STDMETHOD(OnVariant)(LPCOLESTR name, VARIANT* value) override { return deliver(name, value, SAXVT_VARIANT); }
    STDMETHOD(OnBool)(LPCOLESTR name, VARIANT_BOOL value) override
    {
        const bool flag = value != VARIANT_FALSE;
        return deliver(name, &flag, SAXVT_BOOL);
    }

    STDMETHOD(ClearElements)(const SAXElementMapEntry* map, ULONG baseOffset) override
    {
        return ktlov_persist::boundary([&] { clearMap(map, baseOffset); });
    }

private:
    HRESULT deliver(LPCOLESTR name, const void* value, ULONG type)
    {
        ULONG offset = 0;
        const SAXElementMapEntry* entry = T::findElement(name, &offset);
        if (!entry)
            return E_UNEXPECTED;
        if (!entry->serializer)
            return S_OK;
        T* self = static_cast<T*>(this);
        return ktlov_persist::boundary([&] {
            entry->serializer->SetValue(entry->name, name, self->memberOf(*entry, offset), entry->memberSize,
                                        self->auxOf(*entry, offset), value, type, entry->loadParameter);
        });
    }

    void clearMap(const SAXElementMapEntry* map, ULONG baseOffset)
    {
        if (!map)
            return;
        T* self = static_cast<T*>(this);
        for (const SAXElementMapEntry* entry = map; !ktlov_persist::isTerminator(*entry); ++entry)
        {
            if (entry->chain)
            {
                ULONG ignored = 0;
                if (const SAXElementMapEntry* nested = entry->chain(nullptr, &ignored))
                    clearMap(nested, baseOffset + entry->memberOffset);
                continue;
            }
            if (entry->serializer)
                entry->serializer->Clear(entry->name, self->memberOf(*entry, baseOffset), entry->memberSize,
                                         self->auxOf(*entry, baseOffset));
        }
    }
};

// The element-map route, saving: every member of the map, in order, through the host's writer.
template <class T>
class ATL_NO_VTABLE IKTXmlSerializeImpl : public IKTXmlSerialize
{
public:
    STDMETHOD(GetClassName)(BSTR* name) override
    {
        return static_cast<ISPersistXml*>(static_cast<T*>(this))->GetClassName(name);
    }

    STDMETHOD(GetVersion)(BSTR* version) override
    {
        if (!version)
            return E_POINTER;
        *version = SysAllocString(T::persistVersion);
        return *version ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHOD(LoadCompleted)() override { return S_OK; }

    STDMETHOD(Save)(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        if (!writer)
            return E_INVALIDARG;
        return ktlov_persist::boundary([&] { saveMap(T::GetElementMap(), 0, writer, context); });
    }

private:
    void saveMap(const SAXElementMapEntry* map, ULONG baseOffset, ISAXElementWriter* writer,
                 IXmlSerializeContext* context)
    {
        T* self = static_cast<T*>(this);
        for (const SAXElementMapEntry* entry = map; !ktlov_persist::isTerminator(*entry); ++entry)
        {
            if (entry->chain)
            {
                ULONG ignored = 0;
                if (const SAXElementMapEntry* nested = entry->chain(nullptr, &ignored))
                    saveMap(nested, baseOffset + entry->memberOffset, writer, context);
                continue;
            }
            if (!entry->serializer)
                continue;
            HRESULT hr = entry->serializer->Serialize(entry->name, self->memberOf(*entry, baseOffset),
                                                      entry->memberSize, self->auxOf(*entry, baseOffset), writer,
                                                      context, entry->saveParameter);
            if (FAILED(hr))
                _com_issue_error(hr);
        }
    }
};

// The DOM route: the element the host hands over, read or written by T's own serializeElements.
template <class T>
class ATL_NO_VTABLE ISXmlSerializableImpl : public ISPersistXml
{
public:
    STDMETHOD(GetInterfaces)(ULONG* count, IID** iids) override
    {
        return CopyInterfaceMapIIDs(T::GetInterfaceList(), count, iids);
    }

    STDMETHOD(GetClassName)(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(T::persistClassName);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHOD(Save)(IUnknown* node, BOOL, IUnknown* context) override { return persist(node, false, context); }
    STDMETHOD(Load)(IUnknown* node, IUnknown* context) override { return persist(node, true, context); }

    STDMETHOD(GetPersistRevision)(ULONG* revision) override
    {
        if (revision)
            *revision = 1;
        return S_OK;
    }

private:
    HRESULT persist(IUnknown* node, bool load, IUnknown* context)
    {
        CComPtr<IXMLDOMElement> element;
        if (node)
        {
            HRESULT hr = node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
            if (FAILED(hr) && hr != E_NOINTERFACE)
                return hr;
        }
        T* self = static_cast<T*>(this);
        return ktlov_persist::boundary([&] { self->serializeElements(element, load, context); });
    }
};
