// ShellExecuteW for programs: the file is started as a program under the rules of CreateProcessW (no
// shell, PATH search, arguments split from lpParameters by the Microsoft C run-time's rules).
// Differences from Windows, on purpose: only the verbs "open" and null (the default) are known; there are
// no file associations, so a document is not opened with the program that owns its type.
#pragma once

#include "win/types.h"

extern "C" {
// Returns a value greater than 32 on success; on failure SE_ERR_* codes: 2 (file not found), 5 (access
// denied), 11 (bad format), 31 (no association: an unknown verb).
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd);
}

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
