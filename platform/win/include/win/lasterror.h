// The calling thread's last-error code, as the Windows base functions of this layer set it on failure.
// Each thread has its own code; a new thread starts with ERROR_SUCCESS.
#pragma once

#include "win/types.h"

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
}
