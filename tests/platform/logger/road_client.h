// A small client library that reaches the logger DLL the way a module does: through the local machine's
// registry value "CommonFiles", by the DLL's name, resolving its exports by name.
#pragma once

#include <cstdint>

extern "C" {
bool roadLoadLogger();
// Forwarded when the level does not exceed the logger's, capped at 20.
void roadRuntimeInfo(const char* file, int32_t line, const char16_t* text, int32_t level);
int32_t roadLoggingLevel();
void roadUnloadLogger();
}
