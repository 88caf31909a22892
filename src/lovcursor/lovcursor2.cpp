// The page-server cursor: rowset cursors of the page server under one composite cursor.
#include "lovcursor/lovcursor2.h"

#include "lovcursor/comerror.h"

#include "divir/trace.h"

namespace
{
constexpr DWORD kCreateContext = 23;
const STrace g_trace("lovCursor2");
} // namespace

// ATL calls this after construction, and a failed result makes the creation of the object fail.
// The holder is attached to the rowset options once, here; the two setters later fill that same
// holder.
HRESULT CLovCursor2::FinalConstruct()
{
    HRESULT hr = m_pRowsetOptions.CoCreateInstance(CLSID_RowsetOptions, nullptr, kCreateContext);
    if (FAILED(hr))
        return hr;
    hr = m_pResolvedInfo.CoCreateInstance(CLSID_ResolvedInfoHolder, nullptr, kCreateContext);
    if (FAILED(hr))
        return hr;
    m_pRowsetOptions->put_ResolvedInfoHolder(m_pResolvedInfo);
    return m_pInner.CoCreateInstance(CLSID_VELCompositeCursor, nullptr, kCreateContext);
}

// Releasing by hand changes the order in one point: DataInterface goes before m_pInner, whereas
// automatic destruction would release m_pInner first.
CLovCursor2::~CLovCursor2()
{
    m_pResolvedInfo.Release();
    m_pRowsetOptions.Release();
    m_pRowsetMeta.Release();
    m_groupPaths.clear();
    DataInterface.Release();
    m_pInner.Release();
}

HRESULT CLovCursor2::InterfaceSupportsErrorInfo(REFIID riid)
{
    return InlineIsEqualGUID(riid, IID_IVELCursor) ? S_OK : S_FALSE;
}

HRESULT CLovCursor2::get_CurrentRecord(IVELRecord** record)
{
    if (!record)
        return E_POINTER;
    if (!m_pInner)
        return E_UNEXPECTED;
    return m_pInner->get_CurrentRecord(record);
}

HRESULT CLovCursor2::MoveFirst()
{
    try
    {
        if (m_batchPosition != 0)
            return E_NOTIMPL;
        // Thrown inside the try block so that the handler below sets the error information along
        // with the code.
        if (!m_pInner)
            throwOwnError(E_UNEXPECTED);
        throwIfFailed(m_pInner->MoveFirst());
        ++m_batchPosition;
        ++m_recordNumber;
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return setErrorInfoFromComError(e);
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}

HRESULT CLovCursor2::MoveNext(VARIANT_BOOL* more)
{
    if (!more)
        return E_POINTER;
    if (!m_pInner)
        return E_UNEXPECTED;
    HRESULT hr = m_pInner->MoveNext(more);
    if (FAILED(hr))
        return hr;
    // The inner cursor has already moved when the limit is tested. With a maximum of 3 and
    // m_recordNumber at 3, *more becomes false even if a fourth row was found, and both counters
    // stay as they are.
    if (m_maxRecords >= 1 && m_recordNumber >= m_maxRecords)
    {
        *more = VARIANT_FALSE;
        return S_OK;
    }
    if (*more != VARIANT_FALSE)
    {
        ++m_batchPosition;
        ++m_recordNumber;
    }
    return S_OK;
}

HRESULT CLovCursor2::get_IsTotalRecordKnown(VARIANT_BOOL* known)
{
    if (known)
        *known = VARIANT_FALSE;
    return S_OK;
}

HRESULT CLovCursor2::get_CurrentRecordNumber(LONG* number)
{
    if (!number)
        return E_POINTER;
    *number = m_recordNumber;
    return S_OK;
}

// The inner cursor alone answers; the row limit shows only in the result of MoveNext.
HRESULT CLovCursor2::get_IsEOF(VARIANT_BOOL* eof)
{
    if (!eof)
        return E_POINTER;
    if (!m_pInner)
        return E_UNEXPECTED;
    return m_pInner->get_IsEOF(eof);
}

// DataInterface must be set beforehand. buildGroupPaths appends to the list, and initRowset opens
// one cursor for each path in it, so a second call adds to what is opened.
void CLovCursor2::prepareRowsets(ILOVField* root, ILOVContext* context, IVELStrings* names)
{
    if (!DataInterface)
        throwOwnError(E_UNEXPECTED);
    throwIfFailed(buildGroupPaths(context, root, m_groupPaths));
    // buildRowsetMetaFromLOV writes null through this pointer, so a reference still held here
    // would be lost without being released.
    m_pRowsetMeta.Release();
    buildRowsetMetaFromLOV(names, root, &m_pRowsetMeta);
}

// Takes the fields straight from the tree's nodes, with no database schema involved. For the names
// City and Code, findChild follows the Child links to City; both names are then looked up on
// City's Sibling chain, where City finds the level node itself. An empty list, an unknown name or
// a node without a field raises an error and leaves *metadata null.
void CLovCursor2::buildRowsetMetaFromLOV(IVELStrings* names, ILOVField* root, IVELRowsetMetaData** metadata)
{
    if (!names || !metadata)
        throwOwnError(E_POINTER);
    *metadata = nullptr;
    CComPtr<IVELRowsetMetaData> made;
    throwIfFailed(made.CoCreateInstance(CLSID_VELRowsetMetaData, nullptr, kCreateContext));
    CComPtr<IVELFields> fields;
    throwIfFailed(made->get_Fields(&fields));
    if (!fields)
        throwOwnError(E_UNEXPECTED);
    LONG count = 0;
    throwIfFailed(names->get_Count(&count));
    if (count == 0)
        throwOwnError(E_INVALIDARG);
    CComBSTR first;
    throwIfFailed(names->get_Item(0, &first));
    CComPtr<ILOVField> level;
    throwIfFailed(findChild(root, first, &level));
    if (!level)
        throwOwnError(E_INVALIDARG);
    for (LONG i = 0; i < count; ++i)
    {
        CComBSTR name;
        throwIfFailed(names->get_Item(i, &name));
        CComPtr<ILOVField> node;
        // Each search starts again at level, so the names need not follow the order of the chain;
        // the fields are added in the order of names.
        throwIfFailed(findSibling(level, name, &node));
        if (!node)
            throwOwnError(E_INVALIDARG);
        CComPtr<IVELField> field;
        throwIfFailed(node->get_Field(&field));
        if (!field)
            throwOwnError(E_INVALIDARG);
        throwIfFailed(fields->Add(field));
    }
    *metadata = made.Detach();
}

void CLovCursor2::setParameterFields(IVELFields* fields) { m_pResolvedInfo->put_ParameterFields(fields); }

void CLovCursor2::setConnectionInfos(IVELConnectionInfos* infos) { m_pResolvedInfo->put_ConnectionInfos(infos); }

// Uses the paths and metadata that prepareRowsets made. With no paths it succeeds without adding a
// child cursor. A failure midway throws, and the cursors added so far stay in m_pInner.
void CLovCursor2::initRowset()
{
    g_trace.write(__LINE__, u"TWLOV: enter initRowset ().");
    if (!DataInterface)
    {
        g_trace.write(__LINE__, u"TWLOV: exit initRowset () failure - expecting DataInterface.");
        throwOwnError(E_UNEXPECTED);
    }
    for (const CComPtr<IVELGroupPath>& path : m_groupPaths)
    {
        g_trace.write(__LINE__, u"TWLOV: before createRowsetCursor.");
        CComPtr<IVELCursor> rowset;
        HRESULT hr = DataInterface->CreateRowsetCursor(m_pRowsetOptions, path, m_pRowsetMeta, &rowset);
        if (FAILED(hr))
        {
            g_trace.write(__LINE__, u"TWLOV: failed to createRowsetCursor - %1.", static_cast<int32_t>(hr));
            throw makeComError(hr);
        }
        g_trace.write(__LINE__, u"TWLOV: after createRowsetCursor.");
        throwIfFailed(m_pInner->Add(rowset));
    }
    // MoveFirst refuses to run unless this is 0.
    m_batchPosition = 0;
    g_trace.write(__LINE__, u"TWLOV: exit initRowset () successfully.");
}

// The data interface itself must answer for the missing-info interface, else the result is
// E_UNEXPECTED. The options are new for each query but share the one holder, so answers already
// stored there go with the question.
HRESULT CLovCursor2::queryOptions(CComPtr<IPageServerMissingInfo>& missing, CComPtr<IPageServerQueryOptions>& options)
{
    if (!DataInterface ||
        FAILED(DataInterface->QueryInterface(IID_IPageServerMissingInfo, reinterpret_cast<void**>(&missing))) ||
        !missing)
        return E_UNEXPECTED;
    HRESULT hr = options.CoCreateInstance(CLSID_PageServerQueryOptions, nullptr, kCreateContext);
    if (FAILED(hr))
        return hr;
    options->put_QueryFlags(0);
    options->put_ResolvedInfoHolder(m_pResolvedInfo);
    return S_OK;
}

// Needs DataInterface and the holder but no group paths, so it can be asked before initRowset. The
// result pointer is cleared first, so it is null if queryOptions fails.
HRESULT CLovCursor2::getMissingConnectionInfos(IVELConnectionInfos** infos)
{
    if (!infos)
        return E_POINTER;
    *infos = nullptr;
    CComPtr<IPageServerMissingInfo> missing;
    CComPtr<IPageServerQueryOptions> options;
    HRESULT hr = queryOptions(missing, options);
    if (FAILED(hr))
        return hr;
    return missing->GetMissingConnectionInfos(options, infos);
}

// Goes through queryOptions on its own, so it does not depend on getMissingConnectionInfos having
// run.
HRESULT CLovCursor2::getMissingParameterFields(IVELFields** fields)
{
    if (!fields)
        return E_POINTER;
    *fields = nullptr;
    CComPtr<IPageServerMissingInfo> missing;
    CComPtr<IPageServerQueryOptions> options;
    HRESULT hr = queryOptions(missing, options);
    if (FAILED(hr))
        return hr;
    return missing->GetMissingParameterFields(options, fields);
}
