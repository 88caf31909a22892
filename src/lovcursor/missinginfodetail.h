// What the handler's three parts share: the exception barrier of every operation, the name
// comparison, and the diagnostics, which carry fixed texts only.
#pragma once

#include "atl/bstr.h"
#include "atl/exception.h"
#include "com/comerror.h"
#include "divir/trace.h"

#include <new>

namespace missinginfo
{
// The source name of the handler's traces and assertions.
inline constexpr const char kSource[] = "MissingInfoHandler";

// Runs an operation so that no exception leaves it: an allocation failure is E_OUTOFMEMORY, a raised
// failure its own HRESULT, anything else E_UNEXPECTED.
template <class Operation>
HRESULT guarded(Operation&& operation) noexcept
{
    try
    {
        return operation();
    }
    catch (const CAtlException& e)
    {
        return e;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}

// Exact, case-sensitive equality; a null text equals an empty one.
bool namesEqual(BSTR a, BSTR b);
bool startsWith(BSTR text, const OLECHAR* prefix);

void trace(int line, const char16_t* text);
// An assertion through the logger, made only while the logger enables them.
void assertion(int line, const char* expression);
// "NULL Pointer@<function>" at level 1; returns E_POINTER.
HRESULT nullPointer(int line, const char16_t* function);
} // namespace missinginfo
