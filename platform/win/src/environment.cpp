// The process environment through the C library's, so that children and getenv see the same values.
// Every access takes win::detail::environmentLock().
#include "win/environment.h"

#include "environment_lock.h"

#include "win/codepage.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/wide.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

extern char** environ;

namespace win::detail
{
std::mutex& environmentLock()
{
    static std::mutex* lock = new std::mutex; // never destroyed: threads may still use it at exit
    return *lock;
}
} // namespace win::detail

namespace
{

// Windows finds a variable without regard to case. The name as set here when there is one, else the first
// whose name equals it without case; empty when there is none. Called with the environment lock held.
std::string actualName(const std::string& name)
{
    if (std::getenv(name.c_str()))
        return name;
    std::u16string wanted = win::fromUtf8(name);
    for (char** e = environ; *e; ++e)
    {
        const char* equals = std::strchr(*e, '=');
        if (!equals || equals == *e)
            continue;
        std::string candidate(*e, static_cast<size_t>(equals - *e));
        if (_wcsicmp(win::fromUtf8(candidate).c_str(), wanted.c_str()) == 0)
            return candidate;
    }
    return {};
}

std::optional<std::u16string> readVariable(const std::u16string& name)
{
    std::lock_guard<std::mutex> guard(win::detail::environmentLock());
    std::string key = actualName(win::toUtf8(name));
    const char* value = key.empty() ? nullptr : std::getenv(key.c_str());
    if (!value)
        return std::nullopt;
    return win::fromUtf8(value);
}

// Copies a result under Windows' size rules: the length when it fits with its terminator, else the size
// needed with the terminator.
DWORD copyOut(const std::u16string& value, LPWSTR buffer, DWORD size)
{
    if (buffer && value.size() < size)
    {
        std::memcpy(buffer, value.data(), value.size() * sizeof(char16_t));
        buffer[value.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(value.size());
    }
    return static_cast<DWORD>(value.size() + 1);
}
} // namespace

extern "C" DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize)
{
    if (!lpName || !*lpName)
    {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::optional<std::u16string> value = readVariable(lpName);
    if (!value)
    {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    if (value->empty())
    {
        if (lpBuffer && nSize > 0)
            lpBuffer[0] = 0;
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    return copyOut(*value, lpBuffer, nSize);
}

extern "C" BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue)
{
    if (!lpName || !*lpName || wcschr(lpName + 1, u'='))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(win::detail::environmentLock());
    std::string key = actualName(win::toUtf8(lpName));
    if (key.empty())
        key = win::toUtf8(lpName);
    int rc = lpValue ? ::setenv(key.c_str(), win::toUtf8(lpValue).c_str(), 1) : ::unsetenv(key.c_str());
    if (rc != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize)
{
    if (!lpSrc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string out;
    for (const char16_t* p = lpSrc; *p;)
    {
        const char16_t* close = *p == u'%' ? wcschr(p + 1, u'%') : nullptr;
        if (!close)
        {
            out.push_back(*p++);
            continue;
        }
        std::u16string name(p + 1, close);
        std::optional<std::u16string> value = name.empty() ? std::nullopt : readVariable(name);
        if (value)
        {
            out += *value;
            p = close + 1;
        }
        else
        {
            // An unknown name stays as written, with both of its percent signs.
            out.append(p, close + 1);
            p = close + 1;
        }
    }
    DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (lpDst && needed <= nSize)
    {
        std::memcpy(lpDst, out.data(), out.size() * sizeof(char16_t));
        lpDst[out.size()] = 0;
    }
    return needed;
}
