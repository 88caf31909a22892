// The logger loader and the diagnostics forwarders that every part of the system calls. The logger
// library is optional: it is found through the registry at attach, and without it every forwarder is
// silent. The loader's state is written only under g_loggerLock (load and unload); the forwarders take
// no lock and read it as it stands. Lock order: g_moduleLock, then g_loggerLock.
#pragma once

#include "win/types.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Set from the logger's initialisation; every assertion site tests it before calling AssertToLogfile.
extern std::atomic<bool> g_assertsEnabled;

// Serialises loading and unloading of the logger. A plain mutex: no path takes it twice, and a lock
// that cannot nest cannot have its state cleared by an inner user.
extern std::mutex g_loggerLock;

// The highest level a run-time message can pass with, whatever the logger says.
inline constexpr int32_t kMaxLoggingLevel = 20;

// Run-time message levels of the system.
inline constexpr int32_t kLevelError = 1;
inline constexpr int32_t kLevelNotice = 10;
inline constexpr int32_t kLevelDetail = 20;

// Loads and initialises the logger library once (a negative mode never retries after a load or a
// failure). The module passes -1 and 0.
void loadKtLogger(int32_t mode, int64_t argument);
// Unloads it and clears every entry point and g_assertsEnabled: from then on everything is silent.
void unloadKtLogger();

int32_t AssertToLogfile(const char* file, int32_t line, const char* expression);
// The logger's level capped at kMaxLoggingLevel; 0 without the logger or its level entry point.
int32_t GetLoggingLevel();

// Each writes when the logger is active, its entry point resolved, and level <= GetLoggingLevel().
void RuntimeInfoToLogfile(const char* file, int32_t line, const WCHAR* text, int32_t level);
void RuntimeInfoToLogfileA(const char* file, int32_t line, const char* text, int32_t level);
void RuntimeInfoToLogfileBinary(const char* file, int32_t line, const void* data, uint32_t length, int32_t level);
void RuntimeInfoToLogfileArglist(const char* file, int32_t line, const char* format, int32_t level, va_list args);
void RuntimeInfoToLogfileFormat(const char* file, int32_t line, const char* format, int32_t level, ...);

bool isLoggerActive();
bool isLoggingLevelEnabled(int32_t level);
