/*
 * Throws the thread's last Win32 error as an HRESULT, or E_FAIL when it is 0.
 */
#include "atl/exception.h"

#include "win/lasterror.h"

namespace ATL
{
void AtlThrowLastWin32()
{
    DWORD err = GetLastError();
    AtlThrow(err == 0 ? E_FAIL : HRESULT_FROM_WIN32(err));
}
} // namespace ATL
