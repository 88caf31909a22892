/*
 * Answers the Windows version query with fixed numbers, 10.0 build 19045, whatever the host is.
 * The caller must set the structure's size field first, since it is checked before anything is
 * written.
 */
#include "win/sysinfo.h"

#include "win/errors.h"
#include "win/lasterror.h"

#include <cstring>

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation)
{
    // The size of OSVERSIONINFOW or of its extended form (284 bytes), as Windows accepts.
    if (!lpVersionInformation || (lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                                  lpVersionInformation->dwOSVersionInfoSize != 284))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    lpVersionInformation->dwMajorVersion = 10;
    lpVersionInformation->dwMinorVersion = 0;
    lpVersionInformation->dwBuildNumber = 19045;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // An empty text means that no service pack is installed.
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    return TRUE;
}
