// How the engine's objects fail: inside, a failure travels as EngineError; each COM method of the
// engine catches it at its boundary with guarded(), which posts the text as error information of the
// report document's class and returns the HRESULT.
#pragma once

#include "reportengine/reportdocument.h"

#include "atl/errorinfo.h"

#include <new>
#include <string>

namespace reportengine
{
struct EngineError
{
    HRESULT hr;
    std::u16string text;
};

[[noreturn]] inline void fail(HRESULT hr, std::u16string text) { throw EngineError{hr, std::move(text)}; }

inline void check(HRESULT hr, const char16_t* what)
{
    if (FAILED(hr))
        fail(hr, what);
}

template <class F>
HRESULT guarded(F&& body) noexcept
{
    try
    {
        return body();
    }
    catch (const EngineError& e)
    {
        return AtlReportError(CLSID_VELReportDocument, e.text.c_str(), GUID_NULL, e.hr);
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
} // namespace reportengine
