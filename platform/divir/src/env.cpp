#include "divir/env.h"

#include <cstdlib>

bool SEnv::GetEnv(const SWCharString& name, SWCharString& value)
{
    value.clear();
    if (name.isEmpty())
        return false;
    const char* v = std::getenv(name.toUtf8().c_str());
    if (!v)
        return false;
    value = SWCharString::fromUtf8(v);
    return true;
}

SWCharString SEnv::GetEnv(const SWCharString& name)
{
    SWCharString value;
    GetEnv(name, value);
    return value;
}
