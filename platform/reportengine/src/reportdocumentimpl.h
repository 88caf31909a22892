// The report document's class, shared by the two files that implement it: reportdocument.cpp (the
// document and its controllers) and rowsetquery.cpp (the SQL that reads a rowset). See
// reportdocument.h for the states and README.md for how tables, logons and parameters are read.
#pragma once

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
// Called by the document's Add for report objects after it has checked the field the object shows.
HRESULT addToSection(IVELSection* section, LONG position, IUnknown* object);
// The values are taken by rvalue reference, so a caller has to give up its vector with std::move.
HRESULT makeFilledRecordBatch(IVELFields* fields, std::vector<CComVariant>&& values, IVELRecordBatch** batch);

namespace document
{
// Connection attributes that name the database file: the query kind's key first.
constexpr OLECHAR kQueryDatabaseKey[] = u"QE_DatabaseName";
constexpr OLECHAR kDatabaseKey[] = u"Database Name";
constexpr LONG kQueryConnectionKind = 5;
constexpr OLECHAR kOptionsKey[] = u"Options";

// Makes a null BSTR and an empty one the same empty string, so callers test only for empty. The
// length comes from the BSTR itself, so embedded null characters are kept.
inline std::u16string text(BSTR value) { return value ? std::u16string(value, SysStringLen(value)) : std::u16string(); }

// Compares names ignoring the case of A to Z only, as SQLite does for identifiers: Orders equals
// ORDERS, while É and é differ.
inline bool sameText(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char16_t x = a[i], y = b[i];
        // The arithmetic is done in int and cast back: Q is 81, and 81 - 65 + 97 gives 113, which
        // is q.
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

inline CComBSTR bstr(const std::u16string& s)
{
    CComBSTR b(static_cast<int>(s.size()), s.data());
    // A null result counts as a failed allocation only when there was text to copy; for an empty
    // string it is accepted.
    if (!b && !s.empty())
        throw std::bad_alloc();
    return b;
}

// A table of the report. Joins, parameters and column references name it by its index in m_tables,
// so entries are appended and go only when NewReport clears them all.
struct TableEntry
{
    CComPtr<IVELTable> table;
    // The name callers use in fields, joins and formulas; unique in the report, ignoring ASCII
    // case.
    std::u16string alias;
    std::u16string storedName; // the database's own spelling
    std::u16string schema;     // "main" or the attached name
    std::vector<ColumnInfo> columns;
};

// A join with its names already resolved. Both column lists have the same length, which
// AddTableJoin checks before storing it.
struct JoinEntry
{
    // This and target are indexes into m_tables.
    size_t source;
    size_t target;
    std::vector<std::u16string> sourceColumns;
    std::vector<std::u16string> targetColumns;
    // Holds either a comparison or an outer join, not both, and is read by comparison and joinWord
    // alike. A left outer join gives LEFT JOIN with =, and kJoinGreater gives a plain JOIN with >.
    LONG type;
};

struct ParameterEntry
{
    CComPtr<IVELParameterField> field;
    // Index in m_tables of the table that declared the parameter; column holds that table's own
    // spelling.
    size_t table;
    std::u16string column;
};

// What belongs to one group is kept together, so that inserting another group cannot separate it
// from its sort direction or header.
struct GroupEntry
{
    CComPtr<IVELGroup> group;
    LONG direction = kSortAscending;
    CComPtr<IVELArea> header;
};

// A column of a table of the report, as SQL names it.
struct ColumnRef
{
    // Index into m_tables, to be used with the same document and not after a new NewReport.
    size_t table;
    std::u16string column;
    KtFieldValueTypeEnum type;
};

// Gives the SQL operator for a join type, with spaces around it so that it can be put straight
// between two columns. Outer joins and unknown types compare for equality.
inline const char16_t* comparison(LONG joinType)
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

// The counterpart of comparison: only the three outer types change the join word, and all others,
// including the inequality types, use a plain JOIN.
inline const char16_t* joinWord(LONG joinType)
{
    switch (joinType)
    {
    case kJoinLeftOuter: return u" LEFT JOIN ";
    case kJoinRightOuter: return u" RIGHT JOIN ";
    case kJoinFullOuter: return u" FULL JOIN ";
    default: return u" JOIN ";
    }
}

// One object holds the whole report, and the controllers share its members directly. NewReport
// comes first, then tables, then the joins, groups and field objects that refer to them, since
// each of those is checked against the tables present when it is added. The two methods named Add
// belong to different controllers and are told apart by their parameters.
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
    // An interface that self hands out must be listed here, or its QueryInterface call fails.
    // IVELParameterFieldController is not a direct base; it is inherited through one of the
    // others.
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
        // Nothing is stored: the call only confirms that the caller asks for the one location
        // supported.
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
        // The new options and database are made first, so if either fails the previous report is
        // still whole. The locale is not reset.
        return guarded([&] {
            CComPtr<IVELReportOptions> options;
            check(make(makeReportOptions, &options), u"Report options");
            CComPtr<IVELDatabase> database;
            check(database.CoCreateInstance(CLSID_VELDatabase), u"Database");
            m_tables.clear();
            m_joins.clear();
            m_parameters.clear();
            m_groups.clear();
            // Must be cleared together with the connection. Attached files belong to the
            // connection, so a path left here would lead attach to return a schema name the next
            // connection does not have.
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
        // The caller gets a clone, not m_options itself, so changes are meant to come back through
        // ModifyReportOptions.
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
            // Cloned into a local first: if that fails, the report keeps its former options.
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
        // No test for a report is needed: before NewReport the list is empty, so every index is
        // out of range.
        if (index < 0 || static_cast<size_t>(index) >= m_groups.size())
            return E_INVALIDARG;
        return m_groups[static_cast<size_t>(index)].group.CopyTo(group);
    }

    // The sort controller.
    STDMETHOD(SetSortDirection)(VARIANT index, LONG direction) override
    {
        return guarded([&] {
            // The direction is checked before the group is looked up, so a wrong direction is the
            // error reported when both are wrong.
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
    // Uses the same index as get_Item. The area was made when the group was added, so each valid
    // index has one.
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
            // Querying through the smart pointer leaves it null both for a null object and for one
            // that is not a field object, so one test covers both.
            CComQIPtr<IVELFieldObject> field(object);
            if (!field)
                fail(E_INVALIDARG, u"Only field objects can be placed in a section.");
            CComBSTR formula;
            check(field->get_DataSource(&formula), u"Field object");
            // Only the existence of the field matters here. Its table must already be in the
            // report, and the formula must have the form {alias.column}.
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
            // CreateRowset reads through the same call, so the two methods differ only in how they
            // wrap the batch.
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
            // The batch is added to the rowset's own collection before the rowset is handed out,
            // so the caller does not see it empty.
            CComPtr<IVELRecordBatches> batches;
            check(result->get_RecordBatches(&batches), u"Rowset");
            check(batches->Add(batch), u"Rowset");
            // Gives the caller a reference of its own; the local pointer drops its one when the
            // lambda ends.
            return result->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(rowset));
        });
    }

private:
    // Hands out the document as another of its interfaces. It returns its errors instead of
    // throwing, because the getters that use it are not wrapped in guarded.
    template <class I>
    HRESULT self(I** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // No controller can be had before NewReport. The call records the error text and returns
        // E_UNEXPECTED.
        if (!m_ready)
            return AtlReportError(CLSID_VELReportDocument, u"The document has no report yet.", GUID_NULL, E_UNEXPECTED);
        return GetUnknown()->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out));
    }

    // The throwing form of the check in self, for use inside guarded. It comes first in methods
    // that need the report, before they touch m_options or m_database, which are null until
    // NewReport.
    void ready() const
    {
        if (!m_ready)
            fail(E_UNEXPECTED, u"The document has no report yet.");
    }

    // Accepts whatever converts to a long, such as a short 1 or the string "1". The reference
    // points into m_groups, so it must not be kept across an insertion.
    GroupEntry& groupAt(const VARIANT& index)
    {
        CComVariant number;
        if (FAILED(number.ChangeType(VT_I4, &index)) || number.lVal < 0 ||
            static_cast<size_t>(number.lVal) >= m_groups.size())
            fail(E_INVALIDARG, u"No group has that index.");
        return m_groups[static_cast<size_t>(number.lVal)];
    }

    // Aliases are unique, so the first match is the only one.
    std::optional<size_t> tableByAlias(const std::u16string& alias) const
    {
        for (size_t i = 0; i < m_tables.size(); ++i)
            if (sameText(m_tables[i].alias, alias))
                return i;
        return std::nullopt;
    }

    // The result carries the spelling from the column list, not the caller's: asking for CITY
    // finds City. The table index is not checked and must come from m_tables.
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
        // The shortest possible form is {a.b}, five characters.
        if (formula.size() < 5 || formula.front() != u'{' || formula.back() != u'}')
            return std::nullopt;
        const std::u16string inner = formula.substr(1, formula.size() - 2);
        // The first dot splits the name, so {Orders.City} gives Orders and City. A column name may
        // contain further dots, but an alias with a dot cannot be found this way.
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
        // The table name is available only through the database field interface, so a field of
        // another kind is refused.
        CComQIPtr<IVELDBField> dbField(field);
        if (!dbField)
            fail(E_INVALIDARG, u"Only database fields can be read.");
        CComBSTR table;
        CComBSTR name;
        check(dbField->get_TableName(&table), u"Field");
        check(field->get_Name(&name), u"Field");
        std::optional<size_t> index = tableByAlias(text(table));
        // The stored name is tried only when no alias matches, and the first table added wins. If
        // Orders was added as A and then as B, a field of table Orders reads from A.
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

    // Alias and column are quoted separately, so a dot or space inside either does not change the
    // meaning. Since the alias is used and not the schema, the query has to introduce each table
    // under its alias.
    std::u16string sqlColumn(const ColumnRef& ref) const
    {
        return quoteName(m_tables[ref.table].alias) + u"." + quoteName(ref.column);
    }

    std::u16string databasePath(IVELConnectionInfo* connection) const;
    std::u16string attach(const std::u16string& path);
    std::u16string fromClause(std::u16string& where) const;
    void bindParameters(std::u16string& where, std::vector<CComVariant>& bindings) const;
    CComPtr<IVELRecordBatch> readRows(IVELGroupPath* path, IVELRowsetMetaData* metadata, LONG reserved);

    // Set by NewReport and not reset afterwards; a later NewReport replaces the report but the
    // document stays ready.
    bool m_ready = false;
    ULONG m_locale = 1033;
    CComPtr<IVELReportOptions> m_options;
    CComPtr<IVELDatabase> m_database;
    // Null until the first table is added. All attached files hang on this one connection, which
    // lets a single statement read from several databases.
    std::unique_ptr<SqliteDatabase> m_connection;
    std::vector<std::u16string> m_attached; // paths of the attached files, db1 first
    // The order of adding is the identity of a table: the indexes in joins, parameters and column
    // references point here.
    std::vector<TableEntry> m_tables;
    std::vector<JoinEntry> m_joins;
    std::vector<ParameterEntry> m_parameters;
    // In the order callers address them, which is the order of position and not of adding.
    std::vector<GroupEntry> m_groups;
};
} // namespace document
} // namespace reportengine
