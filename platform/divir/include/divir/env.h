// The process environment, through the Windows layer's environment block (so that a value set with
// SetEnvironmentVariableW is seen here).
#pragma once

#include "divir/wcharstring.h"

struct SEnv
{
    // The value of a variable, empty when it is unset or empty.
    static SWCharString GetEnv(const SWCharString& name);
    // True when the variable is set (possibly to an empty value); value receives it, or is emptied.
    static bool GetEnv(const SWCharString& name, SWCharString& value);
};
