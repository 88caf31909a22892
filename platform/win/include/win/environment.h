// The process environment in UTF-16. It is the operating system's environment (so a child process and
// getenv see what is set here); one lock in this layer orders the reads and writes made through it.
// Names are found without regard to case, as on Windows: the exact name first, else the first variable
// whose name differs only in case (which a change then updates, so that one variable stays).
#pragma once

#include "win/types.h"

extern "C" {
// The length without the terminator when the value fits in nSize characters; otherwise the size needed,
// terminator included. An unset variable returns 0 with ERROR_ENVVAR_NOT_FOUND; a variable set to the
// empty text returns 0 with GetLastError() == ERROR_SUCCESS.
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// %NAME% is replaced by the variable's value; an unknown name stays as written, with its percent signs.
// Returns the size needed including the terminator (also when it did not fit, and then nothing
// beyond nSize is written).
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
}
