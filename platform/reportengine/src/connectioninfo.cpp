// Connection infos and their collection.
#include "objects.h"

#include "reportengine/connectioninfo.h"

namespace reportengine
{
namespace
{
class ConnectionInfo : public CComObjectRootEx<CComMultiThreadModel>, public IVELConnectionInfo
{
public:
    BEGIN_COM_MAP(ConnectionInfo)
    COM_INTERFACE_ENTRY(IVELConnectionInfo)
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
        if (!attributes)
            return E_POINTER;
        m_attributes = attributes;
        return S_OK;
    }

private:
    CComBSTR m_userName;
    CComBSTR m_password;
    LONG m_kind = 0;
    CComPtr<IVELPropertyBag> m_attributes;
};

class ConnectionInfos : public CComObjectRootEx<CComMultiThreadModel>, public IVELConnectionInfos
{
public:
    BEGIN_COM_MAP(ConnectionInfos)
    COM_INTERFACE_ENTRY(IVELConnectionInfos)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELConnectionInfo** info) override { return m_items.item(index, info); }
    STDMETHOD(Add)(IVELConnectionInfo* info) override { return m_items.add(info); }

private:
    ItemList<IVELConnectionInfo> m_items;
};
} // namespace

HRESULT makeConnectionInfo(REFIID riid, void** ppv) { return createObject<ConnectionInfo>(riid, ppv); }
HRESULT makeConnectionInfos(REFIID riid, void** ppv) { return createObject<ConnectionInfos>(riid, ppv); }
} // namespace reportengine
