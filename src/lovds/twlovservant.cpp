// The servant road of the repository source: GetValues over the LOV servant of the Java server, its
// prompts through the servant's codes, the servant document's creation and end, and ILOVReport and
// IReportData over the servant.
#include "lovds/twlovdatasource.h"
#include "lovds/twlovservantdocument.h"

#include "lovds/reportsource.h"
#include "lovds/twlovsource.h"

#include "lovcursor/comerror.h"
#include "lovcursor/lovcursor.h"
#include "lovcursor/lovhelper.h"
#include "module/ktlogger.h"
#include "module/moduleglobals.h"
#include "reportengine/grouppath.h"
#include "reportengine/rowset.h"
#include "reportengine/rowsetmeta.h"

#include "orb/exceptions.h"
#include "orb/jtc.h"
#include "win/codepage.h"

#include <memory>
#include <string>

namespace
{
// These codes are positive, so a plain test for a negative result does not catch them.
constexpr CORBA_Long kServantNeedsLogon = 0x1001;
constexpr CORBA_Long kServantNeedsParameters = 0x1002;
// The top bit makes these failures as HRESULTs. The cast is needed because 0x80044064 does not fit
// a signed 32-bit number as written.
constexpr HRESULT kLogonNeeded = static_cast<HRESULT>(0x80044064);
constexpr HRESULT kParametersNeeded = static_cast<HRESULT>(0x80044065);
// Counts the first try as well, so a lost connection is followed by two more tries at most.
constexpr int kAttempts = 3;

// A counted servant reference, released at the end of its scope.
struct ServantRef
{
    // Takes over the caller's reference without adding one.
    explicit ServantRef(ZMA_ZMAjavaserver_JavaServer* p) : servant(p) {}
    ~ServantRef() { OBRelease(servant); }
    // A copy would release the same reference a second time.
    ServantRef(const ServantRef&) = delete;
    ServantRef& operator=(const ServantRef&) = delete;
    ZMA_ZMAjavaserver_JavaServer* operator->() const { return servant; }
    // Hands the reference on and leaves null behind, so the destructor no longer releases it.
    ZMA_ZMAjavaserver_JavaServer* detach() { return std::exchange(servant, nullptr); }
    ZMA_ZMAjavaserver_JavaServer* servant;
};

using ErrorRecord = std::unique_ptr<ZMA_ZMAktlov_ErrorInfo>;
using Octets = std::unique_ptr<ZMA_ZMAktlov_SeqOctet>;

// Widens character by character, which is enough because a decimal number has only ASCII digits
// and perhaps a minus sign.
std::u16string numberText(long value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// A wide copy of a null-terminated text; null stays empty.
const CORBA_WChar* wide(const WCHAR* text) { return text ? text : u""; }

// The run-time message and assertion of a failed fetch.
void fetchFailure(int line, const std::u16string& message)
{
    twlovsource::assertion(line, "false");
    twlovsource::runtimeMessage(line, message.c_str());
}

// A servant that asks for information but names nothing to ask for: prompting would repeat for ever.
[[noreturn]] void nothingToPrompt(const char16_t* message)
{
    // The error is reported before the exception is made, and the throw ends the request instead
    // of sending the user back to a prompt with nothing in it.
    reportComError(E_FAIL, CLSID_TWLOVDataSource, CComBSTR(kErrorSource), CComBSTR(u"createRowsets"),
                   CComBSTR(message));
    throw makeComError(E_FAIL);
}

// Turns the ORB exception into a COM error under E_FAIL, with the exception's reason as the
// description.
HRESULT reportSystemException(const CORBA_SystemException& e)
{
    const std::u16string reason = win::fromUtf8(e.reason());
    return reportComError(E_FAIL, CLSID_TWLOVDataSource, CComBSTR(kErrorSource), CComBSTR(u"CORBA_SystemException "),
                          CComBSTR(reason.c_str()));
}
} // namespace

// ---- the document holder ----

HRESULT TWLOVServantDocument::create(ZMA_ZMAjavaserver_JavaServer* servant, CORBA_Long id,
                                     CComPtr<TWLOVServantDocument>& holder)
{
    // Takes over the servant reference from the start, so it is released even when the holder
    // cannot be created.
    ServantRef reference(servant);
    CComObject<TWLOVServantDocument>* made = nullptr;
    const HRESULT hr = CComObject<TWLOVServantDocument>::CreateInstance(&made);
    if (FAILED(hr))
        return hr;
    // Only now that the holder exists does the reference move to it; FinalRelease gives it back.
    made->m_servant = reference.detach();
    made->m_id = id;
    // CreateInstance leaves the reference count at 0; this assignment takes the first reference
    // and releases whatever the pointer held before.
    holder = made;
    return S_OK;
}

// The document lives in the server it was created on. It counts as current only while the server
// is marked as started and the module's servant is the very pointer kept here.
bool TWLOVServantDocument::onCurrentServer() const
{
    CS_Wrapper::Guard guard(g_moduleLock);
    return m_servant && g_servantStarted && g_zmaKtLov == m_servant;
}

// Ends the document on the server when the last reference goes, be it held by the data source or
// by a cursor. Failures are only logged or reported, because Release has no way to return them.
void TWLOVServantDocument::FinalRelease()
{
    // The last Release can come on a thread that the ORB's thread library did not create, so the
    // thread is adopted before the lock and the remote call are used.
    JTCAdoptCurrentThread adopt;
    CS_Wrapper::Guard guard(g_moduleLock);
    // Declared after the guard, so the reference is released while the module lock is still held.
    ServantRef servant(std::exchange(m_servant, nullptr));
    // On another server the id would mean nothing or belong to someone else's document, so no
    // termination is sent. The reference is still released.
    if (!servant.servant || !g_servantStarted || g_zmaKtLov != servant.servant)
        return;
    // No exception may leave here, since the caller is a COM Release; the last handler takes what
    // the others do not name.
    try
    {
        ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
        const CORBA_Long result = servant->terminationEx(m_id, raw);
        ErrorRecord error(raw);
        if (result < 0 && error)
            CTWLOVDataSource::reportServantError(*error, u"terminationEx ");
    }
    catch (const CORBA_COMM_FAILURE&)
    {
        g_servantStarted = false; // the module lock is held already
        twlovsource::runtimeMessage(__LINE__, u"CTWLOVDataSource::FinalRelease() caught CORBA_COMM_FAILURE exception");
    }
    catch (const CORBA_SystemException&)
    {
        twlovsource::runtimeMessage(__LINE__, u"CTWLOVDataSource::FinalRelease() caught CORBA_SystemException exception");
    }
    catch (const CORBA_Exception&)
    {
        twlovsource::runtimeMessage(__LINE__, u"CTWLOVDataSource::FinalRelease() caught CORBA_Exception exception");
    }
    catch (...)
    {
        twlovsource::runtimeMessage(__LINE__, u"CTWLOVDataSource::FinalRelease() caught ... exception");
        twlovsource::assertion(__LINE__, "0");
    }
}

// ---- translations and records ----

HRESULT CTWLOVDataSource::servantErrorToHResult(CORBA_Long code)
{
    // Translates the servant's codes into failing HRESULTs: 0x1001 becomes 0x80044064, 0x1002
    // becomes 0x80044065 and -1 becomes E_FAIL. Even 0 ends in the default branch, so callers must
    // test for success before they translate.
    switch (code)
    {
    case kServantNeedsLogon:
        return kLogonNeeded;
    case kServantNeedsParameters:
        return kParametersNeeded;
    case -1:
        return E_FAIL;
    default:
        // A code without a translation is never a success.
        twlovsource::assertion(__LINE__, "false");
        return E_UNEXPECTED;
    }
}

// Reports a servant's error record as a COM error, with the operation's name and the record's
// text; a null text is reported as empty.
HRESULT CTWLOVDataSource::reportServantError(const ZMA_ZMAktlov_ErrorInfo& error, const char16_t* operation)
{
    const HRESULT hr = servantErrorToHResult(error.errCode);
    const CORBA_WChar* message = error.errmsg.in();
    return reportComError(hr, CLSID_TWLOVDataSource, CComBSTR(kErrorSource), CComBSTR(operation),
                          CComBSTR(message ? message : u""));
}

// ---- the document ----

bool CTWLOVDataSource::servantDocumentUsable()
{
    // A set flag alone is not enough: another request or data source may have restarted the server
    // since, so the holder is compared with the current servant each time.
    if (m_bServantInitialized && (!m_pServantDocument || !m_pServantDocument->onCurrentServer()))
    {
        // The server that holds the document is gone or replaced: the next call creates a new one.
        m_bServantInitialized = false;
        m_pServantDocument.Release();
    }
    return m_bServantInitialized;
}

// Starts the server if needed, ends the earlier document and creates a new one for the token and
// cuid. A failure with an error record is returned, while one without a record and failures around
// the call are thrown, so callers must handle both.
HRESULT CTWLOVDataSource::createServantDocument(const WCHAR* token, const WCHAR* cuid, const char16_t* where)
{
    const HRESULT started = startJavaServer();
    if (FAILED(started))
        throw makeComError(started);
    // Holds its own reference for the length of the call, so a change of the module's servant
    // cannot pull it away.
    ServantRef servant(acquireServantReference());
    if (!servant.servant)
    {
        twlovsource::runtimeMessage(__LINE__, u"startJavaServer@initializeZMAKtlovObject:Fail to get CORBA LOV Object");
        throwOwnError(E_POINTER);
    }
    // The earlier document ends before the new one takes its place (unless a cursor still holds it).
    m_bServantInitialized = false;
    m_pServantDocument.Release();
    CORBA_Long id = 0;
    ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
    const CORBA_Long result = servant->initializationEx(wide(token), wide(cuid), kModuleName, id, raw);
    // The servant allocates the record, and the caller must delete it. Wrapping it at once covers
    // the returns and throws below.
    ErrorRecord error(raw);
    if (result < 0)
    {
        twlovsource::runtimeMessage(__LINE__, where);
        if (error)
            return reportServantError(*error, u"initializationEx ");
        throwOwnError(E_UNEXPECTED);
    }
    // The reference passes to create, which releases it on failure. From here on the holder is
    // responsible for ending the document.
    throwIfFailed(TWLOVServantDocument::create(servant.detach(), id, m_pServantDocument));
    m_lDocumentId = id;
    // Set last, so that a failure at an earlier step leaves the flag off and the next request
    // creates the document again.
    m_bServantInitialized = true;
    return S_OK;
}

// Uses the token and instance cuid kept in the data source; CreateDocumentWithInfo is the way in
// for values given by the caller.
HRESULT CTWLOVDataSource::initializeZMAKtlovObject()
{
    return createServantDocument(m_bstrDerurezoviToken, m_bstrRptInstanceCUID,
                                 u"initializationEx@initializeZMAKtlovObject:Fail to initialize ktlov servant object");
}

// ---- GetValues over the servant ----

HRESULT CTWLOVDataSource::getValuesFromServantWithRetry(ILOVContext* context, IVELStrings* names, IVELCursor** cursor)
{
    // Turns the exceptions of getValuesFromServant into return codes. Only a communication failure
    // is tried again; every other exception ends the request at once, including the COM error that
    // asks for missing information.
    JTCAdoptCurrentThread adopt;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        try
        {
            getValuesFromServant(context, names, cursor);
            return S_OK;
        }
        catch (const _com_error& e)
        {
            const HRESULT hr = setErrorInfoFromComError(e);
            // The code is logged as a signed decimal, so E_FAIL appears as -2147467259.
            fetchFailure(__LINE__, u"TWLOV: Caught COM exception when fetching data from VUK. - " +
                                       numberText(static_cast<int32_t>(hr)));
            return hr;
        }
        catch (const CORBA_COMM_FAILURE&)
        {
            // Clearing both marks makes the next try start the server and create a document;
            // without that it would call the dead servant again.
            clearServantStarted();
            m_bServantInitialized = false;
            twlovsource::runtimeMessage(__LINE__, u"CTWLOVDataSource::GetValues() caught CORBA_COMM_FAILURE exception");
            // With three attempts, passes 0 and 1 go round again; on pass 2 the sum is 3 and the
            // failure is final.
            if (attempt + 1 < kAttempts)
                continue;
            fetchFailure(__LINE__, u"TWLOV: Caught CORBA_COMM_FAILURE exception when fetching data from VUK. Java "
                                   u"Server failed to start after 3 attempts.");
            // Removes error information left on this thread, so the caller does not read an older
            // description as the reason for this failure.
            SetErrorInfo(0, nullptr);
            return E_UNEXPECTED;
        }
        catch (const CORBA_SystemException& e)
        {
            fetchFailure(__LINE__, u"TWLOV: Caught CORBA_SystemException when fetching data from VUK. - " +
                                       win::fromUtf8(e.reason()));
            return reportSystemException(e);
        }
        catch (const CORBA_Exception&)
        {
            fetchFailure(__LINE__, u"TWLOV: Caught unknown CORBA_Exception when fetching data from VUK.");
            return E_UNEXPECTED;
        }
        catch (...)
        {
            fetchFailure(__LINE__, u"TWLOV: Caught unknown exception when fetching data from VUK.");
            return E_UNEXPECTED;
        }
    }
    // Not reached in practice, since the last pass returns from within the loop; the compiler
    // needs a return here.
    return E_UNEXPECTED;
}

// Serializes an object and sends it with the servant operation given as a member pointer, for the
// current document. It returns normally only if the result is not negative; otherwise it throws,
// with the record's code if there is one.
void CTWLOVDataSource::sendServantOctets(const char16_t* logText, const char16_t* operation,
                                         CORBA_Long (ZMA_ZMAktlov_ktlov::*send)(CORBA_Long, const ZMA_ZMAktlov_SeqOctet&,
                                                                                 ZMA_ZMAktlov_ErrorInfo*&),
                                         IUnknown* object)
{
    ZMA_ZMAktlov_SeqOctet octets;
    throwIfFailed(serialize(object, &octets));
    ServantRef servant(acquireServantReference());
    if (!servant.servant)
        throwOwnError(E_POINTER);
    ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
    // The parentheses are needed because a call binds tighter than the member-pointer operator.
    const CORBA_Long result = (servant.servant->*send)(m_lDocumentId, octets, raw);
    ErrorRecord error(raw);
    if (result < 0)
    {
        twlovsource::runtimeMessage(__LINE__, logText);
        if (error)
            throw makeComError(reportServantError(*error, operation));
        throwOwnError(E_UNEXPECTED);
    }
}

// Makes the cursor, sends the answers to earlier prompts, then has the servant create the rowsets.
// If a logon or parameters are missing, it registers the prompts and throws KTLOV_E_MISSINGINFO;
// once they are answered, a new call comes through here and sends them. The output is set only on
// success, so a retry finds nothing to clean up.
void CTWLOVDataSource::getValuesFromServant(ILOVContext* context, IVELStrings* names, IVELCursor** cursor)
{
    if (!servantDocumentUsable())
        throwIfFailed(initializeZMAKtlovObject());

    CComObject<ClovCursor>* made = nullptr;
    throwIfFailed(CComObject<ClovCursor>::CreateInstance(&made));
    // The new object has a count of 0; this pointer takes the first reference, so any throw below
    // frees the cursor.
    CComPtr<IVELCursor> held(made);
    // The id and the owner must be read after the check above, which may have replaced the
    // document.
    made->setDocumentId(m_lDocumentId);
    made->setDocumentOwner(static_cast<ISupportErrorInfo*>(m_pServantDocument.p));
    // A limit of 0 or less means none is set. A positive one is given to the cursor here and to
    // the servant further down.
    if (m_maxRows > 0)
        made->setMaxRecords(m_maxRows);

    if (!m_pSchema)
    {
        CComPtr<ILOVField> schema;
        // Called for its effect on m_pSchema, which is read next. The local pointer only takes and
        // releases the returned reference.
        throwIfFailed(get_Schema(&schema));
    }
    // Must come before createRowsets, which takes the group paths and rowset metadata from this
    // cursor.
    throwIfFailed(made->initialize(m_pSchema, context, names));

    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL MissingInfoHandler pointer@CTWLOVDataSource::GetValues");
        throwOwnError(E_OUTOFMEMORY);
    }

    CComPtr<IVELConnectionInfos> answeredLogons;
    // The answers must reach the servant before createRowsets, or it would find the same
    // information missing again. A null result means there is nothing to send.
    throwIfFailed(getResolvedMissingConnectionInfo(&answeredLogons));
    if (answeredLogons)
        sendServantOctets(u"NULL putConnectionInfosForMissingInfo@CTWLOVDataSource::GetValues",
                          u"putConnectionInfosForMissingInfo ", &ZMA_ZMAktlov_ktlov::putConnectionInfosForMissingInfo,
                          answeredLogons);
    CComPtr<IVELFields> answeredParameters;
    throwIfFailed(getResolvedMissingParameterInfo(&answeredParameters));
    if (answeredParameters)
        sendServantOctets(u"putParamValuesForMissingInfo@CTWLOVDataSource::GetValues", u"putParamValuesForMissingInfo ",
                          &ZMA_ZMAktlov_ktlov::putParamValuesForMissingInfo, answeredParameters);

    ServantRef servant(acquireServantReference());
    if (!servant.servant)
        throwOwnError(E_POINTER);
    if (m_maxRows > 0)
    {
        // Sent before createRowsets so that the limit is in place when the rowsets are made.
        ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
        const CORBA_Long result = servant->setMaximumRecords(m_lDocumentId, m_maxRows, raw);
        ErrorRecord error(raw);
        if (result < 0)
        {
            twlovsource::runtimeMessage(__LINE__, u"setMaximumRecords@CTWLOVDataSource::GetValues");
            if (error)
                throw makeComError(reportServantError(*error, u"setMaximumRecords "));
            throwOwnError(E_UNEXPECTED);
        }
    }

    ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
    // Here only 0 is success. The positive codes ask for a logon or parameters, so a test for
    // negative results would take them for success.
    const CORBA_Long result = servant->createRowsets(m_lDocumentId, made->groupPathsRef(), made->rowsetMetaRef(), raw);
    ErrorRecord error(raw);
    if (result == 0)
    {
        // The first rowset is fetched before the cursor is handed over, so a failure shows up in
        // this call and the held pointer frees the cursor.
        throwIfFailed(made->getNextRowset());
        *cursor = held.Detach();
        return;
    }
    // Reports the servant's text first, so it is set before any prompting; the branch below is
    // chosen from the result and not from the record.
    if (error)
        reportServantError(*error, u"createRowsets");
    const HRESULT translated = servantErrorToHResult(result);
    if (translated == kLogonNeeded)
    {
        CComPtr<IVELConnectionInfos> missing;
        throwIfFailed(getConnectionInfosFromServant(&missing));
        LONG count = 0;
        throwIfFailed(missing->get_Count(&count));
        // Without a connection to ask about, the caller would prompt for nothing and come back to
        // the same failure.
        if (count <= 0)
            nothingToPrompt(u"The database logon failed, and the servant names no connection to log on to.");
        // This collection counts from 0, unlike the repository's collections, which count from 1.
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IVELConnectionInfo> connection;
            throwIfFailed(missing->get_Item(i, &connection));
            throwIfFailed(handler->handleTableLogonFailure(connection));
        }
        // Tells the caller to prompt and ask again. The retry loop sees a COM error and returns it
        // without a further attempt.
        throwOwnError(KTLOV_E_MISSINGINFO);
    }
    if (translated == kParametersNeeded)
    {
        CComPtr<IVELFields> missing;
        throwIfFailed(getParamsFromServant(&missing));
        LONG count = 0;
        throwIfFailed(missing->get_Count(&count));
        if (count <= 0)
            nothingToPrompt(u"Parameter values are missing, and the servant names no parameter.");
        // The parameters are handed over as one collection, while connections are registered one
        // at a time.
        throwIfFailed(handler->addParameterPromptGroups(missing));
        throwOwnError(KTLOV_E_MISSINGINFO);
    }
    twlovsource::assertion(__LINE__, "false");
    if (error)
        throw makeComError(E_UNEXPECTED); // with the record's description
    throwOwnError(E_UNEXPECTED);
}

// Fetches a serialized object with the given servant operation and returns the interface asked
// for, whose reference the caller owns. The texts tell apart a failed call, octets that give no
// object, and an object without the interface.
HRESULT CTWLOVDataSource::fetchFromServant(const char16_t* logText, const char16_t* operation, const char16_t* decodeText,
                                           const char16_t* interfaceText,
                                           CORBA_Long (ZMA_ZMAktlov_ktlov::*fetch)(CORBA_Long, ZMA_ZMAktlov_SeqOctet*&,
                                                                                    ZMA_ZMAktlov_ErrorInfo*&),
                                           REFIID iid, void** out)
{
    ServantRef servant(acquireServantReference());
    if (!servant.servant)
        throwOwnError(E_POINTER);
    ZMA_ZMAktlov_SeqOctet* rawOctets = nullptr;
    ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
    const CORBA_Long result = (servant.servant->*fetch)(m_lDocumentId, rawOctets, raw);
    // Both the octets and the record are allocated for the caller, so they are wrapped before the
    // result is looked at.
    Octets octets(rawOctets);
    ErrorRecord error(raw);
    if (result < 0)
    {
        twlovsource::runtimeMessage(__LINE__, logText);
        if (error)
            return reportServantError(*error, operation);
        throwOwnError(E_UNEXPECTED);
    }
    CComPtr<IUnknown> object;
    // Null octets leave the object null and fall into the next test. An answer with nothing in it
    // must therefore still be a serialized, empty collection.
    if (octets)
        throwIfFailed(deSerialize(octets.get(), &object));
    if (!object)
    {
        twlovsource::runtimeMessage(__LINE__, decodeText);
        throwOwnError(E_POINTER);
    }
    if (FAILED(object->QueryInterface(iid, out)) || !*out)
    {
        twlovsource::runtimeMessage(__LINE__, interfaceText);
        throwOwnError(E_POINTER);
    }
    return S_OK;
}

// The interface id must match the type of the output pointer, since the cast hides a mismatch from
// the compiler.
HRESULT CTWLOVDataSource::getConnectionInfosFromServant(IVELConnectionInfos** infos)
{
    return fetchFromServant(u"NULL getConnectionInfosForMissingInfo@CTWLOVDataSource::GetValues",
                            u"getConnectionInfosForMissingInfo ",
                            u"deSerialize@CTWLOVDataSource::GetValues:Fail to de-serialize ConnInfo object",
                            u"NULL IVELConnectionInfos Pointer@CTWLOVDataSource::GetValues:Fail to de-serialize ConnInfo "
                            u"object",
                            &ZMA_ZMAktlov_ktlov::getConnectionInfosForMissingInfo, IID_IVELConnectionInfos,
                            reinterpret_cast<void**>(infos));
}

// As with the connections, the answer is what the servant lists for m_lDocumentId, so the document
// must exist before this is called.
HRESULT CTWLOVDataSource::getParamsFromServant(IVELFields** fields)
{
    return fetchFromServant(u"getParamsForMissingInfo@CTWLOVDataSource::GetValues", u"getParamsForMissingInfo ",
                            u"deSerialize@CTWLOVDataSource::GetValues:Fail to de-serialize Parameter object",
                            u"NULL IVELFields Pointer@CTWLOVDataSource::GetValues", &ZMA_ZMAktlov_ktlov::getParamsForMissingInfo,
                            IID_IVELFields, reinterpret_cast<void**>(fields));
}

// Asks the servant which connections it lacks and lets collectAnsweredLogons match them with the
// handler's answers. The servant is asked on each GetValues call, even when nothing has been
// prompted yet.
HRESULT CTWLOVDataSource::getResolvedMissingConnectionInfo(IVELConnectionInfos** infos)
{
    CComPtr<IVELConnectionInfos> missing;
    HRESULT hr = getConnectionInfosFromServant(&missing);
    if (FAILED(hr))
        return hr;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
    {
        twlovsource::runtimeMessage(__LINE__,
                                    u"NULL MissingInfoHandler pointer@CTWLOVDataSource::getResolvedMissingConnectionInfo");
        throwOwnError(E_OUTOFMEMORY);
    }
    return collectAnsweredLogons(handler, missing, infos);
}

// The parameter counterpart: here the handler itself picks the answered fields out of those the
// servant lists.
HRESULT CTWLOVDataSource::getResolvedMissingParameterInfo(IVELFields** fields)
{
    CComPtr<IVELFields> missing;
    HRESULT hr = getParamsFromServant(&missing);
    if (FAILED(hr))
        return hr;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
    {
        twlovsource::runtimeMessage(__LINE__,
                                    u"NULL MissingInfoHandler pointer@CTWLOVDataSource::getResolvedMissingParameterInfo");
        throwOwnError(E_OUTOFMEMORY);
    }
    return handler->getResolvedParameterFields(missing, fields);
}

// ---- ILOVReport and IReportData ----

template <class Attempt>
HRESULT CTWLOVDataSource::withServantRetry(const char16_t* method, Attempt&& attempt)
{
    // Runs an attempt under the same rules as GetValues: a communication failure is tried again up
    // to the limit, and other exceptions become return codes. The attempt may run several times,
    // so it must set up its own state afresh on each run.
    JTCAdoptCurrentThread adopt;
    // For CreateDocument the log texts begin with "CTWLOVDataSource::CreateDocument() caught ".
    const std::u16string prefix = std::u16string(u"CTWLOVDataSource::") + method + u"() caught ";
    for (int i = 0; i < kAttempts; ++i)
    {
        try
        {
            const HRESULT hr = attempt();
            // Every success code is flattened to S_OK, so S_FALSE does not reach the caller;
            // failures pass unchanged.
            return hr >= 0 ? S_OK : hr;
        }
        catch (const _com_error& e)
        {
            twlovsource::runtimeMessage(__LINE__, (prefix + u"_com_error exception").c_str());
            return setErrorInfoFromComError(e);
        }
        catch (const CORBA_COMM_FAILURE&)
        {
            // As in GetValues, both marks must go so that the next attempt starts the server and
            // makes a new document.
            clearServantStarted();
            m_bServantInitialized = false;
            if (i + 1 < kAttempts)
            {
                // For GetReportData the first two failures are logged as "attempt 1 of 3" and
                // "attempt 2 of 3"; for other methods only the final one is logged.
                if (std::u16string(method) == u"GetReportData")
                    twlovsource::runtimeMessage(__LINE__, (prefix + u"CORBA_COMM_FAILURE exception, attempt " +
                                                           numberText(i + 1) + u" of 3").c_str());
                continue;
            }
            twlovsource::runtimeMessage(__LINE__, (prefix + u"CORBA_COMM_FAILURE exception").c_str());
            // A communication failure brings no description of its own, so an older one is cleared
            // from the thread.
            SetErrorInfo(0, nullptr);
            return E_UNEXPECTED;
        }
        catch (const CORBA_SystemException& e)
        {
            twlovsource::runtimeMessage(__LINE__, (prefix + u"CORBA_SystemException exception").c_str());
            return reportSystemException(e);
        }
        catch (const CORBA_Exception&)
        {
            twlovsource::runtimeMessage(__LINE__, (prefix + u"CORBA_Exception exception").c_str());
            return E_UNEXPECTED;
        }
        catch (...)
        {
            twlovsource::runtimeMessage(__LINE__, (prefix + u"... exception").c_str());
            twlovsource::assertion(__LINE__, "0");
            return E_UNEXPECTED;
        }
    }
    return E_UNEXPECTED;
}

// Always creates a new document, even if a usable one exists. It neither retries nor catches, so
// exceptions reach the caller; CreateDocument is the guarded way in.
HRESULT CTWLOVDataSource::CreateDocumentWithInfo(const WCHAR* token, const WCHAR* cuid)
{
    return createServantDocument(token, cuid,
                                 u"initializationEx@CreateDocumentWithInfo:Fail to initialize ktlov servant object");
}

// Null arguments are allowed: they reach the servant as empty texts.
HRESULT CTWLOVDataSource::CreateDocument(const WCHAR* logonToken, const WCHAR* cuid)
{
    return withServantRetry(u"CreateDocument", [&] { return CreateDocumentWithInfo(logonToken, cuid); });
}

namespace
{
// A result of the report data's rowset operations other than 0. A positive code is a failure as it is
// in GetValues (a logon or parameter values needed); a negative one without a record is the result.
HRESULT servantFailure(CORBA_Long result, const ZMA_ZMAktlov_ErrorInfo* error, const char16_t* operation)
{
    // For example, 0x1002 without a record becomes 0x80044065, while -5 is returned as it is,
    // which is already a failing HRESULT. The error information is cleared because there is no
    // description to go with either.
    if (error)
        return CTWLOVDataSource::reportServantError(*error, operation);
    SetErrorInfo(0, nullptr);
    return result < 0 ? static_cast<HRESULT>(result) : CTWLOVDataSource::servantErrorToHResult(result);
}
} // namespace

// Reads one field at one group path and returns the first rowset's batches as a composite cursor.
// The token and cuid are used only when a document has to be created; a usable one is kept.
HRESULT CTWLOVDataSource::getReportDataFromServant(BSTR token, BSTR cuid, BSTR groupPath, BSTR fieldName,
                                                   IVELCompositeCursor** cursor)
{
    *cursor = nullptr;
    if (!servantDocumentUsable())
    {
        const HRESULT hr = createServantDocument(
            token, cuid, u"initializationEx@getReportDataFromServant:Fail to initialize ktlov servant object");
        if (FAILED(hr))
            return hr;
    }

    ZMA_ZMAktlov_SeqXMLGroupPaths paths;
    // The sequence starts empty, so it needs its one element before the path is written into it.
    paths.length(1);
    CComPtr<IVELGroupPath> path;
    throwIfFailed(path.CoCreateInstance(CLSID_VELGroupPath, nullptr, twlovsource::kCreateContext));
    throwIfFailed(path->put_PathText(groupPath));
    serialize(path, &paths[0]);

    // The field of the report data: a number field that carries its name also as its description.
    CComPtr<IVELDBField> field;
    throwIfFailed(field.CoCreateInstance(CLSID_VELDBField, nullptr, twlovsource::kCreateContext));
    throwIfFailed(field->put_Name(fieldName));
    throwIfFailed(field->put_Type(static_cast<KtFieldValueTypeEnum>(6)));
    throwIfFailed(field->put_Description(fieldName));
    CComPtr<IVELFields> fields;
    throwIfFailed(fields.CoCreateInstance(CLSID_VELFields, nullptr, twlovsource::kCreateContext));
    throwIfFailed(fields->Add(field));
    CComPtr<IVELRowsetMetaData> metadata;
    throwIfFailed(metadata.CoCreateInstance(CLSID_VELRowsetMetaData, nullptr, twlovsource::kCreateContext));
    throwIfFailed(metadata->put_Fields(fields));
    ZMA_ZMAktlov_SeqOctet metaOctets;
    serialize(metadata, &metaOctets);

    ServantRef servant(acquireServantReference());
    if (!servant.servant)
    {
        twlovsource::runtimeMessage(__LINE__, u"startJavaServer@GetReportData:Fail to get CORBA LOV Object");
        throwOwnError(E_POINTER);
    }
    {
        ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
        const CORBA_Long result = servant->createRowsets(m_lDocumentId, paths, metaOctets, raw);
        ErrorRecord error(raw);
        // As in GetValues, any result other than 0 is a failure; here a missing logon or parameter
        // is returned as an error without registering a prompt.
        if (result != 0)
            return servantFailure(result, error.get(), u"createRowsets ");
    }
    ZMA_ZMAktlov_SeqOctet* rawOctets = nullptr;
    ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
    CORBA_Boolean more = 0; // only the first rowset is read
    // Works on the rowsets that createRowsets has just made for the same document id, so the two
    // calls must stay in this order.
    const CORBA_Long result = servant->getNextRowset(m_lDocumentId, rawOctets, more, raw);
    Octets octets(rawOctets);
    ErrorRecord error(raw);
    if (result != 0)
        return servantFailure(result, error.get(), u"getNextRowset ");

    CComPtr<IUnknown> root;
    // Null octets leave root null, which the next test turns into an error.
    if (octets)
        throwIfFailed(deSerialize(octets.get(), &root));
    CComPtr<IVELRowset> rowset;
    if (!root || FAILED(root->QueryInterface(IID_IVELRowset, reinterpret_cast<void**>(&rowset))) || !rowset)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL pointer@getIVELRecordBatches");
        throwOwnError(E_POINTER);
    }
    CComPtr<IVELRecordBatches> batches;
    throwIfFailed(rowset->get_RecordBatches(&batches));
    // A rowset without a batch collection is a success with a null cursor, so callers must test
    // the pointer. An empty collection gives a composite cursor without children instead.
    if (!batches)
        return S_OK;
    LONG count = 0;
    throwIfFailed(batches->get_Count(&count));
    CComPtr<IVELCompositeCursor> composite;
    throwIfFailed(composite.CoCreateInstance(CLSID_VELCompositeCursor, nullptr, twlovsource::kCreateContext));
    // Children are added in the order of the batches, which count from 0. The output is set only
    // after the last one, so a failure half way returns no partial cursor.
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELRecordBatch> batch;
        throwIfFailed(batches->get_Item(i, &batch));
        if (!batch)
            throwOwnError(E_POINTER);
        CComPtr<IVELCursor> child;
        throwIfFailed(batch->CreateCursor(0, 0, &child));
        if (!child)
            throwOwnError(E_OUTOFMEMORY);
        throwIfFailed(composite->Add(child));
    }
    *cursor = composite.Detach();
    return S_OK;
}

HRESULT CTWLOVDataSource::GetReportData(const WCHAR* logonToken, const WCHAR* cuid, const WCHAR* groupPath,
                                        const WCHAR* fieldName, IVELCompositeCursor** cursor)
{
    // Tested before the retry begins, because getReportDataFromServant writes through the pointer
    // at once.
    if (!cursor)
        return E_POINTER;
    return withServantRetry(u"GetReportData", [&] {
        // The copies are made inside the attempt, so a failed allocation throws where
        // withServantRetry can turn it into a return code.
        CComBSTR token(logonToken), document(cuid), path(groupPath), field(fieldName);
        // A null argument rightly gives a null copy; only a null copy of a text that was given
        // means that memory ran out.
        if ((logonToken && !token) || (cuid && !document) || (groupPath && !path) || (fieldName && !field))
            throwOwnError(E_OUTOFMEMORY);
        return getReportDataFromServant(token, document, path, field, cursor);
    });
}
