// The row limit: the environment, then the registry, then the built-in default.
#include "lovcursor/lovhelper.h"

#include "lovcursor/lovhelperdetail.h"
#include "lovcursor/registryoption.h"

#include "divir/env.h"
#include "divir/numconv.h"
#include "divir/trace.h"

namespace
{
constexpr WCHAR kMaxSizeVariable[] = u"TWE_KTLOVMAXSIZE";
constexpr WCHAR kOptionsKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\DatabaseOptions";
constexpr WCHAR kOptionsSubKey[] = u"LOV";
constexpr WCHAR kMaxRowsValue[] = u"MaxRowsetRecords";
constexpr UINT kRegistryBufferChars = 512;
// The trace text for the default spells out 1000 itself, so a change here has to be made there
// too.
constexpr LONG kDefaultLOVMaxSize = 1000;

const STrace g_trace(lovhelper::kSource);
} // namespace

// A source wins only with a number above 0, so the result is at least 1. No result is kept here;
// each call goes through the sources again.
LONG getLOVMaxSize()
{
    SWCharString text;
    int32_t limit = 0;
    if (SEnv::GetEnv(SWCharString(kMaxSizeVariable), text) && NeutralString::ToNumber(text, limit) && limit > 0)
    {
        g_trace.write(__LINE__, SWCharString(u"Read LOV max size from env var TWE_KTLOVMAXSIZE = %1"), limit);
        return limit;
    }
    // Drops what the environment attempt may have left, such as a rejected -5, so that the default
    // applies when the registry gives nothing.
    limit = 0;
    WCHAR buffer[kRegistryBufferChars] = {};
    if (ReadRegistryOption(kOptionsKey, kOptionsSubKey, kMaxRowsValue, buffer, kRegistryBufferChars) && buffer[0])
    {
        if (!NeutralString::ToNumber(SWCharString(buffer), limit))
            limit = 0; // a text that is no number leaves the limit unset
        g_trace.write(__LINE__, SWCharString(u"Read LOV max size from registry, MaxRowsetRecords = %1"), limit);
    }
    // A registry value of 0 or -5 has already been traced as read and is replaced here, so one
    // call can write both traces.
    if (limit < 1)
    {
        limit = kDefaultLOVMaxSize;
        g_trace.write(__LINE__, SWCharString(u"Using default LOV max size = 1000"));
    }
    return limit;
}
