// Tables, the table collection and the database.
#include "persistent.h"

#include "reportengine/database.h"

#include "win/wide.h"

namespace reportengine
{
namespace
{
// Three persistent COM objects that nest: a database holds a table collection, the collection
// holds tables, and a table holds its texts, its fields and its connection. The accessors work
// directly on the members, while persistence runs through overridden hooks: saveMembers writes
// each member under an element name, memberType maps that name to a type, and loadMember stores
// the value that was read. A member's name therefore has to be spelled alike in all three hooks.
// Table and Database create their child objects on construction, and their setters and load code
// keep a null from replacing them.
class Table : public CComObjectRootEx<CComMultiThreadModel>, public IVELTable, public Persistent
{
public:
    BEGIN_COM_MAP(Table)
    COM_INTERFACE_ENTRY(IVELTable)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // The children are made here so that a new table can hand out and save both at once. The
        // connection is attempted only after the fields succeed, and a failure of either is the
        // result of construction.
        HRESULT hr = make(makeFields, &m_fields);
        return SUCCEEDED(hr) ? make(makeConnectionInfo, &m_connection) : hr;
    }

    STDMETHOD(get_Name)(BSTR* name) override { return getText(m_name, name); }
    STDMETHOD(put_Name)(BSTR name) override { return putText(m_name, name); }
    STDMETHOD(get_Alias)(BSTR* alias) override { return getText(m_alias, alias); }
    STDMETHOD(put_Alias)(BSTR alias) override { return putText(m_alias, alias); }
    STDMETHOD(get_Fields)(IVELFields** fields) override { return getObject(m_fields, fields); }
    STDMETHOD(put_Fields)(IVELFields* fields) override
    {
        // Refusing null means that the object made in FinalConstruct can be exchanged but not
        // removed; put_ConnectionInfo keeps the same rule.
        if (!fields)
            return E_POINTER;
        m_fields = fields;
        return S_OK;
    }
    STDMETHOD(get_ConnectionInfo)(IVELConnectionInfo** info) override { return getObject(m_connection, info); }
    STDMETHOD(put_ConnectionInfo)(IVELConnectionInfo* info) override
    {
        if (!info)
            return E_POINTER;
        m_connection = info;
        return S_OK;
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"Table"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr;
        // The || chain stops at the first failure, with hr holding that call's result, so nothing
        // more is written after it.
        if (FAILED(hr = writer->WriteString(u"Name", m_name, context, nullptr)) ||
            FAILED(hr = writer->WriteString(u"Alias", m_alias, context, nullptr)) ||
            FAILED(hr = writeObject(writer, u"ConnectionInfo", m_connection, context)))
            return hr;
        return writeObject(writer, u"Fields", m_fields, context);
    }
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"Name" || path == u"Alias")
            return SAXVT_STRING;
        return path == u"ConnectionInfo" || path == u"Fields" ? SAXVT_OBJECT : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"Name")
            return take(value, m_name);
        if (path == u"Alias")
            return take(value, m_alias);
        HRESULT hr;
        if (path == u"Fields")
        {
            CComPtr<IVELFields> fields;
            if (FAILED(hr = take(value, fields)))
                return hr;
            // A null object leaves the collection from FinalConstruct in place; passing it on to
            // put_Fields would fail the load with E_POINTER.
            return fields ? put_Fields(fields) : S_OK;
        }
        // Whatever is not Name, Alias or Fields is taken as the connection, so a new member needs
        // its own branch above this point.
        CComPtr<IVELConnectionInfo> info;
        if (FAILED(hr = take(value, info)))
            return hr;
        return info ? put_ConnectionInfo(info) : S_OK;
    }

private:
    CComBSTR m_name;
    CComBSTR m_alias;
    CComPtr<IVELFields> m_fields;
    CComPtr<IVELConnectionInfo> m_connection;
};

class Tables : public CComObjectRootEx<CComMultiThreadModel>, public IVELTables, public Persistent
{
public:
    BEGIN_COM_MAP(Tables)
    COM_INTERFACE_ENTRY(IVELTables)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELTable** table) override { return m_items.item(index, table); }
    STDMETHOD(Add)(IVELTable* table) override { return m_items.add(table); }

    // Returns the index of the first table whose alias matches without regard to case. With
    // aliases "Orders" and "Items", "ITEMS" gives index 1. No match leaves -1 and returns S_FALSE,
    // which SUCCEEDED accepts, so a caller has to test for S_OK or look at the index.
    STDMETHOD(FindByAlias)(BSTR alias, LONG* index) override
    {
        if (!index)
            return E_POINTER;
        *index = -1;
        const UINT length = SysStringLen(alias);
        const auto& items = m_items.items();
        for (size_t i = 0; i < items.size(); ++i)
        {
            // Declared inside the loop because get_Alias writes a new string through the pointer
            // and the previous one has to be freed first.
            CComBSTR candidate;
            HRESULT hr = items[i]->get_Alias(&candidate);
            if (FAILED(hr))
                return hr;
            // The lengths must agree first, since the comparison covers only length characters and
            // "Order" would otherwise match "Orders". An empty alias can be a null BSTR, so length
            // 0 matches without reading either string.
            if (candidate.Length() == length && (length == 0 || _wcsnicmp(candidate, alias, length) == 0))
            {
                *index = static_cast<LONG>(i);
                return S_OK;
            }
        }
        return S_FALSE;
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"Tables"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeItems(writer, m_items.items(), context);
    }
    ULONG memberType(std::u16string_view path) const override { return itemsType(path); }
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override { return takeItem(value, m_items); }
    void clearMembers() override { m_items.clear(); }

private:
    ItemList<IVELTable> m_items;
};

class Database : public CComObjectRootEx<CComMultiThreadModel>, public IVELDatabase, public Persistent
{
public:
    BEGIN_COM_MAP(Database)
    COM_INTERFACE_ENTRY(IVELDatabase)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct() { return make(makeTables, &m_tables); }

    STDMETHOD(get_Tables)(IVELTables** tables) override { return getObject(m_tables, tables); }
    STDMETHOD(put_Tables)(IVELTables* tables) override
    {
        if (!tables)
            return E_POINTER;
        m_tables = tables;
        return S_OK;
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"Database"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeObject(writer, u"Tables", m_tables, context);
    }
    ULONG memberType(std::u16string_view path) const override
    {
        return path == u"Tables" ? SAXVT_OBJECT : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override
    {
        // The path is not looked at because memberType knows a single member, Tables.
        CComPtr<IVELTables> tables;
        HRESULT hr = take(value, tables);
        if (FAILED(hr))
            return hr;
        return tables ? put_Tables(tables) : S_OK;
    }

private:
    CComPtr<IVELTables> m_tables;
};
} // namespace

// The classes sit in an unnamed namespace, so other source files create them through these
// functions; Database::FinalConstruct uses makeTables in the same way.
HRESULT makeTable(REFIID riid, void** ppv) { return createObject<Table>(riid, ppv); }
HRESULT makeTables(REFIID riid, void** ppv) { return createObject<Tables>(riid, ppv); }
HRESULT makeDatabase(REFIID riid, void** ppv) { return createObject<Database>(riid, ppv); }
} // namespace reportengine
