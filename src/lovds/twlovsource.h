// What the repository source's units share: their log source, trace, run-time messages, assertions
// and the context of the objects they create.
#pragma once

#include "divir/trace.h"
#include "win/types.h"

namespace twlovsource
{
inline constexpr const char* kSource = "TWLOVDataSource";
inline constexpr DWORD kCreateContext = 23;
inline constexpr STrace kTrace(kSource);

// A run-time message at level 1.
void runtimeMessage(int line, const char16_t* text);
// An assertion through the logger, when the logger enabled assertions.
void assertion(int line, const char* expression);
void trace(int line, const SWCharString& text);
} // namespace twlovsource
