// GetValues of the report source: the LOV levels read from the schema, the groups, sorts and
// description fields added to the report, and the fetch of one rowset cursor per group path into the
// engine's composite cursor.
#include "lovds/reportlovdatasource.h"
#include "lovds/reportsource.h"

#include "locale/qnlocale.h"
#include "lovcursor/comerror.h"
#include "lovcursor/lovhelper.h"
#include "win/module.h"

#include <atomic>

using reportsource::kCreateContext;

namespace
{
// Put as the condition on groups over dateTimeField and timeField fields; groups over other types
// keep the options they were created with.
constexpr LONG kDateGroupEachValue = 8;

// The process locale number from the locale library, loaded once. The library exports by name here
// (shared objects have no ordinals); without it the locale is taken as unchanged.
ULONG processLocale(ULONG current)
{
    // The initialiser runs once, on the first call, and a failed load is remembered too: the
    // pointer then stays null for the life of the process and each call returns current, so
    // GetValues sees no change. The library is not freed, which keeps the function pointer valid.
    static const PFN_QnGetProcessLocale get = [] {
        HMODULE library = LoadLibraryW(u"qnlocale-1-0.dll");
        return library ? reinterpret_cast<PFN_QnGetProcessLocale>(GetProcAddress(library, "QnGetProcessLocale"))
                       : nullptr;
    }();
    return get ? get() : current;
}
} // namespace

// The methods below report most failures by throwing. This is where exceptions become HRESULTs,
// since none may cross a COM interface. On failure the caller's cursor is null.
HRESULT CReportLOVDataSource::GetValues(ILOVContext* context, IVELStrings* names, IVELCursor** cursor)
{
    if (!cursor)
        return E_POINTER;
    *cursor = nullptr;
    try
    {
        // Read once per object, so a later change of the limit is not picked up. It must come
        // before buildReport, which copies m_maxRows into the report options. The flag is set
        // after the read, so a throw there leads to a new try.
        if (!m_bMaxRowsRead)
        {
            m_maxRows = getLOVMaxSize();
            m_bMaxRowsRead = true;
        }
        const ULONG locale = processLocale(m_buildLocale);
        // The locale is fixed when the document is created, so a change means a full rebuild. The
        // value set through put_LocaleID is a separate member and plays no part here.
        if (locale != m_buildLocale)
        {
            m_bReportBuilt = false;
            m_buildLocale = locale;
        }
        // Besides a locale change, a new schema, a new definition and loading from XML clear this
        // flag. Otherwise the document is kept and only the fetch below runs.
        if (!m_bReportBuilt)
            buildReport();
        throwIfFailed(getLOV(context, names, cursor));
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return setErrorInfoFromComError(e);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}

// Turns the schema and context into group paths, describes the wanted columns once, and has
// getCursors fetch a rowset per path. A missing document, name list or schema throws E_UNEXPECTED;
// the context is passed on unchecked.
HRESULT CReportLOVDataSource::getLOV(ILOVContext* context, IVELStrings* names, IVELCursor** cursor)
{
    if (!m_pDoc || !names || !m_pSchema)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@CReportLOVDataSource::getLOV", E_UNEXPECTED);
    GroupPathList paths;
    throwIfFailed(buildGroupPaths(context, m_pSchema, paths));
    CComPtr<IVELRowsetMetaData> metadata;
    throwIfFailed(metadata.CoCreateInstance(CLSID_VELRowsetMetaData, nullptr, kCreateContext));
    CComPtr<IVELDatabase> database;
    throwIfFailed(m_pDoc->get_Database(&database));
    // One metadata object is filled here and used for every path, so all rowsets are asked for the
    // same columns.
    throwIfFailed(buildRowsetMeta(database, names, m_pSchema, metadata, false));
    CComPtr<IVELRowsetController> rowsets;
    throwIfFailed(m_pDoc->get_RowsetController(&rowsets));
    // Held rather than thrown at once: missing parameter values are raised through throwOwnError,
    // as buildReport does for a refused logon, and other failures through throwIfFailed.
    const HRESULT hr = getCursors(rowsets, paths, metadata, cursor);
    paths.clear();
    if (hr == KTLOV_E_MISSINGINFO)
        throwOwnError(hr);
    throwIfFailed(hr);
    return S_OK;
}

// An empty path list is no error: the caller then gets a composite cursor without any rowset and
// S_OK.
HRESULT CReportLOVDataSource::getCursors(IVELRowsetController* controller, const GroupPathList& paths,
                                         IVELRowsetMetaData* metadata, IVELCursor** cursor)
{
    if (!m_pDoc || !controller || !metadata)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@CReportLOVDataSource::getCursors", E_UNEXPECTED);
    // Kept in a local pointer until every path has added its rowset. An early return releases it
    // with the rowsets gathered so far, so the caller doesn't receive a partial result.
    CComPtr<IVELCompositeCursor> composite;
    throwIfFailed(composite.CoCreateInstance(CLSID_VELCompositeCursor, nullptr, kCreateContext));
    for (const CComPtr<IVELGroupPath>& path : paths)
    {
        HRESULT hr = applyKnownParameterValues();
        if (FAILED(hr))
            return hr;
        CComPtr<IVELCursor> rowset;
        hr = controller->CreateRowsetCursor(path, metadata, 0, &rowset);
        if (hr == KTENGINE_E_PARAMETERSMISSING)
        {
            // The prompts are collected first, and only if that works does the result become
            // KTLOV_E_MISSINGINFO. The report stays built, so the next GetValues can go straight
            // to the fetch with the new answers, whereas a refused logon makes it build again.
            hr = collectMissingParameters();
            return SUCCEEDED(hr) ? KTLOV_E_MISSINGINFO : hr;
        }
        if (FAILED(hr))
            return hr;
        throwIfFailed(composite->Add(rowset));
    }
    *cursor = composite.Detach();
    return S_OK;
}

// Follows the child links from the top of the schema, one group level per step, and takes the
// siblings of each level as its description fields. The three results run in parallel: for
// Country, Region and City, where City has one sibling, there are three fields, three sort orders
// and description lists of 0, 0 and 1 entries.
HRESULT CReportLOVDataSource::getGroupsFields(IVELDataDefinitionController* controller)
{
    if (!controller)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@getGroupsFields", E_POINTER);
    // A rebuild would otherwise append to the levels of the earlier build and break the match by
    // index.
    m_sortForGroupVec.clear();
    m_descFieldsVec.clear();
    CComPtr<IVELFields> groupFields;
    throwIfFailed(groupFields.CoCreateInstance(CLSID_VELFields, nullptr, kCreateContext));
    // A level met again would repeat forever: a schema is a tree, and a cycle in it is refused.
    std::vector<ILOVField*> seen;
    // A null schema makes no pass and leaves an empty field list; getLOV is what refuses it
    // afterwards.
    for (CComPtr<ILOVField> level = m_pSchema; level;)
    {
        for (ILOVField* s : seen)
            if (s == level.p)
                throwOwnError(E_INVALIDARG);
        // Added after the check, so a level isn't compared with itself. The raw pointers are used
        // for comparison only.
        seen.push_back(level);
        CComPtr<IVELField> field;
        throwIfFailed(level->get_Field(&field));
        throwIfFailed(groupFields->Add(field));
        LOVDSSortOrderEnum order = LOVDSSortOrderNoSort;
        throwIfFailed(level->get_SortOrder(&order));
        m_sortForGroupVec.push_back(order);
        CComPtr<IVELFields> descriptions;
        throwIfFailed(descriptions.CoCreateInstance(CLSID_VELFields, nullptr, kCreateContext));
        CComPtr<ILOVField> sibling;
        throwIfFailed(level->get_Sibling(&sibling));
        // Starts empty for each level, to catch a circle among its siblings. The level itself
        // isn't in it, so a chain of level, A, level is noticed one step later, when A comes round
        // again.
        std::vector<ILOVField*> chain;
        while (sibling)
        {
            for (ILOVField* s : chain)
                if (s == sibling.p)
                    throwOwnError(E_INVALIDARG);
            chain.push_back(sibling);
            CComPtr<IVELField> description;
            throwIfFailed(sibling->get_Field(&description));
            throwIfFailed(descriptions->Add(description));
            // The next sibling goes into its own pointer because the call is made on sibling,
            // which must stay referenced until the call returns.
            CComPtr<ILOVField> next;
            throwIfFailed(sibling->get_Sibling(&next));
            sibling = next;
        }
        // Added even when the level has no siblings, so that entry i always belongs to level i.
        m_descFieldsVec.push_back(descriptions);
        CComPtr<ILOVField> child;
        throwIfFailed(level->get_Child(&child));
        level = child;
    }
    // Stored only after the whole walk has succeeded.
    m_pGroupFields = groupFields;
    return S_OK;
}

// Adds one report group per schema level, in schema order, with its description fields in the
// group header, and then sets the sort directions. It needs the lists from getGroupsFields and the
// tables already in the document.
HRESULT CReportLOVDataSource::addGroupsToReport(IVELDataDefinitionController* dataDefinition,
                                                IVELReportDefinitionController* reportDefinition)
{
    if (!dataDefinition || !reportDefinition)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addGroupsToReport", E_POINTER);
    CComPtr<IVELGroupController> groups;
    throwIfFailed(dataDefinition->get_GroupController(&groups));
    if (!groups)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addGroupsToReport:Fail to get_GroupController", E_POINTER);
    CComPtr<IVELDataDefinition> definition;
    throwIfFailed(dataDefinition->get_DataDefinition(&definition));
    if (!definition)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addGroupsToReport:Fail to get_DataDefinition", E_POINTER);
    CComPtr<IVELReportObjectController> objects;
    throwIfFailed(reportDefinition->get_ReportObjectController(&objects));
    if (!objects)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addGroupsToReport:Fail to get_ReportObjectController",
                                  E_POINTER);
    CComPtr<IVELReportDefinition> layout;
    throwIfFailed(reportDefinition->get_ReportDefinition(&layout));
    if (!layout)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addGroupsToReport:Fail to get_ReportDefinition", E_POINTER);
    CComPtr<IVELDatabase> database;
    throwIfFailed(dataDefinition->get_Database(&database));
    if (!database)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addGroupsToReport:Fail to get_Database", E_POINTER);

    LONG count = 0;
    throwIfFailed(m_pGroupFields->get_Count(&count));
    // getGroupsFields adds one field and one sort order per level, so the counts agree. The loops
    // below rely on it when they index the vectors by group position.
    if (static_cast<size_t>(count) != m_sortForGroupVec.size())
        reportsource::assertion(__LINE__, "numOfFields==m_sortForGroupVec.size()");
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELField> field;
        throwIfFailed(m_pGroupFields->get_Item(i, &field));
        CComPtr<IVELGroup> group;
        throwIfFailed(group.CoCreateInstance(CLSID_VELGroup, nullptr, kCreateContext));
        if (!group)
            reportsource::nullPointer(__LINE__, u"NULL Pointer@addGroupsToReport:Fail to create IVELGroup instance",
                                      E_POINTER);
        CComBSTR formula;
        throwIfFailed(field->get_FormulaForm(&formula));
        CComQIPtr<IVELDBField> dbField(field.p);
        // A level's field must be a database field: the report reads it from a table.
        if (!dbField)
            reportsource::nullPointer(__LINE__, u"NULL Pointer@addGroupsToReport:Fail to findFieldInDatabase",
                                      E_UNEXPECTED);
        CComBSTR alias;
        throwIfFailed(dbField->get_TableName(&alias));
        CComPtr<IVELField> found;
        // The schema's field is looked up again, by formula and table name, in the database of
        // this document, and the group uses the field found there. Null strings are passed as
        // empty ones.
        HRESULT hr = findFieldInDatabase(database, formula ? formula.m_str : u"", alias ? alias.m_str : u"", &found);
        if (FAILED(hr) || !found)
        {
            // The lookup has just posted which table or field it missed: that travels with the failure.
            reportsource::runtimeMessage(__LINE__, u"NULL Pointer@addGroupsToReport:Fail to findFieldInDatabase");
            throw makeComError(E_UNEXPECTED);
        }
        throwIfFailed(group->put_ConditionField(found));
        KtFieldValueTypeEnum type = stringField;
        throwIfFailed(found->get_Type(&type));
        if (type == dateTimeField || type == timeField)
        {
            CComPtr<IUnknown> options;
            throwIfFailed(group->get_Options(&options));
            // Options that don't offer the date interface are left as they are.
            CComQIPtr<IVELDateGroupOptions> dateOptions(options.p);
            if (dateOptions)
                throwIfFailed(dateOptions->put_Condition(kDateGroupEachValue));
        }
        LONG index = 0;
        // The group header is found below through the index the controller hands back, not through
        // i.
        throwIfFailed(groups->Add(i, group, &index));
        IVELFields* descriptions = m_descFieldsVec[static_cast<size_t>(i)];
        LONG descriptionCount = 0;
        throwIfFailed(descriptions->get_Count(&descriptionCount));
        if (descriptionCount > 0)
            throwIfFailed(addDescFieldsToGroupHeader(index, descriptionCount, descriptions, layout, objects, database));
    }
    CComPtr<IVELSortController> sorts;
    throwIfFailed(dataDefinition->get_SortController(&sorts));
    // Runs after all groups are in, as it addresses each sort by the position of its group.
    // Direction 1 is set where isDescending holds, otherwise 0.
    for (LONG i = 0; i < count; ++i)
    {
        const LONG direction = isDescending(m_sortForGroupVec[static_cast<size_t>(i)]) ? 1 : 0;
        throwIfFailed(sorts->SetSortDirection(CComVariant(i), direction));
    }
    return S_OK;
}

// Places the description fields of one level in its group header. Unlike a group field, a
// description that isn't a database field or can't be found is skipped, and the others still go
// in.
HRESULT CReportLOVDataSource::addDescFieldsToGroupHeader(LONG groupIndex, LONG count, IVELFields* descriptionFields,
                                                         IVELReportDefinition* definition,
                                                         IVELReportObjectController* objects, IVELDatabase* database)
{
    if (!definition || !objects)
        reportsource::nullPointer(__LINE__, u"NULL Pointer@addDescFieldsToGroupHeader", E_POINTER);
    CComPtr<IVELArea> area;
    throwIfFailed(definition->get_GroupHeaderArea(groupIndex, &area));
    CComPtr<IVELSections> sections;
    throwIfFailed(area->get_Sections(&sections));
    LONG sectionCount = 0;
    throwIfFailed(sections->get_Count(&sectionCount));
    // Only logged: the code goes on with the first section.
    if (sectionCount != 1)
        reportsource::assertion(__LINE__, "lNumSections == 1");
    CComPtr<IVELSection> section;
    throwIfFailed(sections->get_Item(CComVariant(0), &section));
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELField> field;
        throwIfFailed(descriptionFields->get_Item(i, &field));
        CComBSTR formula;
        throwIfFailed(field->get_FormulaForm(&formula));
        CComQIPtr<IVELDBField> dbField(field.p);
        if (!dbField)
            continue;
        CComBSTR alias;
        throwIfFailed(dbField->get_TableName(&alias));
        CComPtr<IVELField> found;
        HRESULT hr = findFieldInDatabase(database, formula ? formula.m_str : u"", alias ? alias.m_str : u"", &found);
        if (FAILED(hr) || !found)
            continue;
        CComPtr<IVELFieldObject> object;
        throwIfFailed(object.CoCreateInstance(CLSID_VELFieldObject, nullptr, kCreateContext));
        CComBSTR source;
        // The object is bound to the formula of the field found in this document's database, not
        // to that of the schema's field.
        throwIfFailed(found->get_FormulaForm(&source));
        throwIfFailed(object->put_DataSource(source));
        KtFieldValueTypeEnum type = stringField;
        throwIfFailed(found->get_Type(&type));
        throwIfFailed(object->put_FieldValueType(type));
        throwIfFailed(objects->Add(object, section, -1));
    }
    return S_OK;
}
