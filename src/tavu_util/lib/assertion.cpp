/*
 * Logs a failed condition while assertions are enabled, and hands the condition back either way.
 */
#include "tavu_util/lib/assertion.h"

#include "module/ktlogger.h"

bool checkAssertion(bool condition, const char* source, int32_t line, const char* expression)
{
    if (!condition && g_assertsEnabled.load(std::memory_order_relaxed))
        AssertToLogfile(source, line, expression);
    return condition;
}
