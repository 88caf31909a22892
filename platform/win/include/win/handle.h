// Kernel-object handles: files, find searches, processes and threads share one handle table. A HANDLE is
// a small number that names an entry; a stale or foreign value is refused (ERROR_INVALID_HANDLE), never
// followed. The table is guarded by its own lock; each object guards its own state.
#pragma once

#include "win/types.h"

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000
#define WAIT_ABANDONED 0x00000080
#define WAIT_TIMEOUT 0x00000102
#define WAIT_FAILED 0xFFFFFFFF

extern "C" {
BOOL CloseHandle(HANDLE hObject);
// Processes and threads (signalled when the process has ended). Other objects give WAIT_FAILED with
// ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
}
