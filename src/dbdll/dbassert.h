// The library's assertions: reported through the logger while it has them enabled, and never stopping
// the operation that raised them.
#pragma once

#include "module/ktlogger.h"

inline void dbAssert(const char* source, int line, const char* expression)
{
    if (g_assertsEnabled)
        AssertToLogfile(source, line, expression);
}
