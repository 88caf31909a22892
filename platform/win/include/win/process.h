// Process and thread identity, time and sleeping.
#pragma once

#include "win/types.h"

extern "C" {
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
}
