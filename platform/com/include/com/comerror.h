// _com_error: a failed HRESULT with the error information that came with it. It holds one reference
// on its IErrorInfo. _com_issue_error and _com_issue_errorex throw it; the latter takes the thread's
// error information when the object that failed supports it for the interface called.
#pragma once

#include "com/bstrt.h"
#include "com/errorinfo.h"

#include <string>

class _com_error
{
public:
    // With fAddRef false the exception takes over the caller's reference on perrinfo.
    explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept;
    _com_error(const _com_error& that) noexcept;
    _com_error& operator=(const _com_error& that) noexcept;
    virtual ~_com_error();

    HRESULT Error() const noexcept { return m_hresult; }
    // The Win32 code of an HRESULT made from one (FACILITY_ITF codes from 0x200), else 0.
    WORD WCode() const noexcept;
    // A new reference to the error information, or null.
    IErrorInfo* ErrorInfo() const noexcept;

    // The fields of the error information; empty (and GUID_NULL, 0) when there is none.
    _bstr_t Description() const;
    _bstr_t Source() const;
    _bstr_t HelpFile() const;
    DWORD HelpContext() const;
    ::GUID GUID() const;

    // A text for the HRESULT: the system's message for the codes it knows, "Unknown error 0x%08X" else.
    const char16_t* ErrorMessage() const;

    static HRESULT WCodeToHRESULT(WORD wCode) noexcept;
    static WORD HRESULTToWCode(HRESULT hr) noexcept;

private:
    HRESULT m_hresult;
    IErrorInfo* m_perrinfo;
    mutable std::u16string m_message;
};

[[noreturn]] void _com_issue_error(HRESULT hr);
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);
[[noreturn]] void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = nullptr);
