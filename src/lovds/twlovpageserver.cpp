// The repository source's page-server road: the LOV's newest instance (or the LOV itself) opened as
// a page-server document once per source, a page-server cursor over its data interface, the host's
// answered logons and parameter values handed to it, and the page server's reports of a failed
// logon or missing values turned into prompt groups.
#include "lovds/twlovdatasource.h"
#include "lovds/reportsource.h"
#include "lovds/twlovsource.h"

#include "lovcursor/comerror.h"
#include "lovcursor/lovcursor2.h"
#include "module/moduleglobals.h"
#include "repository/pageserver.h"

#include "atl/variant.h"

namespace
{
constexpr OLECHAR kReportFactoryService[] = u"PSReportFactory";
constexpr OLECHAR kDocumentUriPrefix[] = u"vqcuid:///";
constexpr HRESULT kLogonFailed = static_cast<HRESULT>(0x8004100F);
constexpr LONG kScheduleSucceeded = 1;

// Three codes count as the same report, that parameter values are missing. getValuesFromPS turns
// them into prompts, and getResolvedMissingConnectionInfo tolerates them.
bool parametersMissing(HRESULT hr)
{
    return hr == static_cast<HRESULT>(0x8004100E) || hr == static_cast<HRESULT>(0x80042009) ||
           hr == static_cast<HRESULT>(0x8004101A);
}

// A report of missing information that names nothing to ask for cannot be answered by the host.
[[noreturn]] void nothingToPrompt(const char16_t* message)
{
    // Records the message as error information and then raises E_FAIL. Called from the inner
    // handler of getValuesFromPS, the exception reaches the outer one and becomes the method's
    // result.
    reportComError(E_FAIL, CLSID_TWLOVDataSource, CComBSTR(kErrorSource), CComBSTR(u"getValuesFromPS"),
                   CComBSTR(message));
    throw makeComError(E_FAIL);
}
} // namespace

// Opens the document if needed, prepares a cursor, applies what the host has answered and only
// then starts the rowset. If the page server lacks logons or parameter values, the prompts go into
// the handler and the result is KTLOV_E_MISSINGINFO; after the host's answers a further call picks
// them up. *cursor is written only on success.
HRESULT CTWLOVDataSource::getValuesFromPS(ILOVContext* context, IVELStrings* names, IVELCursor** cursor)
{
    twlovsource::trace(__LINE__, u"TWLOV: Enter getValuesFromPS()");
    HRESULT result = S_OK;
    try
    {
        // The document outlives the call, so a repeat after prompting skips the instance search
        // and the opening.
        if (!m_pPSDocument)
        {
            if (!m_pOrraStore)
                throwIfFailed(getDerurezoviSessionFromDerurezoviToken());
            CComBSTR documentCuid;
            // The known CUID is the fallback document; it is replaced below only by an instance
            // that ran successfully.
            if (m_bstrRptInstanceCUID)
            {
                documentCuid.Attach(SysAllocStringByteLen(reinterpret_cast<const char*>(m_bstrRptInstanceCUID.m_str),
                                                          SysStringByteLen(m_bstrRptInstanceCUID)));
                if (!documentCuid)
                    throwOwnError(E_OUTOFMEMORY);
            }
            CComPtr<ISOrraObject> instance;
            // A failed search is not an error, since the source then opens the document under the
            // fallback CUID.
            if (SUCCEEDED(getReportInstanceFromCUID(m_bstrRptInstanceCUID, &instance)) && instance)
            {
                CComPtr<ISOrraSchedulingInfo> schedule;
                throwIfFailed(instance->get_SchedulingInfo(&schedule));
                LONG status = 9;
                throwIfFailed(schedule->get_Status(&status));
                if (status == kScheduleSucceeded)
                {
                    twlovsource::trace(__LINE__, u"TWLOV: Found LOV instance.");
                    // The old string must go first, because get_CUID writes a new pointer over it
                    // without freeing it.
                    documentCuid.Empty();
                    throwIfFailed(instance->get_CUID(&documentCuid));
                }
            }
            CComPtr<IUnknown> service;
            throwIfFailed(m_pSession->GetService(CComBSTR(u""), CComBSTR(kReportFactoryService), &service));
            CComPtr<IPageServerReportFactory> factory;
            if (!service ||
                FAILED(service->QueryInterface(IID_IPageServerReportFactory, reinterpret_cast<void**>(&factory))) ||
                !factory)
                return E_UNEXPECTED;
            std::u16string uri = kDocumentUriPrefix;
            uri += documentCuid ? documentCuid.m_str : u"";
            CComVariant uriValue(uri.c_str());
            if (!uriValue.bstrVal)
                throwOwnError(E_OUTOFMEMORY);
            throwIfFailed(factory->OpenDocument(uriValue, &m_pPSDocument));
            // Read and set under the lock: another source may be opening its first document now.
            CS_Wrapper::Guard guard(g_moduleLock);
            // Only the first document opened is kept in the module-wide pointer; later ones leave
            // it as it is. This source works with its own m_pPSDocument either way.
            if (!g_cachedPSDocument && m_pPSDocument)
                g_cachedPSDocument = m_pPSDocument;
        }

        CComPtr<IPageServerDataInterface> data;
        if (FAILED(m_pPSDocument->QueryInterface(IID_IPageServerDataInterface, reinterpret_cast<void**>(&data))) ||
            !data)
        {
            twlovsource::trace(__LINE__, u"TWLOV: page server data interface is not supported.");
            throwOwnError(E_NOTIMPL);
        }

        CComObject<CLovCursor2>* lovCursor = nullptr;
        throwIfFailed(CComObject<CLovCursor2>::CreateInstance(&lovCursor));
        // CreateInstance returns an object with no reference on it. This pointer takes the first
        // one, so an exception further down releases the cursor; lovCursor itself is only
        // borrowed.
        CComPtr<IVELCursor> held(static_cast<IVELCursor*>(lovCursor));
        if (lovCursor->DataInterface.p != data.p)
            lovCursor->DataInterface = data;
        // Zero means no limit. Otherwise the page server and the cursor are given the same number.
        if (m_maxRows > 0)
        {
            data->put_MaxRecords(m_maxRows);
            lovCursor->setMaxRecords(m_maxRows);
        }
        if (!m_pSchema)
        {
            CComPtr<ILOVField> schema;
            // Called for its side effect: it fills m_pSchema, which prepareRowsets reads next. The
            // local pointer only receives the extra reference.
            throwIfFailed(get_Schema(&schema));
        }
        lovCursor->prepareRowsets(m_pSchema, context, names);

        MissingInfoHandler* handler = getMissingInfoHandler();
        if (!handler)
        {
            twlovsource::runtimeMessage(__LINE__, u"NULL MissingInfoHandler pointer@CTWLOVDataSource::GetValues");
            throwOwnError(E_OUTOFMEMORY);
        }
        twlovsource::trace(__LINE__, u"TWLOV: handle resolved parameter values.");
        CComPtr<IVELFields> parameters;
        throwIfFailed(getResolvedMissingParameterInfo(lovCursor, &parameters));
        // Null means there was nothing to apply, and the cursor keeps its own state. The
        // connections below follow the same rule.
        if (parameters)
            lovCursor->setParameterFields(parameters);
        twlovsource::trace(__LINE__, u"TWLOV: handle resolved database connections.");
        CComPtr<IVELConnectionInfos> connections;
        throwIfFailed(getResolvedMissingConnectionInfo(lovCursor, &connections));
        if (connections)
            lovCursor->setConnectionInfos(connections);

        twlovsource::trace(__LINE__, u"TWLOV: start to initialize rowset cursor.");
        try
        {
            // Answered values and logons must be in the cursor by now, because the page server's
            // complaints about missing ones are sorted out in the handler below.
            lovCursor->initRowset();
        }
        catch (const _com_error& e)
        {
            setErrorInfoFromComError(e);
            const HRESULT hr = e.Error();
            if (hr == kLogonFailed)
            {
                twlovsource::trace(__LINE__, u"TWLOV: failed to initialize rowset cursor - DB logon failed.");
                CComPtr<IVELConnectionInfos> missing;
                throwIfFailed(lovCursor->getMissingConnectionInfos(&missing));
                LONG count = 0;
                if (missing)
                    throwIfFailed(missing->get_Count(&count));
                if (count <= 0)
                {
                    twlovsource::assertion(__LINE__, "cConns > 0");
                    nothingToPrompt(u"The database logon failed, and the page server names no connection to log on to.");
                }
                // This collection counts from 0, unlike the repository collections, which count
                // from 1.
                for (LONG i = 0; i < count; ++i)
                {
                    CComPtr<IVELConnectionInfo> connection;
                    throwIfFailed(missing->get_Item(i, &connection));
                    throwIfFailed(handler->handleTableLogonFailure(connection));
                }
                // Replaces the logon error with the code that tells the host to ask the user. The
                // prompts just added stay in the handler, which belongs to the source and outlives
                // this call.
                throwOwnError(KTLOV_E_MISSINGINFO);
            }
            if (parametersMissing(hr))
            {
                twlovsource::trace(__LINE__, u"TWLOV: failed to initialize rowset cursor - missing parameter values.");
                CComPtr<IVELFields> missing;
                throwIfFailed(lovCursor->getMissingParameterFields(&missing));
                LONG count = 0;
                if (missing)
                    throwIfFailed(missing->get_Count(&count));
                if (count <= 0)
                    nothingToPrompt(u"Parameter values are missing, and the page server names no parameter.");
                throwIfFailed(handler->addParameterPromptGroups(missing));
                throwOwnError(KTLOV_E_MISSINGINFO);
            }
            twlovsource::kTrace.write(__LINE__, u"TWLOV: failed to initialize rowset cursor. %1", static_cast<int32_t>(hr));
            // Any other failure passes on unchanged, so the caller sees the original code.
            throw;
        }
        twlovsource::trace(__LINE__, u"TWLOV: initialize rowset cursor successfully.");
        *cursor = held.Detach();
        result = S_OK;
    }
    catch (const _com_error& e)
    {
        result = setErrorInfoFromComError(e);
    }
    twlovsource::kTrace.write(__LINE__, u"TWLOV: exit getValuesFromPS() - %1.", static_cast<int32_t>(result));
    return result;
}

// Collects the connections for which the host has supplied a logon. With three reported and
// answers for the first and third, the list holds two. When none is answered, *infos is not
// written and the result is still S_OK, so the caller must pass in a null pointer.
HRESULT CTWLOVDataSource::getResolvedMissingConnectionInfo(CLovCursor2* cursor, IVELConnectionInfos** infos)
{
    CComPtr<IVELConnectionInfos> missing;
    HRESULT hr = cursor->getMissingConnectionInfos(&missing);
    // A complaint about missing parameters says nothing about the logons, so the work goes on with
    // whatever connections were named, possibly none.
    if (FAILED(hr) && !parametersMissing(hr))
        return hr;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
    {
        twlovsource::runtimeMessage(__LINE__,
                                    u"NULL MissingInfoHandler pointer@CTWLOVDataSource::getResolvedMissingConnectionInfo");
        return E_OUTOFMEMORY;
    }
    LONG count = 0;
    if (missing)
    {
        hr = missing->get_Count(&count);
        if (FAILED(hr))
            return hr;
    }
    if (count < 1)
        return S_OK;
    CComPtr<IVELConnectionInfos> updated;
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELConnectionInfo> connection;
        hr = missing->get_Item(i, &connection);
        if (FAILED(hr))
            return hr;
        SHORT applied = 0;
        hr = handler->updateTableLogonInfo(connection, &applied);
        if (FAILED(hr))
            return hr;
        // Zero means no answer of the host was applied to this connection, and it is left out of
        // the list.
        if (applied == 0)
            continue;
        // Created only for the first answered connection, so that a null result means nothing was
        // answered.
        if (!updated)
        {
            hr = updated.CoCreateInstance(CLSID_VELConnectionInfos, nullptr, twlovsource::kCreateContext);
            if (FAILED(hr))
                return hr;
        }
        hr = updated->Add(connection);
        if (FAILED(hr))
            return hr;
    }
    *infos = updated.Detach();
    return S_OK;
}

// Counterpart for parameters: the handler matches the missing fields with the host's answers. Here
// any failed query is returned, without the tolerance for missing-parameter codes that the
// connection method has.
HRESULT CTWLOVDataSource::getResolvedMissingParameterInfo(CLovCursor2* cursor, IVELFields** fields)
{
    CComPtr<IVELFields> missing;
    HRESULT hr = cursor->getMissingParameterFields(&missing);
    if (FAILED(hr))
        return hr;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
    {
        twlovsource::runtimeMessage(__LINE__,
                                    u"NULL MissingInfoHandler pointer@CTWLOVDataSource::getResolvedMissingParameterInfo");
        // Raised here where the connection method returns the same code; getValuesFromPS ends with
        // the same result for both.
        throwOwnError(E_OUTOFMEMORY);
    }
    // With no missing parameters, *fields is not written and the caller's null pointer tells it to
    // skip setParameterFields.
    if (missing)
        return handler->getResolvedParameterFields(missing, fields);
    return S_OK;
}
