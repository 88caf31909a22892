// The query definition, its joins and their links. All of them persist in the engine's XML format.
#include "engineobjects.h"
#include "persistent.h"

#include "reportengine/querydefinition.h"

#include "atl/dispatch.h"

namespace reportengine
{
namespace
{
// A ULONG member loaded from the number the writer wrote.
HRESULT takeNumber(const VARIANT& value, ULONG& member)
{
    // The conversion goes through a local, so a value that is no unsigned 32-bit number, such as
    // text without digits or a negative one, fails and leaves the member as it was.
    CComVariant number;
    HRESULT hr = number.ChangeType(VT_UI4, &value);
    if (SUCCEEDED(hr))
        member = number.ulVal;
    return hr;
}

// One field pair of a join with the operator that compares them. A new link has no fields and the
// operator kQueryLinkEqual. The names written by saveMembers, typed by memberType and read by
// loadMember must stay the same in all three.
class QueryJoinLink : public CComObjectRootEx<CComMultiThreadModel>, public IVELQueryJoinLink, public Persistent
{
public:
    BEGIN_COM_MAP(QueryJoinLink)
    COM_INTERFACE_ENTRY(IVELQueryJoinLink)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_SourceField)(IVELField** field) override { return getObject(m_source, field); }
    // The field is referenced, not copied, so the link shares it with whoever passed it in.
    STDMETHOD(put_SourceField)(IVELField* field) override { m_source = field; return S_OK; }
    STDMETHOD(get_TargetField)(IVELField** field) override { return getObject(m_target, field); }
    STDMETHOD(put_TargetField)(IVELField* field) override { m_target = field; return S_OK; }
    STDMETHOD(get_LinkOperator)(ULONG* op) override { return getPlain(m_operator, op); }
    STDMETHOD(put_LinkOperator)(ULONG op) override { m_operator = op; return S_OK; }

protected:
    // _GetEntries comes from the COM map of this class; passing it on gives the Persistent base
    // access to the interfaces of the full object.
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"QueryJoinLink"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        // The fields are written as nested objects and the operator as a number, each only if the
        // one before succeeded.
        HRESULT hr = writeObject(writer, u"SourceField", m_source, context);
        if (SUCCEEDED(hr))
            hr = writeObject(writer, u"TargetField", m_target, context);
        return SUCCEEDED(hr) ? writer->WriteULong(u"LinkOperator", m_operator, context, nullptr) : hr;
    }
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"SourceField" || path == u"TargetField")
            return SAXVT_OBJECT;
        return path == u"LinkOperator" ? SAXVT_ULONG : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"SourceField")
            return take(value, m_source);
        if (path == u"TargetField")
            return take(value, m_target);
        // Reached for LinkOperator, the only remaining path that memberType accepts.
        return takeNumber(value, m_operator);
    }

private:
    CComPtr<IVELField> m_source;
    CComPtr<IVELField> m_target;
    ULONG m_operator = kQueryLinkEqual;
};

// The ordered links of one join. Saving and loading go through the shared item helpers, so this
// class has no element names of its own apart from its persist name.
class QueryJoinLinks : public CComObjectRootEx<CComMultiThreadModel>, public IVELQueryJoinLinks, public Persistent
{
public:
    BEGIN_COM_MAP(QueryJoinLinks)
    COM_INTERFACE_ENTRY(IVELQueryJoinLinks)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELQueryJoinLink** link) override { return m_items.item(index, link); }
    STDMETHOD(Add)(IVELQueryJoinLink* link) override { return m_items.add(link); }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"QueryJoinLinks"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeItems(writer, m_items.items(), context);
    }
    ULONG memberType(std::u16string_view path) const override { return itemsType(path); }
    // The path is not looked at, because every member of this class is an item; each one is
    // appended in the order it is read.
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override { return takeItem(value, m_items); }
    // Empties the list, so that items read afterwards do not follow old ones.
    void clearMembers() override { m_items.clear(); }

private:
    ItemList<IVELQueryJoinLink> m_items;
};

// A join between two tables, which it names by alias text and not by pointer. That is why a deep
// copy of a query can clone tables and joins separately without having to reconnect them.
class QueryJoin : public CComObjectRootEx<CComMultiThreadModel>, public IVELQueryJoin, public Persistent
{
public:
    BEGIN_COM_MAP(QueryJoin)
    COM_INTERFACE_ENTRY(IVELQueryJoin)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct() { return createObject<QueryJoinLinks>(&m_links); }

    STDMETHOD(get_SourceTable)(BSTR* alias) override { return getText(m_source, alias); }
    STDMETHOD(put_SourceTable)(BSTR alias) override { return putText(m_source, alias); }
    STDMETHOD(get_TargetTable)(BSTR* alias) override { return getText(m_target, alias); }
    STDMETHOD(put_TargetTable)(BSTR alias) override { return putText(m_target, alias); }
    STDMETHOD(get_Links)(IVELQueryJoinLinks** links) override { return getObject(m_links, links); }
    STDMETHOD(get_JoinKind)(ULONG* kind) override { return getPlain(m_kind, kind); }
    STDMETHOD(put_JoinKind)(ULONG kind) override { m_kind = kind; return S_OK; }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"QueryJoin"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr;
        // The assignments sit inside the condition, so the first failed write ends the chain and
        // its code is returned.
        if (FAILED(hr = writer->WriteString(u"SourceTable", m_source, context, nullptr)) ||
            FAILED(hr = writer->WriteString(u"TargetTable", m_target, context, nullptr)) ||
            FAILED(hr = writeObject(writer, u"Links", m_links, context)))
            return hr;
        return writer->WriteULong(u"JoinKind", m_kind, context, nullptr);
    }
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"SourceTable" || path == u"TargetTable")
            return SAXVT_STRING;
        if (path == u"Links")
            return SAXVT_OBJECT;
        return path == u"JoinKind" ? SAXVT_ULONG : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"SourceTable")
            return take(value, m_source);
        if (path == u"TargetTable")
            return take(value, m_target);
        if (path == u"Links")
        {
            // Loaded into a local first: a missing object is refused and the present collection
            // stays in place, which keeps m_links from becoming null. cloneJoin calls the
            // collection without a test and depends on that.
            CComPtr<IVELQueryJoinLinks> links;
            HRESULT hr = take(value, links);
            if (SUCCEEDED(hr) && !links)
                hr = E_INVALIDARG;
            if (SUCCEEDED(hr))
                m_links = links;
            return hr;
        }
        return takeNumber(value, m_kind);
    }

private:
    CComBSTR m_source;
    CComBSTR m_target;
    CComPtr<IVELQueryJoinLinks> m_links;
    ULONG m_kind = kQueryJoinInner;
};

// The ordered joins of a query, stored and persisted in the same way as the links of a join.
class QueryJoins : public CComObjectRootEx<CComMultiThreadModel>, public IVELQueryJoins, public Persistent
{
public:
    BEGIN_COM_MAP(QueryJoins)
    COM_INTERFACE_ENTRY(IVELQueryJoins)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELQueryJoin** join) override { return m_items.item(index, join); }
    STDMETHOD(Add)(IVELQueryJoin* join) override { return m_items.add(join); }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"QueryJoins"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeItems(writer, m_items.items(), context);
    }
    ULONG memberType(std::u16string_view path) const override { return itemsType(path); }
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override { return takeItem(value, m_items); }
    void clearMembers() override { m_items.clear(); }

private:
    ItemList<IVELQueryJoin> m_items;
};

// Copies every entry by index, in order. The target is not emptied first, so entries it has under
// other names remain.
HRESULT copyBag(IVELPropertyBag* from, IVELPropertyBag* to)
{
    LONG count = 0;
    HRESULT hr = from->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        // Name and value are new on each pass, because get_Name and get_Item write to them as out
        // parameters without freeing what was there.
        CComBSTR name;
        CComVariant value;
        hr = from->get_Name(i, &name);
        if (SUCCEEDED(hr))
            hr = from->get_Item(name, &value);
        if (SUCCEEDED(hr))
            hr = to->put_Item(name, value);
    }
    return hr;
}

// Makes an independent connection with the same user name, password, kind and attributes. The out
// pointer is written only on success, so callers pass one that is already null.
HRESULT cloneConnection(IVELConnectionInfo* from, IVELConnectionInfo** to)
{
    CComPtr<IVELConnectionInfo> copy;
    // The connection class is created by its CLSID and not by a local class, so COM must be
    // initialised on this thread and the class must be available.
    HRESULT hr = copy.CoCreateInstance(CLSID_VELConnectionInfo);
    CComBSTR text;
    if (SUCCEEDED(hr))
        hr = from->get_UserName(&text);
    if (SUCCEEDED(hr))
        hr = copy->put_UserName(text);
    // The string is reused as an out parameter; without this the user name would leak when the
    // password is written over it.
    text.Empty();
    if (SUCCEEDED(hr))
        hr = from->get_Password(&text);
    if (SUCCEEDED(hr))
        hr = copy->put_Password(text);
    LONG kind = 0;
    if (SUCCEEDED(hr))
        hr = from->get_Kind(&kind);
    if (SUCCEEDED(hr))
        hr = copy->put_Kind(kind);
    CComPtr<IVELPropertyBag> fromBag;
    CComPtr<IVELPropertyBag> toBag;
    if (SUCCEEDED(hr))
        hr = from->get_Attributes(&fromBag);
    // The new connection is asked for the bag it already has and the entries are added to that
    // one, since attributes are not set as a whole here.
    if (SUCCEEDED(hr))
        hr = copy->get_Attributes(&toBag);
    // If either side has no bag the attributes are skipped and the clone still succeeds.
    if (SUCCEEDED(hr) && fromBag && toBag)
        hr = copyBag(fromBag, toBag);
    if (SUCCEEDED(hr))
        *to = copy.Detach();
    return hr;
}

// Copies a table's name and alias, clones its connection and shares its fields. The alias must
// come over unchanged, because joins refer to tables by it.
HRESULT cloneTable(IVELTable* from, IVELTable** to)
{
    CComPtr<IVELTable> copy;
    HRESULT hr = copy.CoCreateInstance(CLSID_VELTable);
    CComBSTR text;
    if (SUCCEEDED(hr))
        hr = from->get_Name(&text);
    if (SUCCEEDED(hr))
        hr = copy->put_Name(text);
    text.Empty();
    if (SUCCEEDED(hr))
        hr = from->get_Alias(&text);
    if (SUCCEEDED(hr))
        hr = copy->put_Alias(text);
    CComPtr<IVELConnectionInfo> connection;
    if (SUCCEEDED(hr))
        hr = from->get_ConnectionInfo(&connection);
    // A table without a connection is valid; the copy then keeps what a new table starts with.
    if (SUCCEEDED(hr) && connection)
    {
        // The connection gets a copy of its own so that changing the login of the cloned table
        // does not affect the original.
        CComPtr<IVELConnectionInfo> connectionCopy;
        hr = cloneConnection(connection, &connectionCopy);
        if (SUCCEEDED(hr))
            hr = copy->put_ConnectionInfo(connectionCopy);
    }
    // The engine's fields are shared: a report reads them, it never changes them.
    CComPtr<IVELFields> fields;
    if (SUCCEEDED(hr))
        hr = from->get_Fields(&fields);
    if (SUCCEEDED(hr) && fields)
        hr = copy->put_Fields(fields);
    if (SUCCEEDED(hr))
        *to = copy.Detach();
    return hr;
}

// Copies the aliases and the join kind and makes a new link for each link. The links are new
// objects, but the fields they point to are the same ones as in the source.
HRESULT cloneJoin(IVELQueryJoin* from, IVELQueryJoin** to)
{
    CComPtr<IVELQueryJoin> copy;
    HRESULT hr = createObject<QueryJoin>(&copy);
    CComBSTR text;
    if (SUCCEEDED(hr))
        hr = from->get_SourceTable(&text);
    if (SUCCEEDED(hr))
        hr = copy->put_SourceTable(text);
    text.Empty();
    if (SUCCEEDED(hr))
        hr = from->get_TargetTable(&text);
    if (SUCCEEDED(hr))
        hr = copy->put_TargetTable(text);
    ULONG kind = 0;
    if (SUCCEEDED(hr))
        hr = from->get_JoinKind(&kind);
    if (SUCCEEDED(hr))
        hr = copy->put_JoinKind(kind);
    CComPtr<IVELQueryJoinLinks> fromLinks;
    CComPtr<IVELQueryJoinLinks> toLinks;
    if (SUCCEEDED(hr))
        hr = from->get_Links(&fromLinks);
    // FinalConstruct has already given the new join an empty collection, and the links are added
    // to it below; a join has no setter for a collection built elsewhere.
    if (SUCCEEDED(hr))
        hr = copy->get_Links(&toLinks);
    LONG count = 0;
    if (SUCCEEDED(hr))
        hr = fromLinks->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        // Declared per pass so that every out pointer starts out null.
        CComPtr<IVELQueryJoinLink> link;
        CComPtr<IVELQueryJoinLink> linkCopy;
        CComPtr<IVELField> field;
        ULONG op = 0;
        hr = fromLinks->get_Item(i, &link);
        if (SUCCEEDED(hr))
            hr = createObject<QueryJoinLink>(&linkCopy);
        if (SUCCEEDED(hr))
            hr = link->get_SourceField(&field);
        if (SUCCEEDED(hr))
            hr = linkCopy->put_SourceField(field);
        // The pointer still holds the source field and must be emptied before it receives the
        // target field. The new link has its own reference by now.
        field.Release();
        if (SUCCEEDED(hr))
            hr = link->get_TargetField(&field);
        if (SUCCEEDED(hr))
            hr = linkCopy->put_TargetField(field);
        if (SUCCEEDED(hr))
            hr = link->get_LinkOperator(&op);
        if (SUCCEEDED(hr))
            hr = linkCopy->put_LinkOperator(op);
        // Added only when complete, and in index order, so the copy lists its links in the same
        // sequence.
        if (SUCCEEDED(hr))
            hr = toLinks->Add(linkCopy);
    }
    if (SUCCEEDED(hr))
        *to = copy.Detach();
    return hr;
}

// The root of the query: a table collection and a join collection. Both exist from creation on and
// neither can become null, as there are no setters and the loader refuses a missing object. Clone
// and copyAll call them without a test on that ground.
class QueryDefinition : public CComObjectRootEx<CComMultiThreadModel>,
                        public IDispatchImpl<IVELQueryDefinition>,
                        public Persistent
{
public:
    BEGIN_COM_MAP(QueryDefinition)
    COM_INTERFACE_ENTRY(IVELQueryDefinition)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // The table collection comes from its CLSID, the join collection from the class above. If
        // either cannot be made, no query definition is created.
        HRESULT hr = m_tables.CoCreateInstance(CLSID_VELTables);
        if (SUCCEEDED(hr))
            hr = createObject<QueryJoins>(&m_joins);
        return hr;
    }

    STDMETHOD(get_Tables)(IVELTables** tables) override { return getObject(m_tables, tables); }
    STDMETHOD(get_TableJoins)(IVELQueryJoins** joins) override { return getObject(m_joins, joins); }
    // A shallow clone shares both collections with this object, so a table added to one query
    // appears in the other. A deep clone has its own collections, tables, joins and links, and
    // shares just the fields.
    STDMETHOD(Clone)(VARIANT_BOOL deep, IVELQueryDefinition** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        CComObject<QueryDefinition>* object = nullptr;
        HRESULT hr = CComObject<QueryDefinition>::CreateInstance(&object);
        if (FAILED(hr))
            return hr;
        // CreateInstance leaves the reference count at zero. The holder takes the first reference,
        // so the early return after a failed copyAll also destroys the unfinished clone.
        CComPtr<IVELQueryDefinition> holder(object);
        // Compared with VARIANT_FALSE, so any other number counts as deep, 1 as well as
        // VARIANT_TRUE (-1).
        if (deep == VARIANT_FALSE)
        {
            // These assignments release the two empty collections that FinalConstruct made for the
            // clone.
            object->m_tables = m_tables;
            object->m_joins = m_joins;
        }
        else
        {
            hr = copyAll(object);
            if (FAILED(hr))
                return hr;
        }
        *clone = holder.Detach();
        return S_OK;
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"QueryDefinition"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        // Tables are written before the joins that name them.
        HRESULT hr = writeObject(writer, u"Tables", m_tables, context);
        return SUCCEEDED(hr) ? writeObject(writer, u"TableJoins", m_joins, context) : hr;
    }
    ULONG memberType(std::u16string_view path) const override
    {
        return path == u"Tables" || path == u"TableJoins" ? SAXVT_OBJECT : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"Tables")
        {
            // The new collection replaces the old one only after it was read and found to be
            // present, so a failed load keeps m_tables usable.
            CComPtr<IVELTables> tables;
            HRESULT hr = take(value, tables);
            if (SUCCEEDED(hr) && !tables)
                hr = E_INVALIDARG;
            if (SUCCEEDED(hr))
                m_tables = tables;
            return hr;
        }
        // Reached for TableJoins, the only other path memberType accepts, and handled by the same
        // rule as the tables.
        CComPtr<IVELQueryJoins> joins;
        HRESULT hr = take(value, joins);
        if (SUCCEEDED(hr) && !joins)
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr))
            m_joins = joins;
        return hr;
    }

private:
    // Fills the collections of a newly created definition. The target must still be empty, as the
    // copies are appended to whatever it holds.
    HRESULT copyAll(QueryDefinition* to)
    {
        LONG count = 0;
        HRESULT hr = m_tables->get_Count(&count);
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
        {
            CComPtr<IVELTable> table;
            CComPtr<IVELTable> copy;
            hr = m_tables->get_Item(i, &table);
            if (SUCCEEDED(hr))
                hr = cloneTable(table, &copy);
            if (SUCCEEDED(hr))
                hr = to->m_tables->Add(copy);
        }
        // The count is reused for the joins; after a failure among the tables it is not read
        // again, and the second loop does not start.
        if (SUCCEEDED(hr))
            hr = m_joins->get_Count(&count);
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
        {
            CComPtr<IVELQueryJoin> join;
            CComPtr<IVELQueryJoin> copy;
            hr = m_joins->get_Item(i, &join);
            if (SUCCEEDED(hr))
                hr = cloneJoin(join, &copy);
            // The cloned join finds its tables by the same aliases, which cloneTable kept, so
            // nothing has to be translated between the two loops.
            if (SUCCEEDED(hr))
                hr = to->m_joins->Add(copy);
        }
        return hr;
    }

    CComPtr<IVELTables> m_tables;
    CComPtr<IVELQueryJoins> m_joins;
};
} // namespace

// Each class can be created on its own as well as the whole definition, so callers can build joins
// and links and add them to the collections.
HRESULT makeQueryDefinition(REFIID riid, void** ppv) { return createObject<QueryDefinition>(riid, ppv); }
HRESULT makeQueryJoins(REFIID riid, void** ppv) { return createObject<QueryJoins>(riid, ppv); }
HRESULT makeQueryJoin(REFIID riid, void** ppv) { return createObject<QueryJoin>(riid, ppv); }
HRESULT makeQueryJoinLinks(REFIID riid, void** ppv) { return createObject<QueryJoinLinks>(riid, ppv); }
HRESULT makeQueryJoinLink(REFIID riid, void** ppv) { return createObject<QueryJoinLink>(riid, ppv); }
} // namespace reportengine
