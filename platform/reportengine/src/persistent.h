// What every engine object that persists shares: IKTXmlSerialize for saving through a writer and
// IKTSAXEventHandler for loading from the events of a reader, over four hooks of the object (its
// class name, writing its members, the type of a member path, and taking one loaded value). Both the
// engine's serializer and the host's persistence framework drive them. Values arrive as a VARIANT:
// strings VT_BSTR (a null string is a null bstrVal), numbers VT_I4, VT_UI4 or VT_R8, booleans
// VT_BOOL, objects VT_UNKNOWN (null for a null object), variants as they were written.
#pragma once

#include "objects.h"

#include "hostxml/persist.h"

#include <string_view>

namespace reportengine
{
// A member path the object does not know: its element is passed over.
inline constexpr ULONG kUnknownMember = 0xFFFFFFFF;

// The version every engine class writes today; a loader accepts any version and takes the members it
// knows, so that documents of other versions load.
inline constexpr const OLECHAR kObjectVersion[] = u"1";

class ATL_NO_VTABLE Persistent : public IKTXmlSerialize, public IKTSAXEventHandler, public ISPersistXml
{
public:
    // ISPersistXml: the same members inside a DOM element, through the host's framework.
    HRESULT STDMETHODCALLTYPE GetInterfaces(ULONG* count, IID** iids) override;
    HRESULT STDMETHODCALLTYPE Save(IUnknown* node, BOOL deep, IUnknown* context) override;
    HRESULT STDMETHODCALLTYPE Load(IUnknown* node, IUnknown* context) override;
    HRESULT STDMETHODCALLTYPE GetPersistRevision(ULONG* revision) override;

    // IKTXmlSerialize
    HRESULT STDMETHODCALLTYPE GetClassName(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetVersion(BSTR* version) override;
    HRESULT STDMETHODCALLTYPE LoadCompleted() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Save(ISAXElementWriter* writer, IXmlSerializeContext* context) override;

    // IKTSAXEventHandler
    HRESULT STDMETHODCALLTYPE GetElementType(LPCOLESTR name, void* hostArgument, ULONG* type) override;
    HRESULT STDMETHODCALLTYPE OnEndElement(LPCOLESTR name) override;
    HRESULT STDMETHODCALLTYPE Reserved() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnObject(LPCOLESTR name, IUnknown* value) override;
    HRESULT STDMETHODCALLTYPE OnString(LPCOLESTR name, BSTR value) override;
    HRESULT STDMETHODCALLTYPE OnLong(LPCOLESTR name, LONG value) override;
    HRESULT STDMETHODCALLTYPE OnULong(LPCOLESTR name, ULONG value) override;
    HRESULT STDMETHODCALLTYPE OnDouble(LPCOLESTR name, DOUBLE value) override;
    HRESULT STDMETHODCALLTYPE OnVariant(LPCOLESTR name, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE OnBool(LPCOLESTR name, VARIANT_BOOL value) override;
    // The engine objects have no element map of their own: the host's clear forgets their items.
    HRESULT STDMETHODCALLTYPE ClearElements(const SAXElementMapEntry*, ULONG) override
    {
        clearMembers();
        return S_OK;
    }

protected:
    // The class's interface map (its _GetEntries()), for GetInterfaces.
    virtual const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const = 0;
    virtual const OLECHAR* persistName() const = 0;
    virtual HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) = 0;
    // SAXVT_* of a member path ("Name", "Items/Item"), kUnknownMember for one it does not know.
    virtual ULONG memberType(std::u16string_view path) const = 0;
    virtual HRESULT loadMember(std::u16string_view path, const VARIANT& value) = 0;
    // The end of a container element, for members that gather several values.
    virtual HRESULT endMember(std::u16string_view) { return S_OK; }
    // Called before a load: collections forget their items.
    virtual void clearMembers() {}

    // Writing helpers: an object member (null or not IKTXmlSerialize: written as a null object), and
    // the Items container of a collection.
    static HRESULT writeObject(ISAXElementWriter* writer, LPCOLESTR name, IUnknown* object,
                               IXmlSerializeContext* context);
    template <class I>
    static HRESULT writeItems(ISAXElementWriter* writer, const std::vector<CComPtr<I>>& items,
                              IXmlSerializeContext* context)
    {
        HRESULT hr = writer->StartElement(kItems, context, nullptr);
        for (size_t i = 0; SUCCEEDED(hr) && i < items.size(); ++i)
        {
            CComPtr<IKTXmlSerialize> item;
            if (items[i])
                items[i]->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&item));
            if (items[i] && !item)
                return E_NOINTERFACE; // an item that cannot save itself would be lost
            hr = writer->WriteObjectItem(kItemName, item, VARIANT_TRUE, context, nullptr);
        }
        return SUCCEEDED(hr) ? writer->EndElement(kItems, context) : hr;
    }

    // Loading helpers: a loaded value into a member of the plain types.
    static HRESULT take(const VARIANT& value, CComBSTR& member);
    static HRESULT take(const VARIANT& value, LONG& member);
    static HRESULT take(const VARIANT& value, VARIANT_BOOL& member);
    static HRESULT take(const VARIANT& value, CComVariant& member);
    template <class I>
    static HRESULT take(const VARIANT& value, CComPtr<I>& member)
    {
        member.Release();
        if (value.vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        if (!value.punkVal)
            return S_OK;
        return value.punkVal->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&member));
    }
    template <class I>
    static HRESULT takeItem(const VARIANT& value, ItemList<I>& items)
    {
        CComPtr<I> item;
        HRESULT hr = take(value, item);
        if (FAILED(hr))
            return hr;
        return item ? items.add(item) : E_INVALIDARG; // a collection holds no null items
    }

    static ULONG itemsType(std::u16string_view path)
    {
        return path == kItems ? SAXVT_NONE : path == kItem ? SAXVT_OBJECT : kUnknownMember;
    }

    static constexpr const OLECHAR kItems[] = u"Items";
    static constexpr const OLECHAR kItem[] = u"Items/Item";
    static constexpr const OLECHAR kItemName[] = u"Item";

private:
    HRESULT deliver(LPCOLESTR name, const VARIANT& value);
};
} // namespace reportengine
