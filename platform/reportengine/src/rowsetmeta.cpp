// The rowset metadata: the field collection of a rowset's columns.
#include "persistent.h"

#include "reportengine/rowsetmeta.h"

namespace reportengine
{
namespace
{
// Holds the field collection that describes a rowset's columns and stores it in the engine's XML
// format. An empty collection is made at construction, and put_Fields or a load replaces it as a
// whole. readRows takes its column list from here, and falls back to the group's condition field
// when the collection is empty.
class RowsetMetaData : public CComObjectRootEx<CComMultiThreadModel>, public IVELRowsetMetaData, public Persistent
{
public:
    BEGIN_COM_MAP(RowsetMetaData)
    COM_INTERFACE_ENTRY(IVELRowsetMetaData)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct() { return make(makeFields, &m_fields); }

    STDMETHOD(get_Fields)(IVELFields** fields) override { return getObject(m_fields, fields); }
    STDMETHOD(put_Fields)(IVELFields* fields) override
    {
        // Null is refused so that an existing collection cannot be swapped for nothing.
        if (!fields)
            return E_POINTER;
        m_fields = fields;
        return S_OK;
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"RowsetMetaData"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeObject(writer, u"Fields", m_fields, context);
    }
    // Fields is the only path accepted, which is why loadMember does not look at its path
    // argument.
    ULONG memberType(std::u16string_view path) const override
    {
        return path == u"Fields" ? SAXVT_OBJECT : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override
    {
        CComPtr<IVELFields> fields;
        HRESULT hr = take(value, fields);
        if (FAILED(hr))
            return hr;
        // A null object counts as success and leaves the current collection in place, unlike
        // Rowset, which refuses one.
        return fields ? put_Fields(fields) : S_OK;
    }

private:
    CComPtr<IVELFields> m_fields;
};
} // namespace

HRESULT makeRowsetMetaData(REFIID riid, void** ppv) { return createObject<RowsetMetaData>(riid, ppv); }
} // namespace reportengine
