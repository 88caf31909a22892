// _com_error and the functions that throw it.
#include "com/comerror.h"

#include "com/dispatch.h"

#include <cstdio>

namespace
{
// Carries a failure code, with an optional IErrorInfo, as a C++ exception and turns it into
// readable text. The throwing functions at the end build the exception. The object then holds one
// reference on the error info until it is destroyed or assigned over, and the description, source
// and help readers query that info at each call. The message text is made from the code alone on
// first use and cached in m_message, which assignment has to reset.
struct KnownMessage
{
    HRESULT hr;
    const char16_t* text;
};

// The system's messages for the codes this system meets, so that a log reads as it would on Windows.
constexpr KnownMessage kKnownMessages[] = {
    {S_OK, u"The operation completed successfully."},
    {S_FALSE, u"Incorrect function."},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {E_NOTIMPL, u"Not implemented"},
    {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, u"The parameter is incorrect."},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_HANDLE, u"The handle is invalid."},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_ACCESSDENIED, u"Access is denied."},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, u"ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {CO_E_DLLNOTFOUND, u"DLL for class not found"},
    {CO_E_ERRORINDLL, u"Error in the DLL"},
    {DISP_E_MEMBERNOTFOUND, u"Member not found."},
    {DISP_E_PARAMNOTFOUND, u"Parameter not found."},
    {DISP_E_TYPEMISMATCH, u"Type mismatch."},
    {DISP_E_UNKNOWNNAME, u"Unknown name."},
    {DISP_E_BADVARTYPE, u"Bad variable type."},
    {DISP_E_EXCEPTION, u"Exception occurred."},
    {DISP_E_OVERFLOW, u"Out of present range."},
    {DISP_E_BADINDEX, u"Invalid index."},
    {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters."},
    {DISP_E_DIVBYZERO, u"Division by zero."},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified."},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"The system cannot find the path specified."},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), u"The specified module could not be found."},
    {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), u"The specified procedure could not be found."},
};

// WCode covers the FACILITY_ITF codes from 0x200 up, the range that dispatch errors use.
constexpr HRESULT kWCodeBase = static_cast<HRESULT>(0x80040200);
// Valid WCodes are 0 to 0xFDFF, so the last code is 0x80040200 + 0xFDFF = 0x8004FFFF, the end of
// the facility.
constexpr WORD kWCodeLimit = 0xFE00;

// Null info and a failing getter both give an empty _bstr_t, so callers cannot tell a missing text
// from an empty one.
_bstr_t readText(IErrorInfo* info, HRESULT (STDMETHODCALLTYPE IErrorInfo::*getter)(BSTR*))
{
    if (!info)
        return _bstr_t();
    BSTR text = nullptr;
    if (FAILED((info->*getter)(&text)))
        return _bstr_t();
    // The getter hands over a string the caller must free; false attaches it to the _bstr_t
    // without a copy.
    return _bstr_t(text, false);
}
} // namespace

// With fAddRef false the object takes over the caller's reference. Either way the destructor
// releases one.
_com_error::_com_error(HRESULT hr, IErrorInfo* perrinfo, bool fAddRef) noexcept
    : m_hresult(hr), m_perrinfo(perrinfo)
{
    if (m_perrinfo && fAddRef)
        m_perrinfo->AddRef();
}

// The cached message is not copied; the copy makes its own on demand.
_com_error::_com_error(const _com_error& that) noexcept
    : m_hresult(that.m_hresult), m_perrinfo(that.m_perrinfo)
{
    if (m_perrinfo)
        m_perrinfo->AddRef();
}

_com_error& _com_error::operator=(const _com_error& that) noexcept
{
    if (this != &that)
    {
        // The new reference is taken before the old one is dropped: if both errors share one info
        // object, releasing first could destroy it.
        if (that.m_perrinfo)
            that.m_perrinfo->AddRef();
        if (m_perrinfo)
            m_perrinfo->Release();
        m_hresult = that.m_hresult;
        m_perrinfo = that.m_perrinfo;
        // The cached text belongs to the old code, and ErrorMessage would go on returning it.
        m_message.clear();
    }
    return *this;
}

_com_error::~_com_error()
{
    if (m_perrinfo)
        m_perrinfo->Release();
}

WORD _com_error::WCode() const noexcept
{
    return HRESULTToWCode(m_hresult);
}

HRESULT _com_error::WCodeToHRESULT(WORD wCode) noexcept
{
    // A WCode of 5 gives 0x80040205; one past the range falls back to the base code.
    return wCode >= kWCodeLimit ? kWCodeBase : kWCodeBase + wCode;
}

WORD _com_error::HRESULTToWCode(HRESULT hr) noexcept
{
    // Zero stands both for a code outside the range and for the base code itself.
    if (hr < kWCodeBase || hr > kWCodeBase + kWCodeLimit - 1)
        return 0;
    return static_cast<WORD>(hr - kWCodeBase);
}

// The caller receives its own reference and must release it; the result may be null.
IErrorInfo* _com_error::ErrorInfo() const noexcept
{
    if (m_perrinfo)
        m_perrinfo->AddRef();
    return m_perrinfo;
}

_bstr_t _com_error::Description() const
{
    return readText(m_perrinfo, &IErrorInfo::GetDescription);
}
_bstr_t _com_error::Source() const
{
    return readText(m_perrinfo, &IErrorInfo::GetSource);
}
_bstr_t _com_error::HelpFile() const
{
    return readText(m_perrinfo, &IErrorInfo::GetHelpFile);
}

DWORD _com_error::HelpContext() const
{
    DWORD context = 0;
    if (m_perrinfo && FAILED(m_perrinfo->GetHelpContext(&context)))
        context = 0;
    return context;
}

::GUID _com_error::GUID() const
{
    ::GUID guid = GUID_NULL;
    if (m_perrinfo && FAILED(m_perrinfo->GetGUID(&guid)))
        guid = GUID_NULL;
    return guid;
}

// The returned pointer refers to m_message and lasts only until this object is assigned to or
// destroyed.
const char16_t* _com_error::ErrorMessage() const
{
    if (!m_message.empty())
        return m_message.c_str();
    for (const KnownMessage& known : kKnownMessages)
        if (known.hr == m_hresult)
            return (m_message = known.text).c_str();
    char text[64];
    // 0x80040205 becomes "IDispatch error #5". The base code 0x80040200 has WCode 0 and takes the
    // "Unknown error" form.
    if (WORD code = WCode())
        std::snprintf(text, sizeof text, "IDispatch error #%u", static_cast<unsigned>(code));
    else
        std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(m_hresult));
    for (const char* c = text; *c; ++c)
        m_message.push_back(static_cast<char16_t>(*c));
    return m_message.c_str();
}

void _com_issue_error(HRESULT hr)
{
    throw _com_error(hr);
}

void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo)
{
    throw _com_error(hr, perrinfo);
}

void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid)
{
    IErrorInfo* info = nullptr;
    if (punk)
    {
        ISupportErrorInfo* support = nullptr;
        if (SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
            support)
        {
            // Only S_OK means that riid reports rich errors; S_FALSE is a success code that means
            // no. GetErrorInfo also takes the error object off the thread, so it is called only
            // after that answer.
            if (support->InterfaceSupportsErrorInfo(riid) == S_OK && GetErrorInfo(0, &info) != S_OK)
                info = nullptr;
            support->Release();
        }
    }
    throw _com_error(hr, info);
}
