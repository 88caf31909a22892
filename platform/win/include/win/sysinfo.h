// What the system reports about itself. This layer reports a Windows NT platform (version 10.0), the
// family whose behaviour it keeps; the numbers are fixed, there is no Windows version to ask.
#pragma once

#include "win/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

extern "C" {
// FALSE with ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is not the size of the struct.
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
}
