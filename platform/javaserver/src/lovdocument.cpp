/*
 * Answers requests about one LOV by building a report in the engine, with one table and a group
 * and sort direction per level. open builds the report, createRowsets reads rows into the
 * m_rowsets queue, and nextRowset hands them out one at a time as bytes. Callers name fields by
 * their repository names, which the toColumns overloads turn into database columns for the engine.
 * When createRowsets asks for a logon or parameter values, the caller fetches what is needed, puts
 * the answers back and calls createRowsets again. open must come before anything that uses
 * m_report.
 */
#include "lovdocument.h"

#include "payload.h"

#include "reportengine/connectioninfo.h"
#include "reportengine/controllers.h"
#include "reportengine/database.h"
#include "reportengine/fields.h"
#include "reportengine/groups.h"
#include "reportengine/grouppath.h"
#include "reportengine/propertybag.h"
#include "reportengine/rowset.h"
#include "reportengine/rowsetmeta.h"

#include "com/errorinfo.h"
#include "win/codepage.h"

#include <algorithm>

namespace
{
constexpr DWORD kContext = 23;

// The description of the thread's error information, or a text naming the failure.
std::u16string describe(HRESULT hr, const char16_t* what)
{
    // GetErrorInfo takes the error object away from the thread, so it can be read once only, and
    // before another COM call replaces it. It returns S_FALSE when there is none, which is why the
    // result is compared with S_OK and not tested with SUCCEEDED.
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info)
    {
        CComBSTR description;
        if (SUCCEEDED(info->GetDescription(&description)) && description && *description)
            return std::u16string(what) + u": " + description.m_str;
    }
    char16_t code[16];
    const char16_t* digits = u"0123456789ABCDEF";
    // Writes the eight hex digits from the highest down: for 0x80070057 the first pass shifts by
    // 28 and yields 8, the last shifts by 0 and yields 7. The cast to unsigned keeps the sign bit
    // from being smeared over the upper digits.
    for (int i = 0; i < 8; ++i)
        code[i] = digits[(static_cast<unsigned long>(hr) >> (28 - 4 * i)) & 0xF];
    code[8] = 0;
    return std::u16string(what) + u" failed (0x" + code + u")";
}

ServantResult failure(HRESULT hr, const char16_t* what) { return {kServantFailure, describe(hr, what)}; }

// A null BSTR is a valid empty string in COM, so it becomes an empty text. Taking the length from
// the BSTR keeps any embedded null characters.
std::u16string text(const CComBSTR& b) { return b ? std::u16string(b.m_str, b.Length()) : std::u16string(); }

// A null info, a failed read and a missing attribute all come back as an empty string, so a caller
// cannot tell them apart.
std::u16string attribute(IVELConnectionInfo* info, const char16_t* name)
{
    CComPtr<IVELPropertyBag> attributes;
    CComBSTR value;
    if (info && SUCCEEDED(info->get_Attributes(&attributes)) && attributes)
        attributes->get_StringValue(CComBSTR(name), &value);
    return text(value);
}

// Two connections name the same database: the same server and database names.
bool sameDatabase(IVELConnectionInfo* a, IVELConnectionInfo* b)
{
    // The comparison is exact, including case, and covers the two attributes that open writes into
    // the table's connection. An answered connection has to carry both unchanged to be recognised.
    return attribute(a, u"Server Name") == attribute(b, u"Server Name") &&
           attribute(a, u"Database Name") == attribute(b, u"Database Name");
}

// Rebuilds an object from its saved bytes and asks it for the interface I. root lets go of its own
// reference on return, so the caller owns the one that QueryInterface added.
template <class I>
HRESULT loadAs(const Bytes& bytes, I** object)
{
    CComPtr<IUnknown> root;
    HRESULT hr = payload::load(bytes.data(), bytes.size(), &root);
    return SUCCEEDED(hr) ? root->QueryInterface(__uuidof(I), reinterpret_cast<void**>(object)) : hr;
}

} // namespace

// Takes the table of the first field found as the table of the whole LOV; with no field found
// m_table stays empty and open refuses. The row limit is raised to at least 1, because
// cutIntoRowsets compares for equality after counting a row: with a limit of 0 the count would go
// from 1 upwards and never meet it.
LovDocument::LovDocument(std::shared_ptr<const repository_content::Content> content,
                         const repository_content::Lov& lov, long rowsPerRowset)
    : m_content(std::move(content)), m_lov(lov), m_rowsPerRowset(std::max(1L, rowsPerRowset))
{
    const std::vector<const repository_content::Field*> fields = fieldObjects();
    if (!fields.empty())
        m_table = win::fromUtf8(fields.front()->table);
}

// Lists the repository fields level by level, each level's own field before its description
// fields. References the content does not know are skipped, and a field used twice is listed
// twice.
std::vector<const repository_content::Field*> LovDocument::fieldObjects() const
{
    std::vector<const repository_content::Field*> fields;
    for (const repository_content::Level& level : m_lov.levels)
    {
        if (const repository_content::Field* field = m_content->findField(level.field))
            fields.push_back(field);
        for (const std::string& described : level.descriptionFields)
            if (const repository_content::Field* field = m_content->findField(described))
                fields.push_back(field);
    }
    return fields;
}

// Finds a field by its repository name, matched exactly. The first match in level order wins, and
// null means that the LOV does not use such a field.
const repository_content::Field* LovDocument::fieldNamed(const std::u16string& name) const
{
    for (const repository_content::Field* field : fieldObjects())
        if (win::fromUtf8(field->name) == name)
            return field;
    return nullptr;
}

// Makes the engine's view of a repository field: the name is the database column, not the
// repository name that callers use. On success the caller owns the returned reference.
HRESULT LovDocument::columnField(const repository_content::Field& field, IVELField** column)
{
    CComPtr<IVELDBField> made;
    HRESULT hr = made.CoCreateInstance(CLSID_VELDBField, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = made->put_Name(CComBSTR(win::fromUtf8(field.column).c_str()));
    if (SUCCEEDED(hr))
        hr = made->put_TableName(CComBSTR(win::fromUtf8(field.table).c_str()));
    if (SUCCEEDED(hr))
        hr = made->put_Type(static_cast<KtFieldValueTypeEnum>(field.type));
    if (SUCCEEDED(hr))
        hr = made->QueryInterface(IID_IVELField, reinterpret_cast<void**>(column));
    return hr;
}

// Builds the report in a fixed order: the document, its options, then the table with its
// connection. A refused logon is not a failure here. The table then stays in m_waiting, open
// succeeds, and createRowsets is the one to report that a logon is needed.
ServantResult LovDocument::open()
{
    if (m_table.empty())
        return {kServantFailure, u"The LOV has no levels"};
    HRESULT hr = m_report.CoCreateInstance(CLSID_VELReportDocument, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = m_report->put_EngineLocation(CComBSTR(kEngineLocationInProcess));
    if (SUCCEEDED(hr))
        hr = m_report->NewReport();
    if (SUCCEEDED(hr))
        hr = applyOptions();
    CComPtr<IVELTable> table;
    CComPtr<IVELConnectionInfo> connection;
    CComPtr<IVELPropertyBag> attributes;
    if (SUCCEEDED(hr))
        hr = table.CoCreateInstance(CLSID_VELTable, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = table->put_Name(CComBSTR(m_table.c_str()));
    if (SUCCEEDED(hr))
        hr = table->put_Alias(CComBSTR(m_table.c_str()));
    if (SUCCEEDED(hr))
        hr = connection.CoCreateInstance(CLSID_VELConnectionInfo, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = connection->put_Kind(m_lov.connectionKind);
    if (SUCCEEDED(hr))
        hr = connection->get_Attributes(&attributes);
    if (SUCCEEDED(hr))
        hr = attributes->put_StringValue(CComBSTR(u"Database DLL"), CComBSTR(u"sqlite"));
    if (SUCCEEDED(hr))
        hr = attributes->put_StringValue(CComBSTR(u"Server Name"), CComBSTR(u"localhost"));
    if (SUCCEEDED(hr))
        hr = attributes->put_StringValue(CComBSTR(u"Database Name"),
                                         CComBSTR(win::fromUtf8(m_lov.database.string()).c_str()));
    if (SUCCEEDED(hr))
        hr = table->put_ConnectionInfo(connection);
    if (FAILED(hr))
        return failure(hr, u"The LOV's report cannot be made");
    // The table has to be queued first, since addWaitingTables takes its work from m_waiting
    // alone.
    m_waiting.push_back(table);
    bool logonNeeded = false;
    hr = addWaitingTables(&logonNeeded);
    return FAILED(hr) ? failure(hr, u"The LOV's table cannot be read") : ServantResult{};
}

// Changes a clone of the report's options and hands it back through ModifyReportOptions, so a
// failure halfway leaves the report without a partial set of changes. It runs from open and again
// from setMaximumRecords; the row limit is written only when it is positive.
HRESULT LovDocument::applyOptions()
{
    CComPtr<IVELReportOptions> options;
    CComPtr<IVELReportOptions> copy;
    HRESULT hr = m_report->get_ReportOptions(&options);
    if (SUCCEEDED(hr))
        hr = options->Clone(VARIANT_TRUE, &copy);
    if (SUCCEEDED(hr))
        hr = copy->put_SkipNullGroupValues(VARIANT_TRUE);
    if (SUCCEEDED(hr))
        hr = copy->put_DistinctRows(VARIANT_TRUE);
    if (SUCCEEDED(hr))
        hr = copy->put_CaseSensitive(VARIANT_FALSE);
    if (SUCCEEDED(hr) && m_maximumRecords > 0)
        hr = copy->put_MaxRecordsToRead(m_maximumRecords);
    if (SUCCEEDED(hr))
        hr = m_report->ModifyReportOptions(copy);
    return hr;
}

// Tries to add the waiting tables to the report. Those refused for their logon stay queued for the
// next call, while another error ends the call at once with m_waiting as it was. S_OK therefore
// does not mean that all tables are in: the caller must look at logonNeeded too.
HRESULT LovDocument::addWaitingTables(bool* logonNeeded)
{
    *logonNeeded = false;
    CComPtr<IVELDatabaseController> controller;
    HRESULT hr = m_report->get_DatabaseController(&controller);
    if (FAILED(hr))
        return hr;
    std::vector<CComPtr<IVELTable>> still;
    for (const CComPtr<IVELTable>& table : m_waiting)
    {
        hr = controller->AddTable(table, CComVariant());
        if (hr == KTENGINE_E_LOGONFAILED)
            still.push_back(table);
        else if (FAILED(hr))
            return hr;
    }
    m_waiting = std::move(still);
    *logonNeeded = !m_waiting.empty();
    // The condition reads as (logonNeeded or m_groupsAdded). Groups refer to columns of the table,
    // so they wait until no table is left over, and the flag keeps repeated createRowsets calls
    // from adding them again.
    return *logonNeeded || m_groupsAdded ? S_OK : addGroups();
}

// One group per level of the LOV, sorted as the level asks.
HRESULT LovDocument::addGroups()
{
    CComPtr<IVELDataDefinitionController> definition;
    CComPtr<IVELGroupController> groups;
    CComPtr<IVELSortController> sorts;
    HRESULT hr = m_report->get_DataDefinitionController(&definition);
    if (SUCCEEDED(hr))
        hr = definition->get_GroupController(&groups);
    if (SUCCEEDED(hr))
        hr = definition->get_SortController(&sorts);
    for (size_t i = 0; SUCCEEDED(hr) && i < m_lov.levels.size(); ++i)
    {
        const repository_content::Field* field = m_content->findField(m_lov.levels[i].field);
        // An unknown level field is an error here, unlike in fieldObjects. Skipping it would shift
        // the later groups away from the positions of their levels.
        if (!field)
            return E_INVALIDARG;
        CComPtr<IVELField> column;
        CComPtr<IVELGroup> group;
        LONG index = 0;
        const LONG position = static_cast<LONG>(i);
        hr = columnField(*field, &column);
        if (SUCCEEDED(hr))
            hr = group.CoCreateInstance(CLSID_VELGroup, nullptr, kContext);
        if (SUCCEEDED(hr))
            hr = group->put_ConditionField(column);
        if (SUCCEEDED(hr))
            hr = groups->Add(position, group, &index);
        // The group's position also selects its sort, so this follows the Add. Descending becomes
        // 1 and any other order becomes 0.
        if (SUCCEEDED(hr))
            hr = sorts->SetSortDirection(CComVariant(position), m_lov.levels[i].sort == LOVDSSortOrderDescending ? 1 : 0);
    }
    if (SUCCEEDED(hr))
        m_groupsAdded = true;
    return hr;
}

// Describes the LOV's fields as a database with one table, built apart from m_report, so it does
// not depend on open. The fields carry their repository names, the same names that createRowsets
// later accepts in metadata and group paths.
ServantResult LovDocument::databaseSchema(Bytes* schema)
{
    CComPtr<IVELDatabase> database;
    CComPtr<IVELTables> tables;
    CComPtr<IVELTable> table;
    CComPtr<IVELFields> fields;
    HRESULT hr = database.CoCreateInstance(CLSID_VELDatabase, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = tables.CoCreateInstance(CLSID_VELTables, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = table.CoCreateInstance(CLSID_VELTable, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = fields.CoCreateInstance(CLSID_VELFields, nullptr, kContext);
    // Once hr holds a failure the remaining passes do nothing, and the first error is the one
    // reported after the loop.
    for (const repository_content::Field* object : fieldObjects())
    {
        CComPtr<IVELDBField> field;
        if (SUCCEEDED(hr))
            hr = field.CoCreateInstance(CLSID_VELDBField, nullptr, kContext);
        if (SUCCEEDED(hr))
            hr = field->put_Name(CComBSTR(win::fromUtf8(object->name).c_str()));
        if (SUCCEEDED(hr))
            hr = field->put_Description(CComBSTR(win::fromUtf8(object->description).c_str()));
        if (SUCCEEDED(hr))
            hr = field->put_HeadingText(CComBSTR(win::fromUtf8(object->heading).c_str()));
        if (SUCCEEDED(hr))
            hr = field->put_TableName(CComBSTR(win::fromUtf8(object->table).c_str()));
        if (SUCCEEDED(hr))
            hr = field->put_Type(static_cast<KtFieldValueTypeEnum>(object->type));
        if (SUCCEEDED(hr))
            hr = field->put_Length(object->length);
        if (SUCCEEDED(hr))
            hr = fields->Add(field);
    }
    if (SUCCEEDED(hr))
        hr = table->put_Name(CComBSTR(m_table.c_str()));
    if (SUCCEEDED(hr))
        hr = table->put_Alias(CComBSTR(m_table.c_str()));
    if (SUCCEEDED(hr))
        hr = table->put_Fields(fields);
    if (SUCCEEDED(hr))
        hr = tables->Add(table);
    if (SUCCEEDED(hr))
        hr = database->put_Tables(tables);
    if (SUCCEEDED(hr))
        hr = payload::save(database, schema);
    return FAILED(hr) ? failure(hr, u"The schema cannot be written") : ServantResult{};
}

// Builds new metadata in which each field, looked up by repository name, is replaced by its
// database column. The order is kept, so the engine's columns line up with those requested. A name
// the LOV does not use gives E_INVALIDARG.
HRESULT LovDocument::toColumns(IVELRowsetMetaData* metadata, IVELRowsetMetaData** columns)
{
    CComPtr<IVELFields> named;
    CComPtr<IVELFields> fields;
    CComPtr<IVELRowsetMetaData> made;
    HRESULT hr = metadata->get_Fields(&named);
    if (SUCCEEDED(hr))
        hr = fields.CoCreateInstance(CLSID_VELFields, nullptr, kContext);
    LONG count = 0;
    // Metadata without a field collection counts as having no fields, and the result then holds an
    // empty collection.
    if (SUCCEEDED(hr) && named)
        hr = named->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        CComPtr<IVELField> field;
        CComBSTR name;
        hr = named->get_Item(i, &field);
        if (SUCCEEDED(hr))
            hr = field ? field->get_Name(&name) : E_INVALIDARG;
        const repository_content::Field* object = SUCCEEDED(hr) ? fieldNamed(text(name)) : nullptr;
        if (SUCCEEDED(hr) && !object)
            hr = E_INVALIDARG;
        CComPtr<IVELField> column;
        if (SUCCEEDED(hr))
            hr = columnField(*object, &column);
        if (SUCCEEDED(hr))
            hr = fields->Add(column);
    }
    if (SUCCEEDED(hr))
        hr = made.CoCreateInstance(CLSID_VELRowsetMetaData, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = made->put_Fields(fields);
    if (SUCCEEDED(hr))
        *columns = made.Detach();
    return hr;
}

// Does the same translation for a group path: each element keeps its value, but its repository
// name is exchanged for the column name. An unknown name fails the whole path, since dropping the
// element would select a different group.
HRESULT LovDocument::toColumns(IVELGroupPath* path, IVELGroupPath** columns)
{
    CComPtr<IVELGroupPath> made;
    HRESULT hr = made.CoCreateInstance(CLSID_VELGroupPath, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = made->put_FieldNamed(VARIANT_TRUE);
    LONG count = 0;
    if (SUCCEEDED(hr))
        hr = path->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        CComBSTR name;
        CComBSTR value;
        hr = path->GetElement(i, &name, &value);
        const repository_content::Field* object = SUCCEEDED(hr) ? fieldNamed(text(name)) : nullptr;
        if (SUCCEEDED(hr) && !object)
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr))
        {
            const std::u16string element = reportengine::groupPathElement(win::fromUtf8(object->column), text(value));
            // The length is passed explicitly so that the element is copied whole, even if its
            // value contains a null character.
            hr = made->Add(CComVariant(CComBSTR(static_cast<int>(element.size()), element.data())));
        }
    }
    // The result is handed over only when all elements were translated; otherwise made releases
    // the half-built path.
    if (SUCCEEDED(hr))
        *columns = made.Detach();
    return hr;
}

// Remembers the limit before applying it, so that a later applyOptions uses it as well. It needs
// the report that open creates.
ServantResult LovDocument::setMaximumRecords(long maximum)
{
    m_maximumRecords = maximum;
    const HRESULT hr = applyOptions();
    return FAILED(hr) ? failure(hr, u"The row limit cannot be set") : ServantResult{};
}

// Reads the rows for the group paths into m_rowsets, in the order of the paths. Tables still
// waiting are tried again first, which is how answers from putConnectionInfos take effect. With
// kServantNeedsLogon or kServantNeedsParameters the caller supplies the answers and repeats the
// whole call. An empty list of paths succeeds but queues nothing.
ServantResult LovDocument::createRowsets(const std::vector<Bytes>& groupPaths, const Bytes& metadata)
{
    // Drops rowsets not yet fetched from an earlier call, which would otherwise be handed out
    // ahead of the new ones.
    m_rowsets.clear();
    bool logonNeeded = false;
    HRESULT hr = addWaitingTables(&logonNeeded);
    if (FAILED(hr))
        return failure(hr, u"The LOV's tables cannot be read");
    if (logonNeeded)
        return {kServantNeedsLogon, u"A logon is needed"};
    CComPtr<IVELRowsetMetaData> named;
    CComPtr<IVELRowsetMetaData> meta;
    hr = loadAs(metadata, &named.p);
    if (SUCCEEDED(hr))
        hr = toColumns(named, &meta);
    if (FAILED(hr))
        return failure(hr, u"The rowset metadata names no field of the LOV");
    CComPtr<IVELRowsetController> controller;
    hr = m_report->get_RowsetController(&controller);
    for (size_t i = 0; SUCCEEDED(hr) && i < groupPaths.size(); ++i)
    {
        CComPtr<IVELGroupPath> named;
        CComPtr<IVELGroupPath> path;
        hr = loadAs(groupPaths[i], &named.p);
        if (SUCCEEDED(hr))
            hr = toColumns(named, &path);
        if (FAILED(hr))
            return failure(hr, u"A group path names no level of the LOV");
        CComPtr<IUnknown> rowset;
        hr = controller->CreateRowset(path, meta, 0, &rowset);
        if (hr == KTENGINE_E_PARAMETERSMISSING)
        {
            // Earlier paths may already have queued rows. The repeated call starts again at the
            // first path, so these are dropped.
            m_rowsets.clear();
            return {kServantNeedsParameters, u"Parameter values are needed"};
        }
        if (SUCCEEDED(hr))
            hr = cutIntoRowsets(rowset);
    }
    if (FAILED(hr))
    {
        m_rowsets.clear();
        return failure(hr, u"The rowsets cannot be read");
    }
    return {};
}

// The rows of one engine rowset as rowsets of at most m_rowsPerRowset rows, one record batch each. A
// rowset without rows stays one empty rowset, so every group path gives at least one.
HRESULT LovDocument::cutIntoRowsets(IUnknown* rowset)
{
    // The query yields null if the object is no rowset, and this is turned into E_INVALIDARG
    // below.
    CComQIPtr<IVELRowset> source(rowset);
    CComPtr<IVELRecordBatches> batches;
    HRESULT hr = source ? source->get_RecordBatches(&batches) : E_INVALIDARG;
    LONG batchCount = 0;
    if (SUCCEEDED(hr) && batches)
        hr = batches->get_Count(&batchCount);
    if (FAILED(hr))
        return hr;
    CComPtr<IVELRowset> current;
    CComPtr<IVELRecordBatch> target;
    CComPtr<IVELFields> fields;
    LONG rowsInTarget = 0;
    // Starts the next output rowset and makes its single batch the target for new rows. The rowset
    // is queued while still empty; rows are appended to target afterwards, so the queued rowset
    // must hold that same batch. The fields are set before any row is added.
    auto startRowset = [&]() -> HRESULT {
        current.Release();
        target.Release();
        CComPtr<IVELRecordBatches> collection;
        HRESULT h = current.CoCreateInstance(CLSID_VELRowset, nullptr, kContext);
        if (SUCCEEDED(h))
            h = collection.CoCreateInstance(CLSID_VELRecordBatches, nullptr, kContext);
        if (SUCCEEDED(h))
            h = target.CoCreateInstance(CLSID_VELRecordBatch, nullptr, kContext);
        if (SUCCEEDED(h) && fields)
            h = target->put_Fields(fields);
        if (SUCCEEDED(h))
            h = collection->Add(target);
        if (SUCCEEDED(h))
            h = current->put_RecordBatches(collection);
        if (SUCCEEDED(h))
            m_rowsets.push_back(CComPtr<IUnknown>(current));
        rowsInTarget = 0;
        return h;
    };
    for (LONG b = 0; SUCCEEDED(hr) && b < batchCount; ++b)
    {
        CComPtr<IVELRecordBatch> batch;
        LONG rows = 0;
        hr = batches->get_Item(b, &batch);
        // The first batch supplies the fields for all output rowsets. They are read even if that
        // batch has no rows, so an empty result still carries its columns.
        if (SUCCEEDED(hr) && !fields)
            hr = batch->get_Fields(&fields);
        if (SUCCEEDED(hr))
            hr = batch->get_RecordCount(&rows);
        LONG columns = 0;
        if (SUCCEEDED(hr) && fields)
            hr = fields->get_Count(&columns);
        std::vector<CComVariant> values(static_cast<size_t>(columns));
        for (LONG r = 0; SUCCEEDED(hr) && r < rows; ++r)
        {
            // The limit is checked before a row is added, not after. With a limit of 500, 1200
            // rows give rowsets of 500, 500 and 200, and 1000 rows give exactly two with no empty
            // one behind them. rowsInTarget runs on across source batches, so their boundaries do
            // not matter.
            if (!target || rowsInTarget == m_rowsPerRowset)
                hr = startRowset();
            for (LONG c = 0; SUCCEEDED(hr) && c < columns; ++c)
            {
                // values is reused from row to row. get_Value overwrites the variant without
                // freeing it, so a string left from the previous row would leak without this.
                values[static_cast<size_t>(c)].Clear();
                hr = batch->get_Value(r, c, &values[static_cast<size_t>(c)]);
            }
            if (SUCCEEDED(hr))
                hr = target->AppendRow(columns, values.data());
            ++rowsInTarget;
        }
    }
    if (SUCCEEDED(hr) && !target)
        hr = startRowset();
    return hr;
}

// Writes out the oldest queued rowset and tells whether another follows. For a queue of three,
// more is true, true and then false; a further call fails.
ServantResult LovDocument::nextRowset(Bytes* rowset, bool* more)
{
    *more = false;
    if (m_rowsets.empty())
        return {kServantFailure, u"No rowset is left: createRowsets comes first"};
    const HRESULT hr = payload::save(m_rowsets.front(), rowset);
    if (FAILED(hr))
        return failure(hr, u"The rowset cannot be written");
    // Removed only after it was written, so a call that failed can be repeated and gets the same
    // rowset.
    m_rowsets.pop_front();
    *more = !m_rowsets.empty();
    return {};
}

// Collects the connections of the tables whose logon was refused, one per waiting table. If none
// waits, the result is an empty collection and not an error.
ServantResult LovDocument::connectionInfosNeedingLogon(Bytes* infos)
{
    CComPtr<IVELConnectionInfos> collection;
    HRESULT hr = collection.CoCreateInstance(CLSID_VELConnectionInfos, nullptr, kContext);
    for (const CComPtr<IVELTable>& table : m_waiting)
    {
        CComPtr<IVELConnectionInfo> info;
        if (SUCCEEDED(hr))
            hr = table->get_ConnectionInfo(&info);
        if (SUCCEEDED(hr) && info)
            hr = collection->Add(info);
    }
    if (SUCCEEDED(hr))
        hr = payload::save(collection, infos);
    return FAILED(hr) ? failure(hr, u"The connection infos cannot be written") : ServantResult{};
}

// Gives the answered connections to the waiting tables of the same database. Nothing is logged on
// here: the next createRowsets tries the tables again. An answer that matches no waiting table is
// ignored.
ServantResult LovDocument::putConnectionInfos(const Bytes& infos)
{
    CComPtr<IVELConnectionInfos> collection;
    HRESULT hr = loadAs(infos, &collection.p);
    LONG count = 0;
    if (SUCCEEDED(hr))
        hr = collection->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        CComPtr<IVELConnectionInfo> answered;
        hr = collection->get_Item(i, &answered);
        for (const CComPtr<IVELTable>& table : m_waiting)
        {
            CComPtr<IVELConnectionInfo> own;
            if (SUCCEEDED(hr))
                hr = table->get_ConnectionInfo(&own);
            // The table's connection is replaced as a whole, so whatever the caller filled in
            // comes along with it.
            if (SUCCEEDED(hr) && sameDatabase(own, answered))
                hr = table->put_ConnectionInfo(answered);
        }
    }
    return FAILED(hr) ? failure(hr, u"The connection infos cannot be read") : ServantResult{};
}

// Asks the report for its parameters, with the option that selects those needing values. The
// caller owns the returned collection.
HRESULT LovDocument::parameterFields(IVELFields** fields)
{
    CComPtr<IVELDataDefinitionController> definition;
    CComPtr<IVELParameterController> controller;
    CComPtr<IVELPropertyBag> options;
    HRESULT hr = m_report->get_DataDefinitionController(&definition);
    if (SUCCEEDED(hr))
        hr = definition->get_ParameterController(&controller);
    if (SUCCEEDED(hr))
        hr = options.CoCreateInstance(CLSID_VELPropertyBag, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = options->put_LongValue(CComBSTR(u"Options"), kParameterOptionsNeedingValues);
    if (SUCCEEDED(hr))
        hr = controller->GetParameterFields(options, fields);
    return hr;
}

ServantResult LovDocument::parametersNeedingValues(Bytes* fields)
{
    CComPtr<IVELFields> needing;
    HRESULT hr = parameterFields(&needing);
    if (SUCCEEDED(hr))
        hr = payload::save(needing, fields);
    return FAILED(hr) ? failure(hr, u"The parameters cannot be written") : ServantResult{};
}

// Sets the answered values on the report itself, where the next createRowsets finds them. It stops
// at the first error, and parameters set before that keep their new values.
ServantResult LovDocument::putParameterValues(const Bytes& fields)
{
    CComPtr<IVELFields> answered;
    CComPtr<IVELDataDefinitionController> definition;
    CComPtr<IVELParameterController> controller;
    HRESULT hr = loadAs(fields, &answered.p);
    if (SUCCEEDED(hr))
        hr = m_report->get_DataDefinitionController(&definition);
    if (SUCCEEDED(hr))
        hr = definition->get_ParameterController(&controller);
    LONG count = 0;
    if (SUCCEEDED(hr))
        hr = answered->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        CComPtr<IVELField> field;
        hr = answered->get_Item(i, &field);
        // A field that is no parameter gives null here and is passed over, as is a parameter
        // without a values collection.
        CComQIPtr<IVELParameterField> parameter(field.p);
        CComBSTR name;
        CComPtr<IVELValues> values;
        if (SUCCEEDED(hr) && parameter)
            hr = parameter->get_Name(&name);
        if (SUCCEEDED(hr) && parameter)
            hr = parameter->get_CurrentValues(&values);
        if (SUCCEEDED(hr) && parameter && values)
            hr = controller->SetCurrentValues(CComBSTR(u""), name, values);
    }
    return FAILED(hr) ? failure(hr, u"The parameter values cannot be applied") : ServantResult{};
}
