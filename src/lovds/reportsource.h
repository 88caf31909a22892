// What the report source's units share: their log source, run-time messages, the system's own
// checks and the engine objects they create (in process or not, as any host's COM would give them).
#pragma once

#include "win/types.h"

#include "com/unknown.h"

// Logons or parameter values are missing: the host fetches the prompt groups and answers them.
inline constexpr HRESULT KTLOV_E_MISSINGINFO = static_cast<HRESULT>(0x80044001);

namespace reportsource
{
inline constexpr const char* kSource = "ReportLOVDataSource";
inline constexpr DWORD kCreateContext = 23;

// A run-time message at level 1.
void runtimeMessage(int line, const char16_t* text);
// The message, then the failure as the system's own (no stale error information travels with it).
[[noreturn]] void nullPointer(int line, const char16_t* text, HRESULT hr);
// The message "<message>@<function>", then the failure with error information of the system's own
// form ("<function> <message>"), never what an earlier call left on the thread.
[[noreturn]] void ownFailure(int line, const char16_t* function, const char16_t* message, HRESULT hr);
// An assertion through the logger, when the logger enabled assertions.
void assertion(int line, const char* expression);
} // namespace reportsource
