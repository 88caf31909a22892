// The assertion sites of the persistence code: a violated condition is reported through the
// module's logger while assertions are enabled, and the caller always goes on.
#pragma once

#include <cstdint>

// Reports `expression` (the condition that should have held) for `source` and `line` when it is
// false and assertions are enabled. Returns the condition, for sites that then refuse the call.
bool checkAssertion(bool condition, const char* source, int32_t line, const char* expression);
