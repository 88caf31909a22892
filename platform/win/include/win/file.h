// Files and directories with Windows' names and results: paths take '\' and '/' as separators (both
// become '/' at the operating system), are used as given and never pass through a shell. Every
// descriptor is opened close-on-exec. File handles live in the table of win/handle.h.
//
// Share modes are enforced between all handles, of this process and of others, with open-file-description
// locks (F_OFD_*), which belong to one open of a file and so tell two handles of one process apart. Each
// handle keeps a read-only lock descriptor of its own and holds shared locks on bytes far beyond any real
// data: one for each access it has (read, write, delete) and one for each sharing it refuses. An open
// looks for a lock on the refusal bytes of the access it wants and on the access bytes of the sharing it
// refuses; any lock found is a sharing violation. The look and the taking of the locks happen under an
// exclusive flock of the file, so two opens cannot both pass. The locks end with the handle's descriptor,
// also when its process dies. DeleteFileW and MoveFileExW look at the delete-refusal byte the same way.
// A handle that has none of read, write and delete access neither conflicts nor is conflicted with.
//
// Differences from Windows, on purpose: a file's attributes are its type and the owner's write permission
// (a file without it is read-only, and DeleteFileW refuses it as Windows refuses a read-only file);
// names are case-sensitive on the file system (FindFirstFileW patterns match without case, as Windows
// does); GetShortPathNameW gives the path unchanged, since there are no short names.
#pragma once

#include "win/handle.h"
#include "win/types.h"

#include <string>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

struct WIN32_FIND_DATAW
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {
// Failure returns INVALID_HANDLE_VALUE with the last error set (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION). CREATE_ALWAYS and OPEN_ALWAYS on an
// existing file succeed with ERROR_ALREADY_EXISTS as the last error. FILE_FLAG_DELETE_ON_CLOSE removes the
// file when its last such handle closes. Opening a directory needs FILE_FLAG_BACKUP_SEMANTICS.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Synchronous only (lpOverlapped must be null). A read at the end returns TRUE with 0 bytes.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL FlushFileBuffers(HANDLE hFile);

BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);

// The pattern is matched against the last component without case; '*' is any run, '?' one character
// ("*.*" and "*" match every name). "." and ".." are listed as Windows lists them, for a directory search.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

DWORD GetFileAttributesW(LPCWSTR lpFileName);

// A private directory of this user: $TMPDIR (or /tmp) + "/ktlov-<uid>/", created with mode 0700 and used
// only when it is a real directory (no symbolic link) owned by this user with no access for others. The
// result ends with '/'. Returns the length without the terminator, or the size needed with it when nBufferLength
// is too small; 0 on failure.
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
// The path as given when it exists (there are no short names); ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND
// when it does not. Size semantics as GetTempPathW.
DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);
// The directory with '/' separators; size semantics as GetTempPathW.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
}

namespace win
{
// A Windows path as the operating system takes it: UTF-8 with every '\' turned into '/'.
std::string toOsPath(const char16_t* path);
} // namespace win
