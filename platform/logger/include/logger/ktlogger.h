// The logger DLL's exports, with C linkage, as a module resolves them by name with GetProcAddress, and
// the pointer types it holds them in. The module finds the DLL as "ktlogger.dll" in the directory named
// by the local machine's value "CommonFiles" of "Software\Kelmar Talwyn\Dariv AV 4.0\Lumetra Raruvoz\"
// (the Windows layer loads it as libktlogger.so); every export may be called from any thread.
#pragma once

#include <cstdarg>
#include <cstdint>

extern "C" {
// Reads the settings (again) and opens the log; *assertsEnabled receives whether assertions are to be
// made. mode and argument are accepted and have no meaning here. Returns 1, or 0 when assertsEnabled is
// null.
int32_t InitializeLogger(bool* assertsEnabled, int32_t mode, int64_t argument);
// Writes the assertion when assertions are enabled; 1 when written, else 0.
int32_t AssertToLogfile(const char* sourceFile, int32_t line, const char* expression);
// Run-time messages, written when level does not exceed the logging level. text is UTF-16.
void RuntimeInfoToLogfile(const char* sourceFile, int32_t line, const char16_t* text, int32_t level);
void RuntimeInfoToLogfileA(const char* sourceFile, int32_t line, const char* text, int32_t level);
// The bytes in hexadecimal.
void RuntimeInfoToLogfileBinary(const char* sourceFile, int32_t line, const void* data, uint32_t length, int32_t level);
// format is printf's, narrow.
void RuntimeInfoToLogfileArglist(const char* sourceFile, int32_t line, const char* format, int32_t level, va_list args);
int32_t GetLoggingLevel();
void SetLoggingLevel(int32_t level);
}

using PFN_InitializeLogger = int32_t (*)(bool*, int32_t, int64_t);
using PFN_AssertToLogfile = int32_t (*)(const char*, int32_t, const char*);
using PFN_RuntimeInfoToLogfile = void (*)(const char*, int32_t, const char16_t*, int32_t);
using PFN_RuntimeInfoToLogfileA = void (*)(const char*, int32_t, const char*, int32_t);
using PFN_RuntimeInfoToLogfileBinary = void (*)(const char*, int32_t, const void*, uint32_t, int32_t);
using PFN_RuntimeInfoToLogfileArglist = void (*)(const char*, int32_t, const char*, int32_t, va_list);
using PFN_GetLoggingLevel = int32_t (*)();
using PFN_SetLoggingLevel = void (*)(int32_t);
