// CAtlException: a failure HRESULT thrown by ATL code (AtlThrow) and caught at the COM boundary,
// where it converts back to its HRESULT. It has default visibility so that a module that catches it
// recognises it whichever module threw it.
#pragma once

#include "win/errors.h"

namespace ATL
{
class CAtlException
{
public:
    CAtlException() noexcept : m_hr(E_FAIL) {}
    CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
    operator HRESULT() const noexcept { return m_hr; }

    HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

// Throws the calling thread's last Win32 error as an HRESULT; E_FAIL when no error was recorded, so
// that a failure never turns into a success code.
[[noreturn]] void AtlThrowLastWin32();
} // namespace ATL

using namespace ATL;
