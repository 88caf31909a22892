// The report document and its controllers. The document itself answers every controller
// interface, so a controller is the document seen through another interface and keeps it alive.
//
// States: new (only the engine location and the locale can be set), then, after NewReport, a report
// whose tables, joins, groups and layout grow through the controllers. Tables are read from SQLite:
// the first table's database is the report's connection, opened read-only, and the database file of
// every further table is attached to it read-only under a schema name of the engine's own (db1, db2).
#include "reportdocumentimpl.h"

namespace reportengine
{
namespace document
{
// Finds the database file a connection names. It either returns a path that is not empty or fails
// with the logon error, so AddTable needs no check for an empty path.
std::u16string ReportDocument::databasePath(IVELConnectionInfo* connection) const
{
    // AddTable goes on to ask the same connection for the user name and password without testing
    // the pointer again, so it relies on this check.
    if (!connection)
        fail(KTENGINE_E_LOGONFAILED, u"The table has no connection info.");
    // The kind decides which attribute holds the path: a connection of kind 5 is read from
    // QE_DatabaseName, one of any other kind from Database Name.
    LONG kind = 0;
    check(connection->get_Kind(&kind), u"Connection info");
    CComPtr<IVELPropertyBag> attributes;
    check(connection->get_Attributes(&attributes), u"Connection info");
    CComBSTR path;
    if (attributes)
        check(attributes->get_StringValue(CComBSTR(kind == kQueryConnectionKind ? kQueryDatabaseKey : kDatabaseKey),
                                          &path),
              u"Connection info");
    // A connection without an attribute bag leaves path null, so it ends in the same failure as
    // one whose attribute is empty.
    if (!path || !path[0])
        fail(KTENGINE_E_LOGONFAILED, u"The connection names no database.");
    return text(path);
}

// Returns the schema name under which the report's connection sees a database file, attaching the
// file on first use. It needs m_connection to be set, which is why AddTable calls it only from the
// second table on.
std::u16string ReportDocument::attach(const std::u16string& path)
{
    // Paths are compared exactly, including case. Two spellings of one file therefore count as two
    // databases, and the second one is attached under a name of its own.
    if (path == m_connection->path())
        return u"main";
    // The schema name is not stored but derived from the position: the path at index 0 is db1, the
    // one at index 1 is db2. Entries of m_attached must therefore not be reordered or removed one
    // by one.
    for (size_t i = 0; i < m_attached.size(); ++i)
        if (m_attached[i] == path)
            return u"db" + win::fromUtf8(std::to_string(i + 1));
    // With two files attached already, the next one becomes db3.
    const std::u16string schema = u"db" + win::fromUtf8(std::to_string(m_attached.size() + 1));
    // The schema name is the engine's own; the path is bound.
    Statement statement(m_connection->handle(), u"ATTACH DATABASE ?1 AS " + quoteName(schema));
    statement.bindText(1, plainPath(path));
    statement.step();
    // Recorded after the statement has run, so that an attach that throws does not use up a
    // number.
    m_attached.push_back(path);
    return schema;
}

// Each table is checked through a connection opened for it alone: path, logon, table name, columns
// and declared parameters. After that the connection either becomes the report's own or is dropped
// and its file attached. The document's lists are changed last, once those checks have passed.
HRESULT ReportDocument::AddTable(IVELTable* table, VARIANT reserved)
{
    return guarded([&] {
        ready();
        if (!table)
            return E_POINTER;
        // Only VT_EMPTY is accepted; a VARIANT holding VT_NULL or a zero is refused.
        if (reserved.vt != VT_EMPTY)
            fail(E_INVALIDARG, u"The second argument of AddTable is reserved.");
        CComBSTR name;
        CComBSTR alias;
        check(table->get_Name(&name), u"Table");
        check(table->get_Alias(&alias), u"Table");
        TableEntry entry;
        entry.table = table;
        // A table without an alias goes by its name, so Orders with no alias is addressed as
        // {Orders.column}.
        entry.alias = text(alias).empty() ? text(name) : text(alias);
        if (entry.alias.empty())
            fail(E_INVALIDARG, u"A table needs a name.");
        // Aliases are unique without regard to ASCII case. The same stored table may be added
        // again under another alias.
        if (tableByAlias(entry.alias))
            fail(E_INVALIDARG, u"The report has a table " + entry.alias + u" already.");

        CComPtr<IVELConnectionInfo> connection;
        check(table->get_ConnectionInfo(&connection), u"Table");
        const std::u16string path = databasePath(connection);
        // Opened even when the report already uses this file, so that the logon is checked for
        // each table. For a table after the first, this connection closes when the lambda ends.
        std::unique_ptr<SqliteDatabase> database;
        try
        {
            database = std::make_unique<SqliteDatabase>(path);
        }
        catch (const EngineError& e)
        {
            // The text of the error is kept but its code is replaced, so a database that cannot be
            // opened reports the same code as a refused logon.
            fail(KTENGINE_E_LOGONFAILED, e.text);
        }
        CComBSTR user;
        CComBSTR password;
        check(connection->get_UserName(&user), u"Connection info");
        check(connection->get_Password(&password), u"Connection info");
        const bool accepted = database->acceptsLogon(text(user), text(password));
        // The BSTR is overwritten before the result is examined, because the failure below leaves
        // the lambda at once. The length is in bytes, not characters, and explicit_bzero is a call
        // the compiler may not drop as a dead store.
        if (password)
            explicit_bzero(password.m_str, SysStringByteLen(password));
        if (!accepted)
            fail(KTENGINE_E_LOGONFAILED, u"The database " + path + u" refused the logon.");
        // Besides testing for the table, this fills storedName, which the reads of columns and
        // parameters below depend on.
        if (!database->findTable(text(name), entry.storedName))
            fail(E_INVALIDARG, u"The database " + path + u" has no table " + text(name));
        // Columns and parameters are read now, while the local connection is still open and before
        // it can be moved into the document.
        entry.columns = database->columns(entry.storedName);
        const std::vector<ParameterDeclaration> declared = database->parameters(entry.storedName);

        // The table's fields, as database fields of its alias.
        CComPtr<IVELFields> fields;
        check(fields.CoCreateInstance(CLSID_VELFields), u"Fields");
        for (const ColumnInfo& c : entry.columns)
        {
            CComPtr<IVELDBField> field;
            check(field.CoCreateInstance(CLSID_VELDBField), u"Field");
            check(field->put_Name(bstr(c.name)), u"Field");
            check(field->put_Type(c.type), u"Field");
            // The field carries the alias, not the stored name, so resolve finds the right entry
            // even when one table was added under two aliases.
            check(field->put_TableName(bstr(entry.alias)), u"Field");
            check(fields->Add(field), u"Fields");
        }

        if (!m_connection)
        {
            // The first table's connection becomes the report's. The move leaves the local pointer
            // empty, so nothing below may use it.
            m_connection = std::move(database);
            entry.schema = u"main";
        }
        else
            entry.schema = attach(path);
        check(table->put_Fields(fields), u"Table");

        // The table is kept twice: in the database object for callers to read, and in m_tables
        // with the schema and columns found above.
        CComPtr<IVELTables> tables;
        check(m_database->get_Tables(&tables), u"Database");
        check(tables->Add(table), u"Database");
        m_tables.push_back(std::move(entry));
        for (const ParameterDeclaration& p : declared)
        {
            // This has to follow the push into m_tables, because column looks the table up by its
            // index there. The match ignores ASCII case, and the spelling kept is the one in the
            // column list.
            const auto ref = column(m_tables.size() - 1, p.column);
            if (!ref)
                fail(E_FAIL, u"The parameter " + p.name + u" names no field of its table.");
            CComPtr<IVELParameterField> field;
            check(field.CoCreateInstance(CLSID_VELParameterField), u"Parameter");
            check(field->put_Name(bstr(p.name)), u"Parameter");
            check(field->put_Type(p.type), u"Parameter");
            check(field->put_Description(bstr(p.promptText)), u"Parameter");
            m_parameters.push_back({field, m_tables.size() - 1, ref->column});
        }
        return S_OK;
    });
}

// Turns the names in a join into table indexes and column spellings from the report's own lists.
// Both tables must have been added before, and the join is stored only after every name has been
// found.
HRESULT ReportDocument::AddTableJoin(IVELTableJoin* join)
{
    return guarded([&] {
        ready();
        if (!join)
            return E_POINTER;
        CComBSTR source;
        CComBSTR target;
        check(join->get_SourceTable(&source), u"Join");
        check(join->get_TargetTable(&target), u"Join");
        const auto s = tableByAlias(text(source));
        const auto t = tableByAlias(text(target));
        if (!s || !t)
            fail(E_INVALIDARG, u"A join names a table the report does not have.");
        JoinEntry entry{*s, *t, {}, {}, kJoinEqual};
        check(join->get_JoinType(&entry.type), u"Join");
        CComPtr<IVELStrings> names[2];
        check(join->get_SourceFields(&names[0]), u"Join");
        check(join->get_TargetFields(&names[1]), u"Join");
        // The two arrays run in parallel, source at 0 and target at 1, so that one loop handles
        // both sides.
        std::vector<std::u16string>* columns[2] = {&entry.sourceColumns, &entry.targetColumns};
        const size_t tables[2] = {*s, *t};
        for (int side = 0; side < 2; ++side)
        {
            // A missing list of fields counts as an empty one.
            LONG count = 0;
            if (names[side])
                check(names[side]->get_Count(&count), u"Join");
            for (LONG i = 0; i < count; ++i)
            {
                CComBSTR name;
                check(names[side]->get_Item(i, &name), u"Join");
                const auto ref = column(tables[side], text(name));
                if (!ref)
                    fail(E_INVALIDARG, u"A join names a field its table does not have: " + text(name));
                columns[side]->push_back(ref->column);
            }
        }
        // Two source fields against one target field end here, before the join is stored.
        if (entry.sourceColumns.size() != entry.targetColumns.size())
            fail(E_INVALIDARG, u"A join compares as many source fields as target fields.");
        m_joins.push_back(std::move(entry));
        return S_OK;
    });
}

// Fills a new collection with the report's parameter fields. The collection is built in a local
// pointer, so a failure midway leaves the caller's pointer null.
HRESULT ReportDocument::GetParameterFields(IVELPropertyBag* options, IVELFields** fields)
{
    return guarded([&] {
        ready();
        if (!fields)
            return E_POINTER;
        *fields = nullptr;
        // Stays in force when the caller passes no options, so null options return all the
        // parameters.
        LONG which = kParameterOptionsAll;
        if (options)
            check(options->get_LongValue(CComBSTR(kOptionsKey), &which), u"Options");
        CComPtr<IVELFields> result;
        check(result.CoCreateInstance(CLSID_VELFields), u"Fields");
        for (const ParameterEntry& p : m_parameters)
        {
            // In this mode a parameter is left out once it holds at least one current value; a
            // null collection counts as zero values. With two parameters, one of them filled, the
            // result has one field.
            if (which == kParameterOptionsNeedingValues)
            {
                CComPtr<IVELValues> values;
                check(p.field->get_CurrentValues(&values), u"Parameter");
                LONG count = 0;
                if (values)
                    check(values->get_Count(&count), u"Parameter");
                if (count > 0)
                    continue;
            }
            check(result->Add(p.field), u"Fields");
        }
        *fields = result.Detach();
        return S_OK;
    });
}

HRESULT ReportDocument::SetCurrentValues(BSTR reportName, BSTR parameterName, IVELValues* values)
{
    return guarded([&] {
        ready();
        // Only the main report exists here, and it is addressed by a null or empty name.
        if (!text(reportName).empty())
            fail(E_INVALIDARG, u"The report has no subreport " + text(reportName));
        for (const ParameterEntry& p : m_parameters)
        {
            CComBSTR name;
            check(p.field->get_Name(&name), u"Parameter");
            // Parameter names must match exactly, including case, unlike table and column names.
            // The result of put_CurrentValues goes back to the caller as it is.
            if (text(name) == text(parameterName))
                return p.field->put_CurrentValues(values);
        }
        fail(E_INVALIDARG, u"The report has no parameter " + text(parameterName));
    });
}

// Inserts a group at a position and returns the index it got. The condition field must belong to a
// table already in the report, so tables come before groups.
HRESULT ReportDocument::Add(LONG position, IVELGroup* group, LONG* index)
{
    return guarded([&] {
        ready();
        if (!group || !index)
            return E_POINTER;
        CComPtr<IVELField> field;
        check(group->get_ConditionField(&field), u"Group");
        if (!field)
            fail(E_INVALIDARG, u"A group needs its condition field.");
        // Called for its checks alone; the column it returns is dropped. A group on an unknown
        // field fails here and is not stored.
        resolve(field);
        const LONG count = static_cast<LONG>(m_groups.size());
        // With two groups present, -1 becomes 2 and appends, 0 puts the new group first, and 3 is
        // refused.
        if (position == -1)
            position = count;
        if (position < 0 || position > count)
            fail(E_INVALIDARG, u"No group position there.");
        GroupEntry entry;
        entry.group = group;
        // The header area is made before the insertion, so if that fails the list of groups is
        // unchanged.
        check(make(makeArea, &entry.header), u"Group");
        // Groups from this position on move up by one index and take their sort direction and
        // header area with them. An index a caller noted earlier may now mean another group.
        m_groups.insert(m_groups.begin() + position, std::move(entry));
        *index = position;
        return S_OK;
    });
}
} // namespace document

HRESULT makeReportDocument(REFIID riid, void** ppv) { return createObject<document::ReportDocument>(riid, ppv); }
} // namespace reportengine
