// Modules: shared libraries loaded with dlopen. An HMODULE is the dlopen handle of the library; the null
// handle names the executable. The loader's reference counts are the only state.
//
// Names: '\' and '/' both separate; a ".dll" ending is read as ".so". A name without a directory is
// looked for as "<name>" and "lib<name>" in the directory of the executable, then through the dynamic
// loader's own search (LD_LIBRARY_PATH, the run path, the system directories); a name without an
// ending gets ".so". A name with a directory is loaded from that directory (also as "lib<name>").
#pragma once

#include "win/types.h"

using FARPROC = void (*)();

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

extern "C" {
// Failure returns null with ERROR_MOD_NOT_FOUND (or ERROR_BAD_EXE_FORMAT for a file that is no library).
// LOAD_WITH_ALTERED_SEARCH_PATH needs nothing more: the libraries a library needs are found through its
// own run path. Differs from Windows on purpose: LOAD_LIBRARY_AS_DATAFILE loads the library as any load
// does (its initialisers run), since its resources are read from the loaded library.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
HMODULE LoadLibraryA(LPCSTR lpLibFileName); // UTF-8
BOOL FreeLibrary(HMODULE hLibModule);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// The full path of the module's file (null: the executable). A buffer too small gets the path cut to
// nSize-1 characters and terminated; the call returns nSize with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize); // UTF-8
// A module already loaded, by name (without adding a reference); null: the executable.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, lpModuleName is an address inside the module: a library
// finds its own handle with the address of one of its functions. Without
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module gets a reference that FreeLibrary drops.
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// Nothing to do: the loader sends no per-thread notifications to a library here, so there are none to
// switch off. Returns TRUE.
BOOL DisableThreadLibraryCalls(HMODULE hLibModule);
// Kept and returned: there are no error boxes to suppress here, the loader reports failures to its caller.
UINT SetErrorMode(UINT uMode);
UINT GetErrorMode();
}

namespace win
{
// The HMODULE of the library (or executable) that contains an address.
HMODULE moduleFromAddress(const void* address);
} // namespace win
