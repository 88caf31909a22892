// Connection infos and their collection.
#include "persistent.h"

#include "reportengine/connectioninfo.h"

namespace reportengine
{
namespace
{
// Holds the user name, password, kind and attribute bag of a connection, and below it a list of
// such infos, both able to be saved to and loaded from XML. Each class supplies hooks to the
// Persistent base: saveMembers writes the members, memberType gives the type of a member by its
// path, and loadMember stores the value read. The member names and types in these hooks must
// agree, or a saved member will not load back.
class ConnectionInfo : public CComObjectRootEx<CComMultiThreadModel>, public IVELConnectionInfo, public Persistent
{
public:
    BEGIN_COM_MAP(ConnectionInfo)
    COM_INTERFACE_ENTRY(IVELConnectionInfo)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct() { return make(makePropertyBag, &m_attributes); }

    STDMETHOD(get_UserName)(BSTR* name) override { return getText(m_userName, name); }
    STDMETHOD(put_UserName)(BSTR name) override { return putText(m_userName, name); }
    STDMETHOD(get_Password)(BSTR* password) override { return getText(m_password, password); }
    STDMETHOD(put_Password)(BSTR password) override { return putText(m_password, password); }
    STDMETHOD(get_Kind)(LONG* kind) override { return getPlain(m_kind, kind); }
    STDMETHOD(put_Kind)(LONG kind) override { m_kind = kind; return S_OK; }
    STDMETHOD(get_Attributes)(IVELPropertyBag** attributes) override { return getObject(m_attributes, attributes); }
    STDMETHOD(put_Attributes)(IVELPropertyBag* attributes) override
    {
        // Null is refused, so the bag created in FinalConstruct is only ever replaced by another
        // one and m_attributes stays set for the object's whole life.
        if (!attributes)
            return E_POINTER;
        // Keeps a reference to the caller's own bag, not a copy: later changes to that bag are
        // seen here and are saved with the info.
        m_attributes = attributes;
        return S_OK;
    }

protected:
    // The password travels protected (the writer's encrypted form), never as plain text.
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"ConnectionInfo"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr;
        // The chain stops at the first write that fails and hr holds its result, so members
        // written before it may already be in the output.
        if (FAILED(hr = writer->WriteString(u"UserName", m_userName, context, nullptr)) ||
            FAILED(hr = writer->WriteEncryptedString(u"Password", m_password, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"Kind", m_kind, context, nullptr)))
            return hr;
        return writeObject(writer, u"Attributes", m_attributes, context);
    }
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"UserName")
            return SAXVT_STRING;
        // Has to pair with WriteEncryptedString in saveMembers; declared as a plain string, the
        // password would no longer match the form it was written in.
        if (path == u"Password")
            return SAXVT_ENCRYPTED_STRING;
        if (path == u"Kind")
            return SAXVT_LONG;
        if (path == u"Attributes")
            return SAXVT_OBJECT;
        return kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"UserName")
            return take(value, m_userName);
        if (path == u"Password")
            return take(value, m_password);
        if (path == u"Kind")
            return take(value, m_kind);
        // Whatever path is not handled above is taken as Attributes. That holds while memberType
        // knows just these four names; a new member needs its own branch before this line.
        CComPtr<IVELPropertyBag> attributes;
        HRESULT hr = take(value, attributes);
        if (FAILED(hr))
            return hr;
        // Passing null on to put_Attributes would return E_POINTER and fail the load, so a null
        // object is passed over and the present bag stays.
        return attributes ? put_Attributes(attributes) : S_OK; // a connection info always has attributes
    }

private:
    CComBSTR m_userName;
    CComBSTR m_password;
    LONG m_kind = 0;
    CComPtr<IVELPropertyBag> m_attributes;
};

class ConnectionInfos : public CComObjectRootEx<CComMultiThreadModel>, public IVELConnectionInfos, public Persistent
{
public:
    BEGIN_COM_MAP(ConnectionInfos)
    COM_INTERFACE_ENTRY(IVELConnectionInfos)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELConnectionInfo** info) override { return m_items.item(index, info); }
    STDMETHOD(Add)(IVELConnectionInfo* info) override { return m_items.add(info); }

protected:
    // Hands the base this class's own COM map, which it cannot reach by itself.
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"ConnectionInfos"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeItems(writer, m_items.items(), context);
    }
    ULONG memberType(std::u16string_view path) const override { return itemsType(path); }
    // The path is ignored because the collection has no members besides its items; itemsType has
    // already judged it.
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override { return takeItem(value, m_items); }
    // Loading adds items one by one, so the list must be emptied for a load to replace the old
    // content instead of extending it.
    void clearMembers() override { m_items.clear(); }

private:
    ItemList<IVELConnectionInfo> m_items;
};
} // namespace

HRESULT makeConnectionInfo(REFIID riid, void** ppv) { return createObject<ConnectionInfo>(riid, ppv); }
HRESULT makeConnectionInfos(REFIID riid, void** ppv) { return createObject<ConnectionInfos>(riid, ppv); }
} // namespace reportengine
