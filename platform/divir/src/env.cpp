/*
 * Reads environment variables through the Windows layer, growing the buffer until the value fits.
 */
#include "divir/env.h"

#include "win/environment.h"
#include "win/errors.h"
#include "win/lasterror.h"

#include <vector>

bool SEnv::GetEnv(const SWCharString& name, SWCharString& value)
{
    value.clear();
    if (name.isEmpty())
        return false;
    std::vector<char16_t> buffer(256);
    for (;;)
    {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        // A length of 0 also stands for a variable that is set but empty; the last error, cleared
        // before each call, tells that (true) from an unset one (false).
        if (n == 0)
            return GetLastError() != static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND);
        if (n < buffer.size())
        {
            value = SWCharString(buffer.data(), n);
            return true;
        }
        // The value grew between the two calls or did not fit: n is the size needed.
        buffer.resize(n + 1);
    }
}

SWCharString SEnv::GetEnv(const SWCharString& name)
{
    SWCharString value;
    GetEnv(name, value);
    return value;
}
