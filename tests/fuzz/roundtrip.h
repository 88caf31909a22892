// What the load-and-save fuzz targets share: a failed round trip shows both saved texts, so that a
// finding can be read without a debugger, and then aborts.
#pragma once

#include "com/bstr.h"
#include "divir/wcharstring.h"

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void failRoundTrip(const char* what, BSTR once, BSTR twice)
{
    std::fprintf(stderr, "%s\nsaved:\n%s\nsaved again:\n%s\n", what, SWCharString(once, SysStringLen(once)).toUtf8().c_str(),
                 SWCharString(twice, SysStringLen(twice)).toUtf8().c_str());
    std::abort();
}
