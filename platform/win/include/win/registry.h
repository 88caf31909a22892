// The registry: two hives, HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, each kept in a text file in the
// registry editor's .reg format that a user can read, edit, diff and move to and from the editor.
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes.
//
// Where the files live: the environment variables KTLOV_REGISTRY_HKLM and KTLOV_REGISTRY_HKCU name them;
// unset, they are hklm.reg and hkcu.reg in $XDG_CONFIG_HOME/ktlov/ (or ~/.config/ktlov/). A missing
// file is an empty hive. A hive is read on first use and again whenever another process changed it (a
// generation in "<file>.lock") or the file changed on disk; every change is written back at once: under an
// exclusive lock on "<file>.lock" the file is read again, the change applied and the new text written to a
// temporary file beside it and renamed over it, so readers see the old file or the new one and two
// processes writing one file keep each other's keys. A new file is written in the editor's own form
// (UTF-16LE with a byte-order mark, CRLF); an existing file keeps its form.
// A file that does not parse is reported as ERROR_BADDB (a key opened over it then fails) and is never
// overwritten. A key handle holds its key: it sees changes made by other processes, and answers
// ERROR_KEY_DELETED once the key was deleted. Every function may be called from any thread; one lock
// guards the process's hives.
//
// Differences from Windows, on purpose: there are no security descriptors, no volatile keys and no
// symbolic links; KEY_WOW64_32KEY / KEY_WOW64_64KEY are accepted and ignored, and a "Wow6432Node" segment
// in a path names the same key as the path without it, since there is one view of the registry here; that
// alias is never deleted (it would delete the key it stands in).
// Names are compared without case (ASCII and Latin-1 folding) and keep the spelling they were created with.
// A key or value name with a control character or an unpaired surrogate is refused
// (ERROR_INVALID_PARAMETER): the file could not hold it.
#pragma once

#include "win/types.h"

#include <string>

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003))))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_EXECUTE 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define DELETE 0x00010000
#define READ_CONTROL 0x00020000
#define MAXIMUM_ALLOWED 0x02000000

#define REG_OPTION_RESERVED 0x0000
#define REG_OPTION_NON_VOLATILE 0x0000
#define REG_OPTION_VOLATILE 0x0001
#define REG_CREATED_NEW_KEY 0x0001
#define REG_OPENED_EXISTING_KEY 0x0002

// RegGetValueW's type filter and flags.
#define RRF_RT_REG_NONE 0x00000001
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_EXPAND_SZ 0x00000004
#define RRF_RT_REG_BINARY 0x00000008
#define RRF_RT_REG_DWORD 0x00000010
#define RRF_RT_REG_MULTI_SZ 0x00000020
#define RRF_RT_REG_QWORD 0x00000040
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000ffff
#define RRF_NOEXPAND 0x10000000
#define RRF_ZEROONFAILURE 0x20000000

// Every function returns a Win32 error code (ERROR_SUCCESS on success), as on Windows.
extern "C" {
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegCloseKey(HKEY hKey);

// With lpData null and lpcbData given: the size in bytes is returned. A buffer too small gives
// ERROR_MORE_DATA and the size needed. REG_SZ and REG_EXPAND_SZ sizes count the terminator in bytes; a
// string stored without one is returned as stored, as Windows does.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
// Like Windows: strings are always terminated, REG_EXPAND_SZ is expanded unless RRF_NOEXPAND, a type not in
// the filter gives ERROR_UNSUPPORTED_TYPE.
LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                  LPDWORD pcbData);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Fails with ERROR_ACCESS_DENIED on a key that has subkeys, as Windows does.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// Deletes the subkey with everything below it; with a null subkey, everything below hKey.
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
// Subkeys and values in the order they were created (the order of the file).
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      FILETIME* lpftLastWriteTime);
LONG RegFlushKey(HKEY hKey);

// The narrow forms take and give texts in the ANSI code page, UTF-8 here: a string value's data is its
// UTF-8 text with its terminator, and its size is counted in those bytes.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
}

namespace win
{
// The file that holds a hive (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER), as the settings above give it.
std::string registryFilePath(HKEY hive);

// Why a hive's file is refused, for a person to mend it: "<file>: line 12: bad hex byte" (or the reason it
// cannot be read); empty while the file reads.
std::string registryFileFault(HKEY hive);

// Called with that text each time a hive's file is refused (read and found broken), so that it reaches the
// trace. It runs under the registry's lock and must not call the registry. Null: nobody is told.
using RegistryFaultObserver = void (*)(const std::string& text);
void setRegistryFaultObserver(RegistryFaultObserver observer);

// Whether a subkey path ends in the view alias ("Wow6432Node"), which here stands for the key above it
// and so cannot be deleted on its own: RegDeleteKeyW and RegDeleteTreeW refuse it (ERROR_ACCESS_DENIED).
bool namesRegistryViewAlias(const char16_t* subKey);
} // namespace win
