// The report document and its controllers. The document itself answers every controller
// interface, so a controller is the document seen through another interface and keeps it alive.
//
// States: new (only the engine location and the locale can be set), then, after NewReport, a report
// whose tables, joins, groups and layout grow through the controllers. Tables are read from SQLite:
// the first table's database is the report's connection, opened read-only, and the database file of
// every further table is attached to it read-only under a schema name of the engine's own (db1, db2).
#include "engineobjects.h"
#include "engineerror.h"
#include "sqlitedatabase.h"

#include "reportengine/reportdocument.h"
#include "reportengine/rowset.h"
#include "reportengine/grouppath.h"
#include "reportengine/rowsetmeta.h"
#include "reportengine/values.h"

#include "atl/errorinfo.h"
#include "win/codepage.h"

#include <cstring>
#include <memory>
#include <optional>

namespace reportengine
{
HRESULT addToSection(IVELSection* section, LONG position, IUnknown* object);
HRESULT makeFilledRecordBatch(IVELFields* fields, std::vector<CComVariant>&& values, IVELRecordBatch** batch);

namespace
{
// Connection attributes that name the database file: the query kind's key first.
constexpr OLECHAR kQueryDatabaseKey[] = u"QE_DatabaseName";
constexpr OLECHAR kDatabaseKey[] = u"Database Name";
constexpr LONG kQueryConnectionKind = 5;
constexpr OLECHAR kOptionsKey[] = u"Options";

std::u16string text(BSTR value) { return value ? std::u16string(value, SysStringLen(value)) : std::u16string(); }

bool sameText(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

CComBSTR bstr(const std::u16string& s)
{
    CComBSTR b(static_cast<int>(s.size()), s.data());
    if (!b && !s.empty())
        throw std::bad_alloc();
    return b;
}

struct TableEntry
{
    CComPtr<IVELTable> table;
    std::u16string alias;
    std::u16string storedName; // the database's own spelling
    std::u16string schema;     // "main" or the attached name
    std::vector<ColumnInfo> columns;
};

struct JoinEntry
{
    size_t source;
    size_t target;
    std::vector<std::u16string> sourceColumns;
    std::vector<std::u16string> targetColumns;
    LONG type;
};

struct ParameterEntry
{
    CComPtr<IVELParameterField> field;
    size_t table;
    std::u16string column;
};

struct GroupEntry
{
    CComPtr<IVELGroup> group;
    LONG direction = kSortAscending;
    CComPtr<IVELArea> header;
};

// A column of a table of the report, as SQL names it.
struct ColumnRef
{
    size_t table;
    std::u16string column;
    KtFieldValueTypeEnum type;
};

const char16_t* comparison(LONG joinType)
{
    switch (joinType)
    {
    case kJoinGreater: return u" > ";
    case kJoinLess: return u" < ";
    case kJoinGreaterOrEqual: return u" >= ";
    case kJoinLessOrEqual: return u" <= ";
    case kJoinNotEqual: return u" <> ";
    default: return u" = ";
    }
}

const char16_t* joinWord(LONG joinType)
{
    switch (joinType)
    {
    case kJoinLeftOuter: return u" LEFT JOIN ";
    case kJoinRightOuter: return u" RIGHT JOIN ";
    case kJoinFullOuter: return u" FULL JOIN ";
    default: return u" JOIN ";
    }
}

class ReportDocument : public CComObjectRootEx<CComMultiThreadModel>,
                       public IVELReportDocument,
                       public IVELDatabaseController,
                       public IVELDataDefinitionController,
                       public IVELParameterController,
                       public IVELDataDefinition,
                       public IVELGroupController,
                       public IVELSortController,
                       public IVELReportDefinitionController,
                       public IVELReportDefinition,
                       public IVELReportObjectController,
                       public IVELRowsetController
{
public:
    BEGIN_COM_MAP(ReportDocument)
    COM_INTERFACE_ENTRY(IVELReportDocument)
    COM_INTERFACE_ENTRY(IVELDatabaseController)
    COM_INTERFACE_ENTRY(IVELDataDefinitionController)
    COM_INTERFACE_ENTRY(IVELParameterController)
    COM_INTERFACE_ENTRY(IVELParameterFieldController)
    COM_INTERFACE_ENTRY(IVELDataDefinition)
    COM_INTERFACE_ENTRY(IVELGroupController)
    COM_INTERFACE_ENTRY(IVELSortController)
    COM_INTERFACE_ENTRY(IVELReportDefinitionController)
    COM_INTERFACE_ENTRY(IVELReportDefinition)
    COM_INTERFACE_ENTRY(IVELReportObjectController)
    COM_INTERFACE_ENTRY(IVELRowsetController)
    END_COM_MAP()

    // The document.
    STDMETHOD(put_EngineLocation)(BSTR location) override
    {
        return guarded([&] {
            if (text(location) != kEngineLocationInProcess)
                fail(E_INVALIDARG, u"This engine runs only in process: " + text(location));
            return S_OK;
        });
    }
    STDMETHOD(put_Locale)(ULONG locale) override { m_locale = locale; return S_OK; }
    STDMETHOD(get_Locale)(ULONG* locale) override { return getPlain(m_locale, locale); }
    STDMETHOD(NewReport)() override
    {
        return guarded([&] {
            CComPtr<IVELReportOptions> options;
            check(make(makeReportOptions, &options), u"Report options");
            CComPtr<IVELDatabase> database;
            check(database.CoCreateInstance(CLSID_VELDatabase), u"Database");
            m_tables.clear();
            m_joins.clear();
            m_parameters.clear();
            m_groups.clear();
            m_attached.clear();
            m_connection.reset();
            m_options = options;
            m_database = database;
            m_ready = true;
            return S_OK;
        });
    }
    STDMETHOD(get_ReportOptions)(IVELReportOptions** options) override
    {
        return guarded([&] {
            ready();
            return m_options->Clone(VARIANT_TRUE, options);
        });
    }
    STDMETHOD(ModifyReportOptions)(IVELReportOptions* options) override
    {
        return guarded([&] {
            ready();
            if (!options)
                return E_POINTER;
            CComPtr<IVELReportOptions> copy;
            check(options->Clone(VARIANT_TRUE, &copy), u"Report options");
            m_options = copy;
            return S_OK;
        });
    }
    STDMETHOD(get_DatabaseController)(IVELDatabaseController** controller) override { return self(controller); }
    STDMETHOD(get_DataDefinitionController)(IVELDataDefinitionController** controller) override { return self(controller); }
    STDMETHOD(get_ReportDefinitionController)(IVELReportDefinitionController** controller) override
    {
        return self(controller);
    }
    STDMETHOD(get_RowsetController)(IVELRowsetController** controller) override { return self(controller); }
    STDMETHOD(get_Database)(IVELDatabase** database) override
    {
        return guarded([&] {
            ready();
            return getObject(m_database, database);
        });
    }

    // The database controller.
    STDMETHOD(AddTable)(IVELTable* table, VARIANT reserved) override;
    STDMETHOD(AddTableJoin)(IVELTableJoin* join) override;

    // The data-definition controller.
    STDMETHOD(get_ParameterController)(IVELParameterController** controller) override { return self(controller); }
    STDMETHOD(get_GroupController)(IVELGroupController** controller) override { return self(controller); }
    STDMETHOD(get_DataDefinition)(IVELDataDefinition** definition) override { return self(definition); }
    STDMETHOD(get_SortController)(IVELSortController** controller) override { return self(controller); }

    // The parameter controller.
    STDMETHOD(GetParameterFields)(IVELPropertyBag* options, IVELFields** fields) override;
    STDMETHOD(SetCurrentValues)(BSTR reportName, BSTR parameterName, IVELValues* values) override;

    // The data definition.
    STDMETHOD(get_GroupCount)(LONG* count) override { return getPlain(static_cast<LONG>(m_groups.size()), count); }

    // The group controller.
    STDMETHOD(Add)(LONG position, IVELGroup* group, LONG* index) override;
    STDMETHOD(get_Count)(LONG* count) override { return get_GroupCount(count); }
    STDMETHOD(get_Item)(LONG index, IVELGroup** group) override
    {
        if (!group)
            return E_POINTER;
        *group = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_groups.size())
            return E_INVALIDARG;
        return m_groups[static_cast<size_t>(index)].group.CopyTo(group);
    }

    // The sort controller.
    STDMETHOD(SetSortDirection)(VARIANT index, LONG direction) override
    {
        return guarded([&] {
            if (direction != kSortAscending && direction != kSortDescending)
                fail(E_INVALIDARG, u"A sort is ascending (0) or descending (1).");
            groupAt(index).direction = direction;
            return S_OK;
        });
    }
    STDMETHOD(GetSortDirection)(VARIANT index, LONG* direction) override
    {
        return guarded([&] { return getPlain(groupAt(index).direction, direction); });
    }

    // The report-definition controller and the report definition.
    STDMETHOD(get_ReportObjectController)(IVELReportObjectController** controller) override { return self(controller); }
    STDMETHOD(get_ReportDefinition)(IVELReportDefinition** definition) override { return self(definition); }
    STDMETHOD(get_GroupHeaderArea)(LONG groupIndex, IVELArea** area) override
    {
        if (!area)
            return E_POINTER;
        *area = nullptr;
        if (groupIndex < 0 || static_cast<size_t>(groupIndex) >= m_groups.size())
            return E_INVALIDARG;
        return m_groups[static_cast<size_t>(groupIndex)].header.CopyTo(area);
    }

    // The report-object controller.
    STDMETHOD(Add)(IUnknown* object, IVELSection* section, LONG position) override
    {
        return guarded([&] {
            ready();
            CComQIPtr<IVELFieldObject> field(object);
            if (!field)
                fail(E_INVALIDARG, u"Only field objects can be placed in a section.");
            CComBSTR formula;
            check(field->get_DataSource(&formula), u"Field object");
            if (!findByFormula(text(formula)))
                fail(E_INVALIDARG, u"The report has no field " + text(formula));
            return addToSection(section, position, object);
        });
    }

    // The rowset controller.
    STDMETHOD(CreateRowsetCursor)(IVELGroupPath* path, IVELRowsetMetaData* metadata, LONG reserved,
                                  IVELCursor** cursor) override
    {
        return guarded([&] {
            if (!cursor)
                return E_POINTER;
            *cursor = nullptr;
            CComPtr<IVELRecordBatch> batch = readRows(path, metadata, reserved);
            return batch->CreateCursor(0, 0, cursor);
        });
    }
    STDMETHOD(CreateRowset)(IVELGroupPath* path, IVELRowsetMetaData* metadata, LONG reserved,
                            IUnknown** rowset) override
    {
        return guarded([&] {
            if (!rowset)
                return E_POINTER;
            *rowset = nullptr;
            CComPtr<IVELRecordBatch> batch = readRows(path, metadata, reserved);
            CComPtr<IVELRowset> result;
            check(make(makeRowset, &result), u"Rowset");
            CComPtr<IVELRecordBatches> batches;
            check(result->get_RecordBatches(&batches), u"Rowset");
            check(batches->Add(batch), u"Rowset");
            return result->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(rowset));
        });
    }

private:
    template <class I>
    HRESULT self(I** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!m_ready)
            return AtlReportError(CLSID_VELReportDocument, u"The document has no report yet.", GUID_NULL, E_UNEXPECTED);
        return GetUnknown()->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out));
    }

    void ready() const
    {
        if (!m_ready)
            fail(E_UNEXPECTED, u"The document has no report yet.");
    }

    GroupEntry& groupAt(const VARIANT& index)
    {
        CComVariant number;
        if (FAILED(number.ChangeType(VT_I4, &index)) || number.lVal < 0 ||
            static_cast<size_t>(number.lVal) >= m_groups.size())
            fail(E_INVALIDARG, u"No group has that index.");
        return m_groups[static_cast<size_t>(number.lVal)];
    }

    std::optional<size_t> tableByAlias(const std::u16string& alias) const
    {
        for (size_t i = 0; i < m_tables.size(); ++i)
            if (sameText(m_tables[i].alias, alias))
                return i;
        return std::nullopt;
    }

    std::optional<ColumnRef> column(size_t table, const std::u16string& name) const
    {
        for (const ColumnInfo& c : m_tables[table].columns)
            if (sameText(c.name, name))
                return ColumnRef{table, c.name, c.type};
        return std::nullopt;
    }

    // A field of the report named by its formula form, {alias.column}.
    std::optional<ColumnRef> findByFormula(const std::u16string& formula) const
    {
        if (formula.size() < 5 || formula.front() != u'{' || formula.back() != u'}')
            return std::nullopt;
        const std::u16string inner = formula.substr(1, formula.size() - 2);
        const size_t dot = inner.find(u'.');
        if (dot == std::u16string::npos)
            return std::nullopt;
        const auto table = tableByAlias(inner.substr(0, dot));
        if (!table)
            return std::nullopt;
        return column(*table, inner.substr(dot + 1));
    }

    // The column a field stands for: a database field of one of the report's tables.
    ColumnRef resolve(IVELField* field) const
    {
        if (!field)
            fail(E_POINTER, u"A field is missing.");
        CComQIPtr<IVELDBField> dbField(field);
        if (!dbField)
            fail(E_INVALIDARG, u"Only database fields can be read.");
        CComBSTR table;
        CComBSTR name;
        check(dbField->get_TableName(&table), u"Field");
        check(field->get_Name(&name), u"Field");
        std::optional<size_t> index = tableByAlias(text(table));
        for (size_t i = 0; !index && i < m_tables.size(); ++i)
            if (sameText(m_tables[i].storedName, text(table)))
                index = i;
        if (!index)
            fail(E_INVALIDARG, u"The report has no table " + text(table));
        const auto ref = column(*index, text(name));
        if (!ref)
            fail(E_INVALIDARG, u"The table " + text(table) + u" has no field " + text(name));
        return *ref;
    }

    std::u16string sqlColumn(const ColumnRef& ref) const
    {
        return quoteName(m_tables[ref.table].alias) + u"." + quoteName(ref.column);
    }

    std::u16string databasePath(IVELConnectionInfo* connection) const;
    std::u16string attach(const std::u16string& path);
    std::u16string fromClause(std::u16string& where) const;
    void bindParameters(std::u16string& where, std::vector<CComVariant>& bindings) const;
    CComPtr<IVELRecordBatch> readRows(IVELGroupPath* path, IVELRowsetMetaData* metadata, LONG reserved);

    bool m_ready = false;
    ULONG m_locale = 1033;
    CComPtr<IVELReportOptions> m_options;
    CComPtr<IVELDatabase> m_database;
    std::unique_ptr<SqliteDatabase> m_connection;
    std::vector<std::u16string> m_attached; // paths of the attached files, db1 first
    std::vector<TableEntry> m_tables;
    std::vector<JoinEntry> m_joins;
    std::vector<ParameterEntry> m_parameters;
    std::vector<GroupEntry> m_groups;
};

std::u16string ReportDocument::databasePath(IVELConnectionInfo* connection) const
{
    if (!connection)
        fail(KTENGINE_E_LOGONFAILED, u"The table has no connection info.");
    LONG kind = 0;
    check(connection->get_Kind(&kind), u"Connection info");
    CComPtr<IVELPropertyBag> attributes;
    check(connection->get_Attributes(&attributes), u"Connection info");
    CComBSTR path;
    if (attributes)
        check(attributes->get_StringValue(CComBSTR(kind == kQueryConnectionKind ? kQueryDatabaseKey : kDatabaseKey),
                                          &path),
              u"Connection info");
    if (!path || !path[0])
        fail(KTENGINE_E_LOGONFAILED, u"The connection names no database.");
    return text(path);
}

std::u16string ReportDocument::attach(const std::u16string& path)
{
    if (path == m_connection->path())
        return u"main";
    for (size_t i = 0; i < m_attached.size(); ++i)
        if (m_attached[i] == path)
            return u"db" + win::fromUtf8(std::to_string(i + 1));
    const std::u16string schema = u"db" + win::fromUtf8(std::to_string(m_attached.size() + 1));
    // The schema name is the engine's own; the path is bound.
    Statement statement(m_connection->handle(), u"ATTACH DATABASE ?1 AS " + quoteName(schema));
    statement.bindText(1, path);
    statement.step();
    m_attached.push_back(path);
    return schema;
}

HRESULT ReportDocument::AddTable(IVELTable* table, VARIANT reserved)
{
    return guarded([&] {
        ready();
        if (!table)
            return E_POINTER;
        if (reserved.vt != VT_EMPTY)
            fail(E_INVALIDARG, u"The second argument of AddTable is reserved.");
        CComBSTR name;
        CComBSTR alias;
        check(table->get_Name(&name), u"Table");
        check(table->get_Alias(&alias), u"Table");
        TableEntry entry;
        entry.table = table;
        entry.alias = text(alias).empty() ? text(name) : text(alias);
        if (entry.alias.empty())
            fail(E_INVALIDARG, u"A table needs a name.");
        if (tableByAlias(entry.alias))
            fail(E_INVALIDARG, u"The report has a table " + entry.alias + u" already.");

        CComPtr<IVELConnectionInfo> connection;
        check(table->get_ConnectionInfo(&connection), u"Table");
        const std::u16string path = databasePath(connection);
        std::unique_ptr<SqliteDatabase> database;
        try
        {
            database = std::make_unique<SqliteDatabase>(path);
        }
        catch (const EngineError& e)
        {
            fail(KTENGINE_E_LOGONFAILED, e.text);
        }
        CComBSTR user;
        CComBSTR password;
        check(connection->get_UserName(&user), u"Connection info");
        check(connection->get_Password(&password), u"Connection info");
        const bool accepted = database->acceptsLogon(text(user), text(password));
        if (password)
            explicit_bzero(password.m_str, SysStringByteLen(password));
        if (!accepted)
            fail(KTENGINE_E_LOGONFAILED, u"The database " + path + u" refused the logon.");
        if (!database->findTable(text(name), entry.storedName))
            fail(E_INVALIDARG, u"The database " + path + u" has no table " + text(name));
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
            check(field->put_TableName(bstr(entry.alias)), u"Field");
            check(fields->Add(field), u"Fields");
        }

        if (!m_connection)
        {
            m_connection = std::move(database);
            entry.schema = u"main";
        }
        else
            entry.schema = attach(path);
        check(table->put_Fields(fields), u"Table");

        CComPtr<IVELTables> tables;
        check(m_database->get_Tables(&tables), u"Database");
        check(tables->Add(table), u"Database");
        m_tables.push_back(std::move(entry));
        for (const ParameterDeclaration& p : declared)
        {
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
        std::vector<std::u16string>* columns[2] = {&entry.sourceColumns, &entry.targetColumns};
        const size_t tables[2] = {*s, *t};
        for (int side = 0; side < 2; ++side)
        {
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
        if (entry.sourceColumns.size() != entry.targetColumns.size())
            fail(E_INVALIDARG, u"A join compares as many source fields as target fields.");
        m_joins.push_back(std::move(entry));
        return S_OK;
    });
}

HRESULT ReportDocument::GetParameterFields(IVELPropertyBag* options, IVELFields** fields)
{
    return guarded([&] {
        ready();
        if (!fields)
            return E_POINTER;
        *fields = nullptr;
        LONG which = kParameterOptionsAll;
        if (options)
            check(options->get_LongValue(CComBSTR(kOptionsKey), &which), u"Options");
        CComPtr<IVELFields> result;
        check(result.CoCreateInstance(CLSID_VELFields), u"Fields");
        for (const ParameterEntry& p : m_parameters)
        {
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
        if (!text(reportName).empty())
            fail(E_INVALIDARG, u"The report has no subreport " + text(reportName));
        for (const ParameterEntry& p : m_parameters)
        {
            CComBSTR name;
            check(p.field->get_Name(&name), u"Parameter");
            if (text(name) == text(parameterName))
                return p.field->put_CurrentValues(values);
        }
        fail(E_INVALIDARG, u"The report has no parameter " + text(parameterName));
    });
}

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
        resolve(field);
        const LONG count = static_cast<LONG>(m_groups.size());
        if (position == -1)
            position = count;
        if (position < 0 || position > count)
            fail(E_INVALIDARG, u"No group position there.");
        GroupEntry entry;
        entry.group = group;
        check(make(makeArea, &entry.header), u"Group");
        m_groups.insert(m_groups.begin() + position, std::move(entry));
        *index = position;
        return S_OK;
    });
}

// The report's tables joined as its joins say, in the order the tables were added; a table that no
// join reaches is crossed with the rest.
std::u16string ReportDocument::fromClause(std::u16string& where) const
{
    std::vector<bool> placed(m_tables.size(), false);
    std::vector<bool> used(m_joins.size(), false);
    auto tableSql = [&](size_t i) {
        return quoteName(m_tables[i].schema) + u"." + quoteName(m_tables[i].storedName) + u" AS " +
               quoteName(m_tables[i].alias);
    };
    auto onClause = [&](const JoinEntry& j) {
        std::u16string on;
        for (size_t k = 0; k < j.sourceColumns.size(); ++k)
        {
            if (k)
                on += u" AND ";
            on += quoteName(m_tables[j.source].alias) + u"." + quoteName(j.sourceColumns[k]) + comparison(j.type) +
                  quoteName(m_tables[j.target].alias) + u"." + quoteName(j.targetColumns[k]);
        }
        return on.empty() ? std::u16string(u"1") : on;
    };
    std::u16string from;
    for (size_t start = 0; start < m_tables.size(); ++start)
    {
        if (placed[start])
            continue;
        from += from.empty() ? tableSql(start) : u" CROSS JOIN " + tableSql(start);
        placed[start] = true;
        bool progress = true;
        while (progress)
        {
            progress = false;
            for (size_t j = 0; j < m_joins.size(); ++j)
            {
                if (used[j])
                    continue;
                const JoinEntry& join = m_joins[j];
                if (placed[join.source] && placed[join.target])
                {
                    // Both tables already there: the join narrows like any other condition.
                    where += u" AND " + onClause(join);
                }
                else if (placed[join.source] || placed[join.target])
                {
                    const size_t other = placed[join.source] ? join.target : join.source;
                    LONG type = join.type;
                    // The join is written from the placed side; an outer join keeps its direction.
                    if (other == join.source && type == kJoinLeftOuter)
                        type = kJoinRightOuter;
                    else if (other == join.source && type == kJoinRightOuter)
                        type = kJoinLeftOuter;
                    from += joinWord(type) + tableSql(other) + u" ON " + onClause(join);
                    placed[other] = true;
                }
                else
                    continue;
                used[j] = true;
                progress = true;
            }
        }
    }
    return from;
}

// The conditions of the parameters' current values, each value bound.
void ReportDocument::bindParameters(std::u16string& where, std::vector<CComVariant>& bindings) const
{
    for (const ParameterEntry& p : m_parameters)
    {
        CComPtr<IVELValues> values;
        check(p.field->get_CurrentValues(&values), u"Parameter");
        LONG count = 0;
        if (values)
            check(values->get_Count(&count), u"Parameter");
        CComBSTR name;
        p.field->get_Name(&name);
        if (count < 1)
            fail(KTENGINE_E_PARAMETERSMISSING, u"The parameter " + text(name) + u" has no value.");
        const std::u16string column = quoteName(m_tables[p.table].alias) + u"." + quoteName(p.column);
        std::u16string any;
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IUnknown> item;
            check(values->get_Item(i, &item), u"Parameter");
            std::u16string one;
            if (CComQIPtr<IVELValue> value(item.p); value)
            {
                CComVariant v;
                check(value->get_Value(&v), u"Parameter");
                bindings.push_back(v);
                one = column + u" = ?";
            }
            else if (CComQIPtr<IVELRangeValue> range(item.p); range)
            {
                CComVariant start;
                CComVariant end;
                LONG lower = 0;
                LONG upper = 0;
                check(range->get_StartValue(&start), u"Parameter");
                check(range->get_EndValue(&end), u"Parameter");
                check(range->get_LowerBoundType(&lower), u"Parameter");
                check(range->get_UpperBoundType(&upper), u"Parameter");
                one = u"1";
                if (lower != 0)
                {
                    one += u" AND " + column + (lower == 1 ? u" >= ?" : u" > ?");
                    bindings.push_back(start);
                }
                if (upper != 0)
                {
                    one += u" AND " + column + (upper == 1 ? u" <= ?" : u" < ?");
                    bindings.push_back(end);
                }
            }
            else
                fail(E_INVALIDARG, u"A value of the parameter " + text(name) + u" is of no known kind.");
            any += any.empty() ? u"(" + one + u")" : u" OR (" + one + u")";
        }
        where += u" AND (" + any + u")";
    }
}

CComPtr<IVELRecordBatch> ReportDocument::readRows(IVELGroupPath* path, IVELRowsetMetaData* metadata, LONG reserved)
{
    ready();
    if (!path || !metadata)
        fail(E_POINTER, u"A rowset needs its group path and its metadata.");
    if (reserved != 0)
        fail(E_INVALIDARG, u"The third argument is reserved.");
    if (m_groups.empty())
        fail(E_UNEXPECTED, u"The report has no groups.");

    std::u16string where = u"1";
    std::vector<CComVariant> bindings;
    bindParameters(where, bindings);

    VARIANT_BOOL skipNull = VARIANT_FALSE;
    VARIANT_BOOL distinct = VARIANT_FALSE;
    VARIANT_BOOL caseSensitive = VARIANT_TRUE;
    LONG maxRecords = 0;
    check(m_options->get_SkipNullGroupValues(&skipNull), u"Options");
    check(m_options->get_DistinctRows(&distinct), u"Options");
    check(m_options->get_CaseSensitive(&caseSensitive), u"Options");
    check(m_options->get_MaxRecordsToRead(&maxRecords), u"Options");
    const std::u16string collate = caseSensitive ? u"" : u" COLLATE NOCASE";

    // The chosen values of the levels above: element i belongs to the group whose condition field has
    // the element's field name, or else to group i.
    LONG elements = 0;
    check(path->get_Count(&elements), u"Group path");
    if (static_cast<size_t>(elements) >= m_groups.size())
        fail(E_INVALIDARG, u"The group path chooses a value on every level: no level is left to list.");
    for (LONG i = 0; i < elements; ++i)
    {
        CComBSTR fieldName;
        CComBSTR value;
        check(path->GetElement(i, &fieldName, &value), u"Group path");
        size_t level = static_cast<size_t>(i);
        for (size_t g = 0; !text(fieldName).empty() && g < m_groups.size(); ++g)
        {
            CComPtr<IVELField> condition;
            check(m_groups[g].group->get_ConditionField(&condition), u"Group");
            CComBSTR conditionName;
            check(condition->get_Name(&conditionName), u"Group");
            if (text(conditionName) == text(fieldName))
            {
                level = g;
                break;
            }
        }
        CComPtr<IVELField> condition;
        check(m_groups[level].group->get_ConditionField(&condition), u"Group");
        where += u" AND " + sqlColumn(resolve(condition)) + collate + u" = ?";
        bindings.push_back(CComVariant(value.m_str));
    }

    const GroupEntry& group = m_groups[static_cast<size_t>(elements)];
    CComPtr<IVELField> condition;
    check(group.group->get_ConditionField(&condition), u"Group");
    const std::u16string groupColumn = sqlColumn(resolve(condition));
    if (skipNull)
        where += u" AND " + groupColumn + u" IS NOT NULL";

    CComPtr<IVELFields> columns;
    check(metadata->get_Fields(&columns), u"Metadata");
    LONG columnCount = 0;
    if (columns)
        check(columns->get_Count(&columnCount), u"Metadata");
    if (columnCount < 1)
    {
        columns.Release();
        check(columns.CoCreateInstance(CLSID_VELFields), u"Fields");
        check(columns->Add(condition), u"Fields");
        columnCount = 1;
    }
    std::u16string select = distinct ? u"SELECT DISTINCT " : u"SELECT ";
    for (LONG c = 0; c < columnCount; ++c)
    {
        CComPtr<IVELField> field;
        check(columns->get_Item(c, &field), u"Metadata");
        select += (c ? u", " : u"") + sqlColumn(resolve(field));
    }
    const std::u16string from = fromClause(where);
    std::u16string sql = select + u" FROM " + from + u" WHERE " + where + u" ORDER BY " + groupColumn +
                         collate + (group.direction == kSortDescending ? u" DESC" : u" ASC");
    if (maxRecords > 0)
        sql += u" LIMIT ?";

    Statement statement(m_connection->handle(), sql);
    int index = 1;
    for (const CComVariant& value : bindings)
        statement.bindVariant(index++, value);
    if (maxRecords > 0)
        statement.bindInt(index, maxRecords);

    std::vector<CComVariant> values;
    while (statement.step())
    {
        const size_t start = values.size();
        values.resize(start + static_cast<size_t>(columnCount));
        for (LONG c = 0; c < columnCount; ++c)
        {
            VARIANT v;
            columnValue(statement.get(), c, &v);
            values[start + static_cast<size_t>(c)].Attach(&v);
        }
    }
    CComPtr<IVELRecordBatch> batch;
    check(makeFilledRecordBatch(columns, std::move(values), &batch), u"Rowset");
    return batch;
}
} // namespace

HRESULT makeReportDocument(REFIID riid, void** ppv) { return createObject<ReportDocument>(riid, ppv); }
} // namespace reportengine
