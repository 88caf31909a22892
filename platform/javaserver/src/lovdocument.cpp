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

#include <algorithm>

namespace
{
constexpr DWORD kContext = 23;
// A field collection's Find in any form but the formula form matches the name exactly.
constexpr auto kByName = static_cast<KtFieldDisplayNameTypeEnum>(0);

// The description of the thread's error information, or a text naming the failure.
std::u16string describe(HRESULT hr, const char16_t* what)
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info)
    {
        CComBSTR description;
        if (SUCCEEDED(info->GetDescription(&description)) && description && *description)
            return std::u16string(what) + u": " + description.m_str;
    }
    char16_t code[16];
    const char16_t* digits = u"0123456789ABCDEF";
    for (int i = 0; i < 8; ++i)
        code[i] = digits[(static_cast<unsigned long>(hr) >> (28 - 4 * i)) & 0xF];
    code[8] = 0;
    return std::u16string(what) + u" failed (0x" + code + u")";
}

ServantResult failure(HRESULT hr, const char16_t* what) { return {kServantFailure, describe(hr, what)}; }

std::u16string text(const CComBSTR& b) { return b ? std::u16string(b.m_str, b.Length()) : std::u16string(); }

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
    return attribute(a, u"Server Name") == attribute(b, u"Server Name") &&
           attribute(a, u"Database Name") == attribute(b, u"Database Name");
}

template <class I>
HRESULT loadAs(const Bytes& bytes, I** object)
{
    CComPtr<IUnknown> root;
    HRESULT hr = payload::load(bytes.data(), bytes.size(), &root);
    return SUCCEEDED(hr) ? root->QueryInterface(__uuidof(I), reinterpret_cast<void**>(object)) : hr;
}

// The field of the report's database named as the LOV's field names it (table alias and name).
HRESULT findField(IVELDatabase* database, IVELField* wanted, IVELField** found)
{
    *found = nullptr;
    CComQIPtr<IVELDBField> dbField(wanted);
    CComBSTR alias;
    CComBSTR name;
    HRESULT hr = dbField ? dbField->get_TableName(&alias) : E_INVALIDARG;
    if (SUCCEEDED(hr))
        hr = wanted->get_Name(&name);
    CComPtr<IVELTables> tables;
    if (SUCCEEDED(hr))
        hr = database->get_Tables(&tables);
    LONG index = -1;
    if (SUCCEEDED(hr))
        hr = tables->FindByAlias(alias, &index);
    if (FAILED(hr) || index < 0)
        return E_INVALIDARG;
    CComPtr<IVELTable> table;
    CComPtr<IVELFields> fields;
    hr = tables->get_Item(index, &table);
    if (SUCCEEDED(hr))
        hr = table->get_Fields(&fields);
    LONG field = -1;
    if (SUCCEEDED(hr) && fields)
        hr = fields->Find(name, kByName, vqLocaleUserDefault, &field);
    if (FAILED(hr) || field < 0)
        return E_INVALIDARG;
    return fields->get_Item(field, found);
}
} // namespace

LovDocument::LovDocument(IVELQueryDefinition* definition, ILOVField* schema, long rowsPerRowset)
    : m_definition(definition), m_schema(schema), m_rowsPerRowset(std::max(1L, rowsPerRowset))
{
}

ServantResult LovDocument::open()
{
    HRESULT hr = m_report.CoCreateInstance(CLSID_VELReportDocument, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = m_report->put_EngineLocation(CComBSTR(kEngineLocationInProcess));
    if (SUCCEEDED(hr))
        hr = m_report->NewReport();
    if (SUCCEEDED(hr))
        hr = applyOptions();
    CComPtr<IVELTables> tables;
    if (SUCCEEDED(hr))
        hr = m_definition->get_Tables(&tables);
    LONG count = 0;
    if (SUCCEEDED(hr) && tables)
        hr = tables->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        CComPtr<IVELTable> table;
        hr = tables->get_Item(i, &table);
        if (SUCCEEDED(hr))
            m_waiting.push_back(table);
    }
    if (FAILED(hr))
        return failure(hr, u"The LOV's report cannot be made");
    bool logonNeeded = false;
    hr = addWaitingTables(&logonNeeded);
    return FAILED(hr) ? failure(hr, u"The LOV's tables cannot be read") : ServantResult{};
}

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
    return *logonNeeded || m_groupsAdded ? S_OK : addGroups();
}

// One group per level of the LOV field tree, sorted as the level asks.
HRESULT LovDocument::addGroups()
{
    CComPtr<IVELDataDefinitionController> definition;
    CComPtr<IVELGroupController> groups;
    CComPtr<IVELSortController> sorts;
    CComPtr<IVELDatabase> database;
    HRESULT hr = m_report->get_DataDefinitionController(&definition);
    if (SUCCEEDED(hr))
        hr = definition->get_GroupController(&groups);
    if (SUCCEEDED(hr))
        hr = definition->get_SortController(&sorts);
    if (SUCCEEDED(hr))
        hr = definition->get_Database(&database);
    std::vector<ILOVField*> seen;
    LONG position = 0;
    for (CComPtr<ILOVField> level = m_schema; SUCCEEDED(hr) && level; ++position)
    {
        if (std::find(seen.begin(), seen.end(), level.p) != seen.end())
            return E_INVALIDARG; // a tree that leads back to a level has no last level
        seen.push_back(level);
        CComPtr<IVELField> field;
        CComPtr<IVELField> found;
        CComPtr<IVELGroup> group;
        LOVDSSortOrderEnum order = LOVDSSortOrderNoSort;
        LONG index = 0;
        hr = level->get_Field(&field);
        if (SUCCEEDED(hr))
            hr = findField(database, field, &found);
        if (SUCCEEDED(hr))
            hr = group.CoCreateInstance(CLSID_VELGroup, nullptr, kContext);
        if (SUCCEEDED(hr))
            hr = group->put_ConditionField(found);
        if (SUCCEEDED(hr))
            hr = groups->Add(position, group, &index);
        if (SUCCEEDED(hr))
            hr = level->get_SortOrder(&order);
        if (SUCCEEDED(hr))
            hr = sorts->SetSortDirection(CComVariant(position), order == LOVDSSortOrderDescending ? 1 : 0);
        CComPtr<ILOVField> child;
        if (SUCCEEDED(hr))
            hr = level->get_Child(&child);
        level = child;
    }
    if (SUCCEEDED(hr))
        m_groupsAdded = true;
    return hr;
}

ServantResult LovDocument::databaseSchema(Bytes* schema)
{
    CComPtr<IVELDatabase> reportDatabase;
    CComPtr<IVELTables> reportTables;
    CComPtr<IVELDatabase> database;
    CComPtr<IVELTables> tables;
    HRESULT hr = m_report->get_Database(&reportDatabase);
    if (SUCCEEDED(hr))
        hr = reportDatabase->get_Tables(&reportTables);
    if (SUCCEEDED(hr) && m_waiting.empty())
        return FAILED(hr = payload::save(reportDatabase, schema)) ? failure(hr, u"The schema cannot be written")
                                                                 : ServantResult{};
    // Tables that wait for a logon are not in the report: the LOV's own fields stand for theirs.
    if (SUCCEEDED(hr))
        hr = database.CoCreateInstance(CLSID_VELDatabase, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = tables.CoCreateInstance(CLSID_VELTables, nullptr, kContext);
    LONG count = 0;
    if (SUCCEEDED(hr))
        hr = reportTables->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        CComPtr<IVELTable> table;
        hr = reportTables->get_Item(i, &table);
        if (SUCCEEDED(hr))
            hr = tables->Add(table);
    }
    for (const CComPtr<IVELTable>& waiting : m_waiting)
    {
        CComBSTR name;
        CComBSTR alias;
        CComPtr<IVELTable> table;
        CComPtr<IVELFields> fields;
        if (SUCCEEDED(hr))
            hr = waiting->get_Name(&name);
        if (SUCCEEDED(hr))
            hr = waiting->get_Alias(&alias);
        if (SUCCEEDED(hr))
            hr = table.CoCreateInstance(CLSID_VELTable, nullptr, kContext);
        if (SUCCEEDED(hr))
            hr = fields.CoCreateInstance(CLSID_VELFields, nullptr, kContext);
        std::vector<ILOVField*> seen;
        for (CComPtr<ILOVField> level = m_schema; SUCCEEDED(hr) && level;)
        {
            if (std::find(seen.begin(), seen.end(), level.p) != seen.end())
                break;
            seen.push_back(level);
            for (CComPtr<ILOVField> node = level; SUCCEEDED(hr) && node;)
            {
                CComPtr<IVELField> field;
                hr = node->get_Field(&field);
                CComQIPtr<IVELDBField> dbField(field.p);
                CComBSTR tableName;
                if (SUCCEEDED(hr) && dbField && SUCCEEDED(dbField->get_TableName(&tableName)) &&
                    text(tableName) == text(alias))
                    hr = fields->Add(field);
                CComPtr<ILOVField> sibling;
                if (SUCCEEDED(hr))
                    hr = node->get_Sibling(&sibling);
                node = sibling == level ? nullptr : sibling;
            }
            CComPtr<ILOVField> child;
            if (SUCCEEDED(hr))
                hr = level->get_Child(&child);
            level = child;
        }
        if (SUCCEEDED(hr))
            hr = table->put_Name(name);
        if (SUCCEEDED(hr))
            hr = table->put_Alias(alias);
        if (SUCCEEDED(hr))
            hr = table->put_Fields(fields);
        if (SUCCEEDED(hr))
            hr = tables->Add(table);
    }
    if (SUCCEEDED(hr))
        hr = database->put_Tables(tables);
    if (SUCCEEDED(hr))
        hr = payload::save(database, schema);
    return FAILED(hr) ? failure(hr, u"The schema cannot be written") : ServantResult{};
}

ServantResult LovDocument::setMaximumRecords(long maximum)
{
    m_maximumRecords = maximum;
    const HRESULT hr = applyOptions();
    return FAILED(hr) ? failure(hr, u"The row limit cannot be set") : ServantResult{};
}

ServantResult LovDocument::createRowsets(const std::vector<Bytes>& groupPaths, const Bytes& metadata)
{
    m_rowsets.clear();
    bool logonNeeded = false;
    HRESULT hr = addWaitingTables(&logonNeeded);
    if (FAILED(hr))
        return failure(hr, u"The LOV's tables cannot be read");
    if (logonNeeded)
        return {kServantNeedsLogon, u"A logon is needed"};
    CComPtr<IVELRowsetMetaData> meta;
    hr = loadAs(metadata, &meta.p);
    if (FAILED(hr))
        return failure(hr, u"The rowset metadata cannot be read");
    CComPtr<IVELRowsetController> controller;
    hr = m_report->get_RowsetController(&controller);
    for (size_t i = 0; SUCCEEDED(hr) && i < groupPaths.size(); ++i)
    {
        CComPtr<IVELGroupPath> path;
        hr = loadAs(groupPaths[i], &path.p);
        if (FAILED(hr))
            return failure(hr, u"A group path cannot be read");
        CComPtr<IUnknown> rowset;
        hr = controller->CreateRowset(path, meta, 0, &rowset);
        if (hr == KTENGINE_E_PARAMETERSMISSING)
        {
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
            if (!target || rowsInTarget == m_rowsPerRowset)
                hr = startRowset();
            for (LONG c = 0; SUCCEEDED(hr) && c < columns; ++c)
            {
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

ServantResult LovDocument::nextRowset(Bytes* rowset, bool* more)
{
    *more = false;
    if (m_rowsets.empty())
        return {kServantFailure, u"No rowset is left: createRowsets comes first"};
    const HRESULT hr = payload::save(m_rowsets.front(), rowset);
    if (FAILED(hr))
        return failure(hr, u"The rowset cannot be written");
    m_rowsets.pop_front();
    *more = !m_rowsets.empty();
    return {};
}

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
            if (SUCCEEDED(hr) && sameDatabase(own, answered))
                hr = table->put_ConnectionInfo(answered);
        }
    }
    return FAILED(hr) ? failure(hr, u"The connection infos cannot be read") : ServantResult{};
}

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
