// The repository LOV source: its properties, prompt exchange, cloning and copying, the Java-server
// methods, GetValues and persistence.
#include "lovds/twlovdatasource.h"

#include "lovds/twlovsource.h"
#include "lovds/textcopy.h"

#include "lovcursor/comerror.h"
#include "lovcursor/lovhelper.h"
#include "module/endswith.h"
#include "module/ktlogger.h"
#include "module/moduleglobals.h"
#include "module/registration.h"
#include "tavu_util/xmllib/xmlutil.h"

#include "atl/module.h"
#include "orb/jtc.h"

namespace
{
using lovds::copyText;
using lovds::storeText;

// The SAX route's table of persisted members. serializeElements reads and writes the same element
// names on the DOM route, so a renamed or added element has to change in both places. The token
// goes through the encrypting serializer, unlike the other strings. The entry with a null name
// closes the table, so new entries go before it.
const SAXElementMapEntry kTWLOVElementMap[] = {
    {u"Name", KT_PERSISTED_MEMBER(TWLOVPersistedMembers, m_bstrName), -1, &_sax_util::g_bstrSerializer, nullptr,
     nullptr, nullptr},
    {u"Desc", KT_PERSISTED_MEMBER(TWLOVPersistedMembers, m_bstrDesc), -1, &_sax_util::g_bstrSerializer, nullptr,
     nullptr, nullptr},
    {u"Field", KT_PERSISTED_MEMBER(TWLOVPersistedMembers, m_pSchema), -1, &_sax_util::g_objectSerializer,
     &IID_ILOVField, nullptr, nullptr},
    {u"GroupFields", KT_PERSISTED_MEMBER(TWLOVPersistedMembers, m_pGroupFields), -1, &_sax_util::g_objectSerializer,
     &IID_IVELFields, nullptr, nullptr},
    {u"Cuid", KT_PERSISTED_MEMBER(TWLOVPersistedMembers, m_bstrCuid), -1, &_sax_util::g_bstrSerializer, nullptr,
     nullptr, nullptr},
    {u"DerurezoviToken", KT_PERSISTED_MEMBER(TWLOVPersistedMembers, m_bstrDerurezoviToken), -1,
     &_sax_util::g_encryptedBSTRSerializer, nullptr, nullptr, nullptr},
    {u"RptInstanceCUID", KT_PERSISTED_MEMBER(TWLOVPersistedMembers, m_bstrRptInstanceCUID), -1,
     &_sax_util::g_bstrSerializer, nullptr, nullptr, nullptr},
    {nullptr, 0, 0, -1, nullptr, nullptr, nullptr, nullptr},
};

constexpr OLECHAR kDataSourceClassName[] = u"Ktlov.TWLOVDataSource";
constexpr OLECHAR kTokenElement[] = u"DerurezoviToken";

// A document written before tokens were stored encrypted holds the token as plain text, without the
// "EncrAlgo" attribute.
bool holdsEncryptedText(IXMLDOMElement* parent, const OLECHAR* name)
{
    // A parent without the element gives false, which sends the caller to the plain-text reader.
    CComPtr<IXMLDOMElement> child;
    _xml_util::FindChildElement(parent, name, &child);
    if (!child)
        return false;
    CComVariant algorithm;
    // getAttribute answers S_FALSE, a success code, for an absent attribute, so the test is for
    // S_OK exactly and then for a string value.
    return child->getAttribute(CComBSTR(_xml_util::EncrAlgoName().bstr()), &algorithm) == S_OK &&
           algorithm.vt == VT_BSTR;
}

// storeToken keeps this at the end of the stored token: "abc" is stored as "abcSERVER", while
// "abcSERVER" stays as it is.
constexpr OLECHAR kTokenSuffix[] = u"SERVER";


// Every COM method's last line of defence: no C++ exception leaves it.
template <class F>
HRESULT boundary(F&& body) noexcept
{
    // The body's own HRESULT passes through unchanged. The typed handlers must stand before the
    // catch-all, or a _com_error would lose its error information and a failed allocation would be
    // reported as E_UNEXPECTED. As the function is noexcept, an exception thrown inside a handler
    // would end the process.
    try
    {
        return body();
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
} // namespace

namespace twlovsource
{
void runtimeMessage(int line, const char16_t* text) { RuntimeInfoToLogfile(kSource, line, text, kLevelError); }

void assertion(int line, const char* expression)
{
    // Control returns to the caller in either case: an assertion is logged and does not stop the
    // call.
    if (g_assertsEnabled)
        AssertToLogfile(kSource, line, expression);
}

void trace(int line, const SWCharString& text) { kTrace.write(line, text); }
} // namespace twlovsource

// Enters the class in ATL's object map, from which the module serves its class factory. Clone
// depends on this too, since it creates the copy by CLSID.
OBJECT_ENTRY_AUTO(CLSID_TWLOVDataSource, CTWLOVDataSource)

void LOVDefinition::clear()
{
    // Drops the references, strings and connection attributes of the last load, so the record can
    // be filled again. The connection kind goes back to 3 and not to 0.
    m_pLOVObject.Release();
    m_pFields.Release();
    m_pDescFieldsList.Release();
    m_pSortList.Release();
    m_bstrName.Empty();
    m_bstrDesc.Empty();
    m_vDataConnAttributes.Clear();
    m_lDataConnKind = 3;
}

LOVDefinition::~LOVDefinition()
{
    // Spelled out to fix the order of release, with the LOV object last. Release and Empty leave
    // null behind, so the members' own destructors then find nothing to free.
    m_pSortList.Release();
    m_vDataConnAttributes.Clear();
    m_bstrDesc.Empty();
    m_bstrName.Empty();
    m_pDescFieldsList.Release();
    m_pFields.Release();
    m_pLOVObject.Release();
}

// ATL calls this once the last reference is gone and before the destructor runs, so the servant
// document goes while the rest of the object is still whole. The release in the destructor then
// finds a null pointer.
void CTWLOVDataSource::FinalRelease() { m_pServantDocument.Release(); }

CTWLOVDataSource::~CTWLOVDataSource()
{
    // The order is deliberate: the servant document, the prompt handler and the page server
    // document go before the session and the store. The handler was given the address of
    // m_localeID, so it must not outlive this object.
    m_pServantDocument.Release();
    m_pMissingInfoHandler.reset();
    m_pPSDocument.Release();
    m_bstrRptInstanceCUID.Empty();
    m_bstrDerurezoviToken.Empty();
    m_vDefinition.Clear();
    m_bstrCuid.Empty();
    m_pSession.Release();
    m_pOrraStore.Release();
    m_bstrDesc.Empty();
    m_bstrName.Empty();
    m_pGroupFields.Release();
    m_pSchema.Release();
}

HRESULT WINAPI CTWLOVDataSource::UpdateRegistry(BOOL bRegister) { return updateRegistryTWLOVDataSource(bRegister); }

const SAXElementMapEntry* CTWLOVDataSource::GetElementMap() { return kTWLOVElementMap; }

HRESULT CTWLOVDataSource::InterfaceSupportsErrorInfo(REFIID riid)
{
    // Registers the calling thread with the JTC thread library for the life of this local, because
    // a COM caller's thread was not started by that library. It is declared first so that it
    // covers the whole call.
    JTCAdoptCurrentThread adopt;
    return InlineIsEqualGUID(riid, IID_ILOVDataSource) ? S_OK : S_FALSE;
}

HRESULT CTWLOVDataSource::get_Name(BSTR* name)
{
    JTCAdoptCurrentThread adopt;
    // A name that was never set comes back as a null string with S_OK, and a null out pointer as
    // E_POINTER. The caller frees the copy.
    return copyText(m_bstrName, name);
}

HRESULT CTWLOVDataSource::put_Name(BSTR name)
{
    JTCAdoptCurrentThread adopt;
    return storeText(m_bstrName, name);
}

HRESULT CTWLOVDataSource::get_Description(BSTR* description)
{
    JTCAdoptCurrentThread adopt;
    return copyText(m_bstrDesc, description);
}

HRESULT CTWLOVDataSource::put_Description(BSTR description)
{
    JTCAdoptCurrentThread adopt;
    return storeText(m_bstrDesc, description);
}

HRESULT CTWLOVDataSource::put_Schema(ILOVField* schema)
{
    JTCAdoptCurrentThread adopt;
    // The smart pointer takes a reference to the new schema and drops the old one; null clears it.
    // What was loaded for the definition is kept.
    m_pSchema = schema;
    return S_OK;
}

HRESULT CTWLOVDataSource::get_Definition(VARIANT* definition)
{
    JTCAdoptCurrentThread adopt;
    if (!definition)
        return E_POINTER;
    // The copy is made before the caller's variant is touched, so a failed allocation leaves that
    // variant as it was. The answer is the CUID as a string, even when the definition was set as
    // an object.
    BSTR cuid = nullptr;
    HRESULT hr = copyText(m_bstrCuid, &cuid);
    if (FAILED(hr))
        return hr;
    // Frees what the variant held, so the caller must pass an initialised one.
    VariantClear(definition);
    definition->vt = VT_BSTR;
    definition->bstrVal = cuid;
    return S_OK;
}

// Shared by the setters and the document load: whatever was derived from the definition goes, and
// with logonToo the store and the session as well. A caller that sets a new session or instance
// CUID must do so after this call, which would otherwise wipe it.
void CTWLOVDataSource::forgetLoadedState(bool logonToo)
{
    m_LOVDefinition.clear();
    // The empty instance CUID is what makes the next GetValues call ensureLOVLoaded again.
    m_bstrRptInstanceCUID.Empty();
    m_pPSDocument.Release();
    // The servant document was made from the old definition or token.
    m_bServantInitialized = false;
    m_pServantDocument.Release();
    if (logonToo)
    {
        m_pOrraStore.Release();
        m_pSession.Release();
        m_bSessionFromHost = false;
    }
}

HRESULT CTWLOVDataSource::put_Definition(VARIANT definition)
{
    JTCAdoptCurrentThread adopt;
    return boundary([&] {
        // The comparison is exact, so by-reference variants such as VT_BYREF with VT_BSTR are
        // refused, as is VT_EMPTY.
        if (definition.vt != VT_BSTR && definition.vt != VT_UNKNOWN && definition.vt != VT_DISPATCH)
            return E_INVALIDARG;
        CComPtr<ISOrraObject> object;
        if (definition.vt != VT_BSTR)
        {
            IUnknown* given = definition.vt == VT_DISPATCH ? definition.pdispVal : definition.punkVal;
            // Checked before anything changes: a definition that cannot be used leaves the old one.
            if (!given || FAILED(given->QueryInterface(IID_ISOrraObject, reinterpret_cast<void**>(&object))) ||
                !object)
                return E_INVALIDARG;
        }
        if (&definition != &m_vDefinition)
        {
            // The copy duplicates a string or adds a reference to an object, so the member does
            // not depend on the caller's variant.
            HRESULT hr = m_vDefinition.Copy(&definition);
            if (FAILED(hr))
                return hr;
        }
        // The next GetValues loads the new definition, from a record cleared of the old one.
        forgetLoadedState(false);
        // A string is itself the CUID; an object is asked for its own below.
        if (definition.vt == VT_BSTR)
            return storeText(m_bstrCuid, definition.bstrVal);
        // get_CUID writes straight into the raw string pointer, so the old string has to be freed
        // first or it would leak.
        m_bstrCuid.Empty();
        return object->get_CUID(&m_bstrCuid);
    });
}

// Shared by the token setter and put_Session. After success the member is never null: even a null
// or empty token becomes "SERVER". The loaded state is left alone here; that decision belongs to
// the callers.
HRESULT CTWLOVDataSource::storeToken(BSTR token)
{
    HRESULT hr = storeText(m_bstrDerurezoviToken, token);
    if (FAILED(hr))
        return hr;
    if (!EndsWith(SWCharString(m_bstrDerurezoviToken ? m_bstrDerurezoviToken.m_str : u""), SWCharString(kTokenSuffix),
                  false))
        return m_bstrDerurezoviToken.Append(kTokenSuffix);
    return S_OK;
}

HRESULT CTWLOVDataSource::put_DerurezoviToken(BSTR token)
{
    JTCAdoptCurrentThread adopt;
    if (!token)
        return E_POINTER;
    return boundary([&] {
        // Taken as a copy because storeToken frees the old string.
        const std::u16string before = m_bstrDerurezoviToken ? m_bstrDerurezoviToken.m_str : u"";
        HRESULT hr = storeToken(token);
        if (FAILED(hr))
            return hr;
        // Another token is another logon, used by the next GetValues; a session the host set stays
        // the one used, whatever the token holds.
        if (!m_bSessionFromHost && before != std::u16string(m_bstrDerurezoviToken.m_str))
            forgetLoadedState(true);
        return S_OK;
    });
}

HRESULT CTWLOVDataSource::put_Session(VARIANT session)
{
    JTCAdoptCurrentThread adopt;
    if (session.vt != VT_UNKNOWN && session.vt != VT_DISPATCH)
        return E_INVALIDARG;
    IUnknown* given = session.vt == VT_DISPATCH ? session.pdispVal : session.punkVal;
    if (!given)
        return E_INVALIDARG;
    return boundary([&] {
        // The same pointer given again keeps the loaded state and only reads the token afresh.
        if (given != m_pSession.p)
        {
            CComPtr<IRepositorySession> newSession;
            // An object that does not offer IRepositorySession leaves newSession null. The old
            // session is then still dropped, the host flag goes to false, and the call ends with
            // S_OK before the token is read.
            given->QueryInterface(IID_IRepositorySession, reinterpret_cast<void**>(&newSession));
            // The next GetValues uses the new session: nothing loaded through the old one is kept.
            forgetLoadedState(true);
            // Assigned only after forgetLoadedState, which releases m_pSession and resets the host
            // flag.
            m_pSession = newSession;
            m_bSessionFromHost = m_pSession != nullptr;
            if (!m_pSession)
                return S_OK;
        }
        CComPtr<IRepositoryLogonToken> tokenObject;
        // The stored token follows the session. It goes through storeToken and not the property
        // setter, as the loaded state has already been dealt with above.
        HRESULT hr = m_pSession->get_LogonToken(&tokenObject);
        if (FAILED(hr))
            return hr;
        if (!tokenObject)
            return E_UNEXPECTED;
        CComBSTR token;
        hr = tokenObject->get_Token(&token);
        if (FAILED(hr))
            return hr;
        return storeToken(token ? token.m_str : const_cast<BSTR>(u""));
    });
}

MissingInfoHandler* CTWLOVDataSource::getMissingInfoHandler()
{
    // Made on first need and kept for the object's life, so both prompt methods work on one
    // handler. It gets the address of m_localeID, not a copy of the value. The non-throwing new
    // gives null on failure, which the callers turn into E_OUTOFMEMORY.
    if (!m_pMissingInfoHandler)
        m_pMissingInfoHandler.reset(new (std::nothrow) MissingInfoHandler(&m_localeID));
    return m_pMissingInfoHandler.get();
}

HRESULT CTWLOVDataSource::GetMissingInfo(IPromptGroups** groups)
{
    JTCAdoptCurrentThread adopt;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL MissingInfoHandler Pointer@GetMissingInfo");
        return E_OUTOFMEMORY;
    }
    return boundary([&] { return handler->getMissingInfo(groups); });
}

HRESULT CTWLOVDataSource::SetMissingInfo(IPromptGroups* groups)
{
    JTCAdoptCurrentThread adopt;
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL MissingInfoHandler Pointer@SetMissingInfo");
        return E_OUTOFMEMORY;
    }
    return boundary([&] { return handler->setMissingInfo(groups); });
}

HRESULT CTWLOVDataSource::put_LocaleID(ULONG localeId)
{
    // Only stores the value; nothing already loaded is dropped.
    m_localeID = localeId;
    return S_OK;
}

HRESULT CTWLOVDataSource::Clone(VARIANT_BOOL deepClone, ILOVDataSource** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    return boundary([&] {
        CComPtr<ILOVDataSource> copy;
        // A fresh object is created through COM and then filled by CopyTo, so a clone carries just
        // what CopyTo hands over.
        HRESULT hr = copy.CoCreateInstance(CLSID_TWLOVDataSource, nullptr, twlovsource::kCreateContext);
        if (FAILED(hr))
            return hr;
        try
        {
            // A failure is turned into an exception here so that the handler below can log it. The
            // out parameter is set only after the copy succeeded; until then the smart pointer
            // owns the new object and releases it on failure.
            throwIfFailed(static_cast<ILOVDataSource*>(this)->CopyTo(copy, deepClone));
        }
        catch (const _com_error& e)
        {
            twlovsource::runtimeMessage(__LINE__, u"CTWLOVDataSource::Clone() caught _com_error exception");
            return setErrorInfoFromComError(e);
        }
        *clone = copy.Detach();
        return hr;
    });
}

// Works through the target's property setters alone, so any ILOVDataSource can be the target.
// Name, description, schema and definition are passed on; the session, token, locale and group
// fields are not.
HRESULT CTWLOVDataSource::CopyTo(ILOVDataSource* target, VARIANT_BOOL deepCopy)
{
    if (!target)
        return E_INVALIDARG;
    return boundary([&] {
        try
        {
            throwIfFailed(target->put_Name(m_bstrName));
            throwIfFailed(target->put_Description(m_bstrDesc));
            // Only VARIANT_TRUE, which is -1, asks for a deep copy; a caller passing 1 gets the
            // shallow one, where both sources share one schema object.
            if (deepCopy == VARIANT_TRUE)
            {
                if (m_pSchema)
                {
                    CComPtr<ILOVField> schema;
                    throwIfFailed(m_pSchema->Clone(deepCopy, &schema));
                    throwIfFailed(target->put_Schema(schema));
                }
            }
            else
                throwIfFailed(target->put_Schema(m_pSchema));
            // The variant is empty when the CUID came from a loaded document and not from
            // put_Definition. It is filled from the CUID first, because put_Definition refuses
            // VT_EMPTY.
            if (m_vDefinition.vt == VT_EMPTY)
            {
                BSTR cuid = nullptr;
                throwOwnError(copyText(m_bstrCuid, &cuid));
                m_vDefinition.vt = VT_BSTR;
                // The variant takes over the string, so it is not freed here.
                m_vDefinition.bstrVal = cuid;
            }
            // A bitwise copy that adds no reference and owns nothing: m_vDefinition stays the
            // owner, so this one must not be cleared.
            VARIANT shallow = m_vDefinition;
            throwIfFailed(target->put_Definition(shallow));
            return S_OK;
        }
        catch (const _com_error& e)
        {
            twlovsource::runtimeMessage(__LINE__, u"CTWLOVDataSource::CopyTo() caught _com_error exception");
            return setErrorInfoFromComError(e);
        }
    });
}

HRESULT CTWLOVDataSource::get_ClassName(BSTR* className)
{
    if (!className)
        return E_POINTER;
    *className = SysAllocString(kDataSourceClassName);
    return *className ? S_OK : E_OUTOFMEMORY;
}

HRESULT CTWLOVDataSource::StartUp()
{
    JTCAdoptCurrentThread adopt;
    return boundary([&] { return startJavaServer(); });
}

HRESULT CTWLOVDataSource::ShutDown()
{
    JTCAdoptCurrentThread adopt;
    return boundary([&] {
        twlovsource::trace(__LINE__, u"TWLOV: IJavaServer::ShutDown[IN]");
        ktlovCleanUp(false);
        twlovsource::trace(__LINE__, u"TWLOV: IJavaServer::ShutDown[OUT]");
        return S_OK;
    });
}

HRESULT CTWLOVDataSource::GetValues(ILOVContext* context, IVELStrings* names, IVELCursor** cursor)
{
    if (!cursor)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL IVELCursor pointer@CTWLOVDataSource::GetValues");
        return E_POINTER;
    }
    *cursor = nullptr;
    // Has its own handlers instead of boundary, since an unknown exception is traced here and
    // returned as E_FAIL, not E_UNEXPECTED.
    try
    {
        // The limit is read once per object. A separate flag records that, so whatever value came
        // back is kept, zero included.
        if (!m_bMaxRowsRead)
        {
            m_maxRows = getLOVMaxSize();
            m_bMaxRowsRead = true;
        }
        // With an instance CUID already present, for example from a loaded document, the load is
        // skipped and m_bUsePageServer keeps its earlier value. Otherwise the loaded definition
        // decides whether the page server is tried.
        if (m_bstrRptInstanceCUID.Length() == 0)
        {
            ensureLOVLoaded();
            m_bUsePageServer = m_LOVDefinition.m_bHasPSInstance;
        }
        if (m_bUsePageServer && !g_useVUKLOVServer)
        {
            HRESULT hr = getValuesFromPS(context, names, cursor);
            if (SUCCEEDED(hr))
                return hr;
            // E_NOTIMPL is the one failure that falls through to the servant. Another one, such as
            // E_FAIL, is thrown and ends the call in the handler below, without a second attempt.
            if (hr != E_NOTIMPL)
                throwIfFailed(hr);
            twlovsource::trace(__LINE__, u"TWLOV: Unable to get LOV data support from PS. Switching to VUK.");
        }
        return getValuesFromServantWithRetry(context, names, cursor);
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
        twlovsource::trace(__LINE__, u"TWLOV: Unknown exception from GetValues().");
        return E_FAIL;
    }
}

void CTWLOVDataSource::serializeElements(IXMLDOMElement* element, bool load, IUnknown* context)
{
    if (!element)
        twlovsource::assertion(__LINE__, "pEl");
    if (load)
    {
        _xml_util::ReadStringElement(element, u"Name", &m_bstrName.m_str);
        _xml_util::ReadStringElement(element, u"Desc", &m_bstrDesc.m_str);
        // Released before reading, so a document without the element leaves no schema instead of
        // the old one.
        m_pSchema.Release();
        CComPtr<ISPersistXml> object;
        _xml_util::ReadObjectElement(element, u"Field", &object, nullptr, context, IID_ILOVField);
        if (object)
            object->QueryInterface(&m_pSchema);
        // The pointer is used again as an out parameter, which would overwrite the first object
        // without releasing it.
        object.Release();
        m_pGroupFields.Release();
        _xml_util::ReadObjectElement(element, u"GroupFields", &object, nullptr, context, IID_IVELFields);
        if (object)
            object->QueryInterface(&m_pGroupFields);
        // Copied because the read replaces the member. A null and an empty CUID compare as equal,
        // and an unchanged CUID keeps the definition variant, which may hold an object the host
        // gave.
        const std::u16string cuidBefore = m_bstrCuid ? m_bstrCuid.m_str : u"";
        _xml_util::ReadStringElement(element, u"Cuid", &m_bstrCuid.m_str);
        if (cuidBefore != std::u16string(m_bstrCuid ? m_bstrCuid.m_str : u""))
            m_vDefinition.Clear(); // the loaded CUID is the definition now
        const std::u16string tokenBefore = m_bstrDerurezoviToken ? m_bstrDerurezoviToken.m_str : u"";
        // The form is probed first, since the two readers are not interchangeable.
        if (holdsEncryptedText(element, kTokenElement))
            _xml_util::ReadEncryptedStringElementInPlace(element, kTokenElement, &m_bstrDerurezoviToken.m_str);
        else
            _xml_util::ReadStringElement(element, kTokenElement, &m_bstrDerurezoviToken.m_str);
        // What a loaded document names is used by the next GetValues, as after the setters; its own
        // instance CUID is read after that.
        const bool tokenChanged =
            tokenBefore != std::u16string(m_bstrDerurezoviToken ? m_bstrDerurezoviToken.m_str : u"");
        // The store and session go only if the token changed and the session was not set by the
        // host; the state loaded for the definition goes in either case.
        forgetLoadedState(tokenChanged && !m_bSessionFromHost);
        _xml_util::ReadStringElement(element, u"RptInstanceCUID", &m_bstrRptInstanceCUID.m_str);
        return;
    }
    _xml_util::SetVersionAttribute(element, context, persistVersion);
    _xml_util::WriteStringElement(element, u"Name", &m_bstrName.m_str, context);
    _xml_util::WriteStringElement(element, u"Desc", &m_bstrDesc.m_str, context);
    // Without a schema, or with one that does not offer ISPersistXml, this is null and is passed
    // on as such.
    CComQIPtr<ISPersistXml> schema(m_pSchema.p);
    _xml_util::WriteObjectElement(element, u"Field", schema, context);
    CComQIPtr<ISPersistXml> groupFields(m_pGroupFields.p);
    _xml_util::WriteObjectElement(element, u"GroupFields", groupFields, context);
    _xml_util::WriteStringElement(element, u"Cuid", &m_bstrCuid.m_str, context);
    // Saving always takes the encrypting writer, so a token loaded as plain text is encrypted once
    // the document is saved again.
    _xml_util::WriteEncryptedStringElement(element, kTokenElement, m_bstrDerurezoviToken, context);
    _xml_util::WriteStringElement(element, u"RptInstanceCUID", &m_bstrRptInstanceCUID.m_str, context);
}
