// The report LOV source: its properties, prompt exchange, cloning and copying, and persistence.
#include "lovds/reportlovdatasource.h"

#include "lovds/reportsource.h"
#include "lovds/textcopy.h"

#include "lovcursor/comerror.h"
#include "module/ktlogger.h"
#include "module/registration.h"
#include "tavu_util/xmllib/xmlutil.h"

#include "atl/module.h"

namespace
{
using lovds::copyText;
using lovds::storeText;

// Ties the XML element names to the persisted members and their serializers; the entry with the
// null name ends the table. serializeElements uses the same four names, so an element that is
// renamed or added has to change in both places.
const SAXElementMapEntry kReportLOVElementMap[] = {
    {u"Name", KT_PERSISTED_MEMBER(ReportLOVPersistedMembers, m_bstrName), -1, &_sax_util::g_bstrSerializer, nullptr,
     nullptr, nullptr},
    {u"Desc", KT_PERSISTED_MEMBER(ReportLOVPersistedMembers, m_bstrDesc), -1, &_sax_util::g_bstrSerializer, nullptr,
     nullptr, nullptr},
    {u"Field", KT_PERSISTED_MEMBER(ReportLOVPersistedMembers, m_pSchema), -1, &_sax_util::g_objectSerializer,
     &IID_ILOVField, nullptr, nullptr},
    {u"QueryDefinition", KT_PERSISTED_MEMBER(ReportLOVPersistedMembers, m_pQueryDefinition), -1,
     &_sax_util::g_objectSerializer, &IID_IVELQueryDefinition, nullptr, nullptr},
    {nullptr, 0, 0, -1, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

namespace reportsource
{
void runtimeMessage(int line, const char16_t* text)
{
    RuntimeInfoToLogfile(kSource, line, text, kLevelError);
}

// Never returns, so callers may use the checked pointer right after the test without an else
// branch.
[[noreturn]] void nullPointer(int line, const char16_t* text, HRESULT hr)
{
    runtimeMessage(line, text);
    throw makeOwnComError(hr);
}

// For failures this class raises itself. The log gets one text, such as "NULL
// Pointer@CReportLOVDataSource::put_Definition", while the COM error information gets function and
// message separately. It always ends in a throw.
void ownFailure(int line, const char16_t* function, const char16_t* message, HRESULT hr)
{
    std::u16string text = message;
    text += u"@";
    text += function;
    runtimeMessage(line, text.c_str());
    reportComError(hr, CLSID_TWLOVDataSource, CComBSTR(kErrorSource), CComBSTR(function), CComBSTR(message));
    // The error information just posted travels with the failure.
    throw makeComError(hr);
}

// Writes to the log only while assertions are switched on, and returns in either case. The caller
// carries on, so a condition that must hold needs its own check as well.
void assertion(int line, const char* expression)
{
    if (g_assertsEnabled)
        AssertToLogfile(kSource, line, expression);
}
} // namespace reportsource

// Puts the class into ATL's object map, through which COM can create it by its class identifier,
// as Clone does.
OBJECT_ENTRY_AUTO(CLSID_ReportLOVDataSource, CReportLOVDataSource)

CReportLOVDataSource::~CReportLOVDataSource()
{
    // The members go in this order; the persisted ones (definition, texts, schema) follow with the
    // base, the document and the per-level sequences last but one.
    m_pMissingInfoHandler.reset();
    m_pQueryDefinition.Release();
    m_bstrDesc.Empty();
    m_bstrName.Empty();
    m_descFieldsVec.clear();
    m_sortForGroupVec.clear();
    m_pGroupFields.Release();
    m_pSchema.Release();
    m_pDoc.Release();
}

HRESULT WINAPI CReportLOVDataSource::UpdateRegistry(BOOL bRegister)
{
    return updateRegistryReportLOVDataSource(bRegister);
}

const SAXElementMapEntry* CReportLOVDataSource::GetElementMap() { return kReportLOVElementMap; }

// S_OK tells a COM client that error information set by methods of that interface can be relied
// on; S_FALSE is the answer for any other interface.
HRESULT CReportLOVDataSource::InterfaceSupportsErrorInfo(REFIID riid)
{
    return InlineIsEqualGUID(riid, IID_ILOVDataSource) ? S_OK : S_FALSE;
}

// Name and description don't enter the report, so setting them leaves m_bReportBuilt alone.
HRESULT CReportLOVDataSource::get_Name(BSTR* name) { return copyText(m_bstrName, name); }
HRESULT CReportLOVDataSource::put_Name(BSTR name) { return storeText(m_bstrName, name); }
HRESULT CReportLOVDataSource::get_Description(BSTR* description) { return copyText(m_bstrDesc, description); }
HRESULT CReportLOVDataSource::put_Description(BSTR description) { return storeText(m_bstrDesc, description); }

HRESULT CReportLOVDataSource::get_Schema(ILOVField** schema)
{
    if (!schema)
        return E_POINTER;
    *schema = m_pSchema;
    // The caller gets a reference of its own to release. Having no schema is no error: the result
    // is then null with S_OK.
    if (*schema)
        (*schema)->AddRef();
    return S_OK;
}

HRESULT CReportLOVDataSource::put_Schema(ILOVField* schema)
{
    // Putting the object already held keeps the built report, so no rebuild follows. Null is
    // accepted and removes the schema.
    if (m_pSchema.p == schema)
        return S_OK;
    m_pSchema = schema;
    // A report built from the earlier schema would answer with the earlier levels.
    m_bReportBuilt = false;
    return S_OK;
}

HRESULT CReportLOVDataSource::get_Definition(VARIANT* definition)
{
    // A null out pointer is refused: VariantCopyInd would write through it.
    if (!definition)
        return E_POINTER;
    // The holder only borrows the pointer: it takes no reference and must not be cleared.
    // VariantCopyInd adds the reference that belongs to the caller's copy.
    VARIANT holder;
    VariantInit(&holder);
    holder.vt = VT_DISPATCH;
    holder.pdispVal = m_pQueryDefinition;
    // Frees what the caller's variant held before, so it must have been initialised.
    VariantClear(definition);
    VariantCopyInd(definition, &holder);
    return S_OK;
}

// Accepts a plain VT_DISPATCH or VT_UNKNOWN. An empty or null variant gives E_POINTER, and any
// other type, such as VT_BSTR, gives E_INVALIDARG; both leave the definition held so far
// untouched.
HRESULT CReportLOVDataSource::put_Definition(VARIANT definition)
{
    try
    {
        if (definition.vt == VT_EMPTY || definition.vt == VT_NULL)
            reportsource::ownFailure(__LINE__, u"CReportLOVDataSource::put_Definition", u"NULL Pointer", E_POINTER);
        if (definition.vt != VT_DISPATCH && definition.vt != VT_UNKNOWN)
            reportsource::ownFailure(__LINE__, u"CReportLOVDataSource::put_Definition", u"Invalid argument",
                                     E_INVALIDARG);
        // Borrowed from the variant, which the caller still owns. A VT_DISPATCH holding null
        // passes and clears the definition; a shallow CopyTo from a source without one depends on
        // this.
        IUnknown* object = definition.vt == VT_DISPATCH ? definition.pdispVal : definition.punkVal;
        CComPtr<IVELQueryDefinition> queryDefinition;
        if (object)
            object->QueryInterface(&queryDefinition);
        m_pQueryDefinition = queryDefinition;
        // A report built from the earlier definition would answer with its values.
        m_bReportBuilt = false;
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return setErrorInfoFromComError(e);
    }
}

// The handler is made on first use and kept as long as this object, so what the build and the
// fetch collect is still there for GetMissingInfo, and the answers are there for the next
// GetValues. Null means out of memory, and each caller has to check for it.
MissingInfoHandler* CReportLOVDataSource::getMissingInfoHandler()
{
    if (!m_pMissingInfoHandler)
        m_pMissingInfoHandler.reset(new (std::nothrow) MissingInfoHandler(&m_localeID));
    return m_pMissingInfoHandler.get();
}

// Meant for use after GetValues has returned KTLOV_E_MISSINGINFO: the client fetches the prompts
// here, answers them through SetMissingInfo and calls GetValues again.
HRESULT CReportLOVDataSource::GetMissingInfo(IPromptGroups** groups)
{
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
        return E_OUTOFMEMORY;
    try
    {
        return handler->getMissingInfo(groups);
    }
    catch (const _com_error& e)
    {
        return setErrorInfoFromComError(e);
    }
}

// Leaves m_bReportBuilt alone. After a refused logon the report isn't built yet, so the answers
// are used while the tables are added; after missing parameters it is built, and they are applied
// before the next rowset.
HRESULT CReportLOVDataSource::SetMissingInfo(IPromptGroups* groups)
{
    MissingInfoHandler* handler = getMissingInfoHandler();
    if (!handler)
        return E_OUTOFMEMORY;
    try
    {
        return handler->setMissingInfo(groups);
    }
    catch (const _com_error& e)
    {
        return setErrorInfoFromComError(e);
    }
}

HRESULT CReportLOVDataSource::put_LocaleID(ULONG localeId)
{
    m_localeID = localeId;
    return S_OK;
}

// Creates the new object through COM and fills it through CopyTo. The caller's pointer stays null
// until the copy is complete, and a failed copy is released on the way out.
HRESULT CReportLOVDataSource::Clone(VARIANT_BOOL deepClone, ILOVDataSource** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    CComPtr<ILOVDataSource> copy;
    HRESULT hr = copy.CoCreateInstance(CLSID_ReportLOVDataSource, nullptr, CLSCTX_ALL);
    if (FAILED(hr))
        return hr;
    try
    {
        throwIfFailed(CopyTo(copy, deepClone));
        *clone = copy.Detach();
        return S_OK;
    }
    catch (const _com_error& e)
    {
        reportsource::runtimeMessage(__LINE__, u"CReportLOVDataSource::Clone() caught _com_error exception");
        return setErrorInfoFromComError(e);
    }
}

// Works through the target's interface alone, so each put follows the target's own rules. Locale,
// prompt answers and the built report are not copied. If a put fails, the earlier ones stay in
// effect on the target.
HRESULT CReportLOVDataSource::CopyTo(ILOVDataSource* target, VARIANT_BOOL deepCopy)
{
    if (!target)
        return E_INVALIDARG;
    try
    {
        throwIfFailed(target->put_Name(m_bstrName));
        throwIfFailed(target->put_Description(m_bstrDesc));
        // Compares with VARIANT_TRUE, which is -1, so a plain 1 is taken as a shallow copy. A deep
        // copy skips a missing schema or definition and leaves the target's own in place; a
        // shallow copy passes the null on.
        if (deepCopy == VARIANT_TRUE)
        {
            if (m_pSchema)
            {
                CComPtr<ILOVField> schema;
                throwIfFailed(m_pSchema->Clone(VARIANT_TRUE, &schema));
                throwIfFailed(target->put_Schema(schema));
            }
            if (m_pQueryDefinition)
            {
                CComPtr<IVELQueryDefinition> definition;
                throwIfFailed(m_pQueryDefinition->Clone(VARIANT_TRUE, &definition));
                // This variant holds a reference of its own and releases it at the end of the
                // block.
                CComVariant holder(static_cast<IDispatch*>(definition.p));
                throwIfFailed(target->put_Definition(holder));
            }
        }
        else
        {
            throwIfFailed(target->put_Schema(m_pSchema));
            // A plain variant that borrows the pointer. Clearing it would release a reference that
            // was never taken.
            VARIANT holder;
            VariantInit(&holder);
            holder.vt = VT_DISPATCH;
            holder.pdispVal = m_pQueryDefinition;
            throwIfFailed(target->put_Definition(holder));
        }
        return S_OK;
    }
    catch (const _com_error& e)
    {
        reportsource::runtimeMessage(__LINE__, u"CReportLOVDataSource::CopyTo() caught _com_error exception");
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

HRESULT CReportLOVDataSource::get_ClassName(BSTR* className)
{
    if (!className)
        return E_POINTER;
    *className = SysAllocString(persistClassName);
    return *className ? S_OK : E_OUTOFMEMORY;
}

// Handles both directions: loading replaces the four persisted members and returns early, and
// saving writes them along with the version.
void CReportLOVDataSource::serializeElements(IXMLDOMElement* element, bool load, IUnknown* context)
{
    if (!element)
        reportsource::assertion(__LINE__, "pEl");
    if (load)
    {
        _xml_util::ReadStringElement(element, u"Name", &m_bstrName.m_str);
        _xml_util::ReadStringElement(element, u"Desc", &m_bstrDesc.m_str);
        // Released first because QueryInterface writes straight into the member: the old reference
        // would leak, and without a Field element the old schema would remain.
        m_pSchema.Release();
        CComPtr<ISPersistXml> object;
        _xml_util::ReadObjectElement(element, u"Field", &object, nullptr, context, IID_ILOVField);
        if (object)
            object->QueryInterface(&m_pSchema);
        // Emptied before it is used again, or the reference to the schema object would be lost and
        // could be mistaken for the definition.
        object.Release();
        m_pQueryDefinition.Release();
        _xml_util::ReadObjectElement(element, u"QueryDefinition", &object, nullptr, context,
                                     IID_IVELQueryDefinition);
        if (object)
            object->QueryInterface(&m_pQueryDefinition);
        // A document built before the load belongs to the earlier schema and definition, so the
        // next GetValues has to build anew.
        m_bReportBuilt = false;
        return;
    }
    _xml_util::SetVersionAttribute(element, context, persistVersion);
    _xml_util::WriteStringElement(element, u"Name", &m_bstrName.m_str, context);
    _xml_util::WriteStringElement(element, u"Desc", &m_bstrDesc.m_str, context);
    // Objects are written through their persistence interface; the query gives null when the
    // member is null or lacks that interface.
    CComQIPtr<ISPersistXml> schema(m_pSchema.p);
    _xml_util::WriteObjectElement(element, u"Field", schema, context);
    CComQIPtr<ISPersistXml> definition(m_pQueryDefinition.p);
    _xml_util::WriteObjectElement(element, u"QueryDefinition", definition, context);
}
