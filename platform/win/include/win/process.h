// Processes: identity, sleeping and tick counts, and starting programs. A started process is an object in
// the handle table (win/handle.h); it is reaped when it ends: by WaitForSingleObject / GetExitCodeProcess
// while a handle is open, and by a background reaper once the last handle closed before it ended, so no
// zombie stays behind.
//
// Differences from Windows, on purpose: a program is started with posix_spawn and never through a shell;
// the child gets the null device on descriptors 0, 1 and 2 and no other descriptor of ours (there is no
// console and no handle inheritance here, so bInheritHandles and the standard handles of STARTUPINFOW are
// accepted and not applied); the show state and the window flags mean nothing here. The thread handle and
// id of PROCESS_INFORMATION name the process itself.
#pragma once

#include "win/handle.h"
#include "win/types.h"

#include <string>
#include <vector>

#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOW 5

#define STILL_ACTIVE 259

#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define SYNCHRONIZE 0x00100000
#define PROCESS_ALL_ACCESS 0x001FFFFF

struct STARTUPINFOW
{
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION
{
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

extern "C" {
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// The program is lpApplicationName, used as given (as Windows uses it), or else the first argument of the
// command line: searched on PATH (entries separated by ':' or ';') when it has no separator, used as given
// when it has one; a ".exe" ending may be missing and names match without case. The command line is split
// into arguments by the Microsoft C run-time's rules. lpEnvironment (a block of
// "NAME=value" texts, UTF-16 when CREATE_UNICODE_ENVIRONMENT, else UTF-8) and lpCurrentDirectory are
// applied. Failure: FALSE with ERROR_FILE_NOT_FOUND (no such program), ERROR_ACCESS_DENIED or
// ERROR_BAD_EXE_FORMAT.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// STILL_ACTIVE while the process runs, then its exit status (128 + the signal when a signal ended it).
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// The id of the process a process handle names; 0 with ERROR_INVALID_HANDLE for anything else.
DWORD GetProcessId(HANDLE Process);
// Sends SIGKILL; the exit code becomes uExitCode.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// A handle on any process of the system, to ask whether it lives: GetExitCodeProcess gives STILL_ACTIVE
// while it does (and 0 once it is gone, since a process that is not our child has no status for us), and
// WaitForSingleObject waits for it. A pid that does not exist gives null with ERROR_INVALID_PARAMETER.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
}

namespace win
{
// The command line split into arguments as the Microsoft C run-time splits it: blanks and tabs separate;
// quotes group and are removed; 2n backslashes before a quote give n backslashes and the quote acts,
// 2n+1 give n backslashes and a literal quote; other backslashes are literal; "" inside a quoted run is a
// literal quote. The first argument (the program) ends at the first blank outside quotes and takes
// backslashes literally, as the run-time reads it.
std::vector<std::u16string> splitCommandLine(const char16_t* commandLine);

// Starts the program with exactly these arguments (args[0] is the program's own name for it), with no
// parsing of any kind, under the rules of CreateProcessW (PATH search, null device on 0, 1 and 2, no
// other descriptor inherited, reaped when it ends). Returns a process handle to close with CloseHandle,
// or null with the last error set.
HANDLE spawnProcess(const std::u16string& path, const std::vector<std::u16string>& args);
} // namespace win
