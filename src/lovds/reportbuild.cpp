// The report build of the report source: the document and its options, the tables of the query
// definition with their logons, the joins, and the parameter operations the cursor fetch uses.
#include "lovds/reportlovdatasource.h"
#include "lovds/reportsource.h"

#include "lovcursor/comerror.h"

using reportsource::kCreateContext;

namespace
{
// Key under which getParameterInfo puts kParametersNeedingValues into the property bag, narrowing
// the fields that GetParameterFields gives back.
constexpr OLECHAR kOptionsKey[] = u"Options";
constexpr LONG kParametersNeedingValues = 3;
} // namespace

// The steps build on each other: tables go in before the joins that name them, and before the
// groups, whose fields addGroupsToReport looks up in the document's database. Any failure leaves
// by exception, so the later steps don't run.
void CReportLOVDataSource::buildReport()
{
    // Replaces m_pDoc with a new document on every build, so tables and groups from an earlier or
    // half-finished build don't pile up.
    throwIfFailed(createReportDocument());
    CComPtr<IVELQueryDefinition> definition = m_pQueryDefinition;
    // The assertion only logs. A null definition is stopped by addTablesToReport, which throws
    // E_POINTER.
    if (!definition)
        reportsource::assertion(__LINE__, "pQEDef!=NULL");
    if (!m_pDoc)
        reportsource::assertion(__LINE__, "m_pDoc!=0");
    CComPtr<IVELDatabaseController> database;
    throwIfFailed(m_pDoc->get_DatabaseController(&database));
    // The result is held rather than thrown at once because a refused logon is raised differently
    // from other failures. In both cases m_bReportBuilt stays false, so the next GetValues starts
    // again with a fresh document.
    const HRESULT tables = addTablesToReport(definition, database);
    // The prompt groups are the system's own answer: no engine description travels with it.
    if (tables == KTLOV_E_MISSINGINFO)
        throwOwnError(tables);
    throwIfFailed(tables);
    throwIfFailed(addJoinsToReport(definition, database));
    CComPtr<IVELDataDefinitionController> dataDefinition;
    throwIfFailed(m_pDoc->get_DataDefinitionController(&dataDefinition));
    // Must run before addGroupsToReport: it fills m_pGroupFields, m_sortForGroupVec and
    // m_descFieldsVec, which that method reads by the same index.
    throwIfFailed(getGroupsFields(dataDefinition));
    CComPtr<IVELReportDefinitionController> reportDefinition;
    throwIfFailed(m_pDoc->get_ReportDefinitionController(&reportDefinition));
    throwIfFailed(addGroupsToReport(dataDefinition, reportDefinition));
    // Set last, so that a throw in any earlier step makes the next GetValues build again.
    m_bReportBuilt = true;
}

HRESULT CReportLOVDataSource::createReportDocument()
{
    CComPtr<IVELReportDocument> document;
    throwIfFailed(document.CoCreateInstance(CLSID_VELReportDocument, nullptr, kCreateContext));
    // Stored before it is set up because updateReportOptions works on m_pDoc. If a later call
    // throws, the unfinished document stays here until the next build replaces it.
    m_pDoc = document;
    throwIfFailed(m_pDoc->put_EngineLocation(CComBSTR(kEngineLocationInProcess)));
    // This is the locale GetValues compares with the process locale; when they differ it stores
    // the new one and rebuilds, so the document follows it.
    throwIfFailed(m_pDoc->put_Locale(m_buildLocale));
    throwIfFailed(m_pDoc->NewReport());
    // Comes after NewReport, since the options are read from the report that call starts.
    return updateReportOptions();
}

// The options object read from the document is not written to. The changes go to a clone, which
// ModifyReportOptions then applies in one step.
HRESULT CReportLOVDataSource::updateReportOptions()
{
    if (!m_pDoc)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@updateReportOptions", E_POINTER);
    CComPtr<IVELReportOptions> options;
    throwIfFailed(m_pDoc->get_ReportOptions(&options));
    CComPtr<IVELReportOptions> copy;
    throwIfFailed(options->Clone(VARIANT_TRUE, &copy));
    throwIfFailed(copy->put_SkipNullGroupValues(VARIANT_TRUE));
    throwIfFailed(copy->put_DistinctRows(VARIANT_TRUE));
    throwIfFailed(copy->put_CaseSensitive(VARIANT_FALSE));
    // Zero or a negative m_maxRows leaves the engine's own limit as it is; 500 caps the read at
    // 500 records. GetValues reads m_maxRows before the first build, so it is known here.
    if (m_maxRows > 0)
        throwIfFailed(copy->put_MaxRecordsToRead(m_maxRows));
    throwIfFailed(m_pDoc->ModifyReportOptions(copy));
    return S_OK;
}

// Failures of the table collection are thrown, while those of the logon and of AddTable are
// returned, so that buildReport can tell KTLOV_E_MISSINGINFO from the rest. The first refused
// logon ends the loop; the tables after it are not tried until a later build.
HRESULT CReportLOVDataSource::addTablesToReport(IVELQueryDefinition* definition, IVELDatabaseController* controller)
{
    if (!definition || !controller)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addTablesToReport", E_POINTER);
    CComPtr<IVELTables> tables;
    throwIfFailed(definition->get_Tables(&tables));
    if (!tables)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addTablesToReport: Fail to get tables", E_POINTER);
    LONG count = 0;
    throwIfFailed(tables->get_Count(&count));
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELTable> table;
        throwIfFailed(tables->get_Item(i, &table));
        SHORT applied = 0;
        // Known logon details have to be on the table before AddTable, because that call is where
        // a refused logon shows up.
        HRESULT hr = updateTableLogonInfo(table, &applied);
        if (FAILED(hr))
            return hr;
        hr = controller->AddTable(table, CComVariant());
        if (hr == KTENGINE_E_LOGONFAILED)
        {
            // When the handler accepts the connection, its success becomes KTLOV_E_MISSINGINFO,
            // which tells the caller to ask for logon details. When the handler itself fails, for
            // example with E_OUTOFMEMORY, that code goes up unchanged.
            hr = handleTableLogonFailure(table);
            return SUCCEEDED(hr) ? KTLOV_E_MISSINGINFO : hr;
        }
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Lets the prompt handler fill in or exchange the table's connection, using what it has learned
// from earlier prompts.
HRESULT CReportLOVDataSource::updateTableLogonInfo(IVELTable* table, SHORT* applied)
{
    if (!table)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@updateTableLogonInfo", E_POINTER);
    CComPtr<IVELConnectionInfo> connection;
    HRESULT hr = table->get_ConnectionInfo(&connection);
    if (FAILED(hr))
        return hr;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
        return E_OUTOFMEMORY;
    // A second pointer to the same object: the original stays in connection, so the comparison
    // below can tell whether the handler put another object in its place.
    CComPtr<IVELConnectionInfo> updated = connection;
    hr = handler->updateTableLogonInfo(updated, applied);
    if (FAILED(hr))
        return hr;
    // The table is written only when the handler exchanged the object; otherwise it already holds
    // the right one.
    if (updated.p != connection.p)
        return table->put_ConnectionInfo(updated);
    return hr;
}

// Gives the refused connection to the same handler object that serves GetMissingInfo and
// SetMissingInfo, which is how the client gets to see the logon prompt.
HRESULT CReportLOVDataSource::handleTableLogonFailure(IVELTable* table)
{
    if (!table)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@handleTableLogonFailure", E_POINTER);
    CComPtr<IVELConnectionInfo> connection;
    HRESULT hr = table->get_ConnectionInfo(&connection);
    if (FAILED(hr))
        return hr;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
        return E_OUTOFMEMORY;
    return handler->handleTableLogonFailure(connection);
}

// The query definition and the report use different join types, so each query join is copied into
// a new IVELTableJoin. A definition without joins adds none and succeeds.
HRESULT CReportLOVDataSource::addJoinsToReport(IVELQueryDefinition* definition, IVELDatabaseController* controller)
{
    if (!definition || !controller)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addJoinsToReport", E_POINTER);
    CComPtr<IVELQueryJoins> joins;
    throwIfFailed(definition->get_TableJoins(&joins));
    if (!joins)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addJoinsToReport:Fail to get_TableJoin", E_POINTER);
    LONG count = 0;
    throwIfFailed(joins->get_Count(&count));
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELQueryJoin> join;
        throwIfFailed(joins->get_Item(i, &join));
        CComPtr<IVELTableJoin> copy;
        throwIfFailed(copy.CoCreateInstance(CLSID_VELTableJoin, nullptr, kCreateContext));
        throwIfFailed(copyTableJoin(join, copy));
        throwIfFailed(controller->AddTableJoin(copy));
    }
    return S_OK;
}

// Flattens the links of a join into two parallel name lists: entry i of the source fields is
// matched with entry i of the target fields. Two links on id and lang give {id, lang} on both
// sides.
HRESULT CReportLOVDataSource::copyTableJoin(IVELQueryJoin* source, IVELTableJoin* target)
{
    CComBSTR sourceTable;
    CComBSTR targetTable;
    throwIfFailed(source->get_SourceTable(&sourceTable));
    throwIfFailed(source->get_TargetTable(&targetTable));
    throwIfFailed(target->put_SourceTable(sourceTable));
    throwIfFailed(target->put_TargetTable(targetTable));

    CComPtr<IVELQueryJoinLinks> links;
    throwIfFailed(source->get_Links(&links));
    CComPtr<IVELStrings> sourceNames;
    CComPtr<IVELStrings> targetNames;
    throwIfFailed(sourceNames.CoCreateInstance(CLSID_VELStrings, nullptr, kCreateContext));
    throwIfFailed(targetNames.CoCreateInstance(CLSID_VELStrings, nullptr, kCreateContext));
    LONG count = 0;
    // A null link collection counts as zero links, so both lists stay empty.
    if (links)
        throwIfFailed(links->get_Count(&count));
    // Without links there is no operator: the join is then an equal join.
    ULONG linkOperator = 0;
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELQueryJoinLink> link;
        throwIfFailed(links->get_Item(i, &link));
        CComPtr<IVELField> sourceField;
        CComPtr<IVELField> targetField;
        throwIfFailed(link->get_SourceField(&sourceField));
        throwIfFailed(link->get_TargetField(&targetField));
        // Checked before either name is added, so the two lists can't get out of step.
        if (!sourceField || !targetField)
            reportsource::nullPointer(__LINE__, u"NULL Pointer@copyTableJoin", E_POINTER);
        CComBSTR name;
        throwIfFailed(sourceField->get_Name(&name));
        throwIfFailed(sourceNames->Add(name));
        // The string is reused for the target name. get_Name writes over the raw pointer, so
        // without this the source name would leak.
        name.Empty();
        throwIfFailed(targetField->get_Name(&name));
        throwIfFailed(targetNames->Add(name));
        // Each link overwrites the operator, so with several links the last one decides the join
        // type below.
        throwIfFailed(link->get_LinkOperator(&linkOperator));
    }
    ULONG kind = 0;
    throwIfFailed(source->get_JoinKind(&kind));
    throwIfFailed(target->put_JoinType(mapJoinType(kind, linkOperator)));
    throwIfFailed(target->put_SourceFields(sourceNames));
    throwIfFailed(target->put_TargetFields(targetNames));
    return S_OK;
}

// The link operator counts only for join kind 1; the other kinds map to a fixed type. So (1, 16)
// gives 5, but (4, 16) gives 2. An unknown kind or operator falls back to 0, the equal join.
LONG CReportLOVDataSource::mapJoinType(ULONG joinKind, ULONG linkOperator)
{
    switch (joinKind)
    {
    case 1:
        switch (linkOperator)
        {
        case 8: return 8;
        case 16: return 5;
        case 32: return 7;
        case 64: return 4;
        case 128: return 6;
        default: return 0;
        }
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}

// Both out pointers must be valid, as the controller is used again through its own out pointer at
// the end. A missing document throws; engine failures are returned, and a controller already
// handed out then belongs to the caller, whose smart pointer releases it.
HRESULT CReportLOVDataSource::getParameterInfo(IVELParameterController** controller, IVELFields** fields)
{
    if (!m_pDoc)
        reportsource::nullPointer(__LINE__, u"NULL Document Pointer@getParameterInfo", E_UNEXPECTED);
    CComPtr<IVELDataDefinitionController> dataDefinition;
    HRESULT hr = m_pDoc->get_DataDefinitionController(&dataDefinition);
    if (FAILED(hr))
        return hr;
    hr = dataDefinition->get_ParameterController(controller);
    if (FAILED(hr))
        return hr;
    CComPtr<IVELPropertyBag> options;
    hr = options.CoCreateInstance(CLSID_VELPropertyBag, nullptr, kCreateContext);
    if (SUCCEEDED(hr))
        hr = options->put_LongValue(CComBSTR(kOptionsKey), kParametersNeedingValues);
    if (FAILED(hr))
        return hr;
    return (*controller)->GetParameterFields(options, fields);
}

// getCursors calls this before each rowset, so answers the handler has already resolved are in
// place when the engine looks for parameter values.
HRESULT CReportLOVDataSource::applyKnownParameterValues()
{
    CComPtr<IVELParameterController> controller;
    CComPtr<IVELFields> fields;
    HRESULT hr = getParameterInfo(&controller, &fields);
    if (FAILED(hr))
        return hr;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
        return E_OUTOFMEMORY;
    return handler->applyResolvedParameterValues(controller, fields);
}

// Called once the engine has reported missing parameters. The fields still needing values become
// prompt groups in the handler; getCursors turns a success here into KTLOV_E_MISSINGINFO.
HRESULT CReportLOVDataSource::collectMissingParameters()
{
    CComPtr<IVELParameterController> controller;
    CComPtr<IVELFields> fields;
    HRESULT hr = getParameterInfo(&controller, &fields);
    if (FAILED(hr))
        return hr;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
        return E_OUTOFMEMORY;
    return handler->addParameterPromptGroups(fields);
}
