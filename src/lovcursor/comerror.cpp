/*
 * Carries a failed HRESULT between the thread's COM error slot and a C++ exception. The throw
 * helpers build a _com_error that either takes the callee's description off the thread or clears
 * it; setErrorInfoFromComError puts it back at the boundary. reportComError instead composes a new
 * description and posts it through setComErrorInfo. The slot is state shared by the whole thread,
 * so makeComError has to run before another COM call can overwrite it.
 */
#include "lovcursor/comerror.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/exception.h"

#include <new>
#include <string>

_com_error makeComError(HRESULT hr)
{
    if (SUCCEEDED(hr))
        return _com_error(hr);
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK)
        info = nullptr;
    // The exception takes over the reference that GetErrorInfo handed out.
    return _com_error(hr, info, false);
}

_com_error makeOwnComError(HRESULT hr)
{
    SetErrorInfo(0, nullptr);
    return _com_error(hr);
}

void throwIfFailed(HRESULT hr)
{
    if (FAILED(hr))
        throw makeComError(hr);
}

void throwOwnError(HRESULT hr)
{
    if (FAILED(hr))
        throw makeOwnComError(hr);
}

HRESULT setErrorInfoFromComError(const _com_error& e)
{
    ATL::CComPtr<IErrorInfo> info;
    // ErrorInfo() returns a reference already counted for the caller; Attach takes it over, where
    // an assignment would add a second and leak one.
    info.Attach(e.ErrorInfo());
    if (FAILED(SetErrorInfo(0, info)))
        SetErrorInfo(0, nullptr);
    return e.Error();
}

HRESULT setComErrorInfo(HRESULT hr, REFGUID guid, BSTR source, BSTR description)
{
    ATL::CComPtr<ICreateErrorInfo> creator;
    if (FAILED(CreateErrorInfo(&creator)) || !creator)
    {
        SetErrorInfo(0, nullptr);
        return hr;
    }
    ATL::CComPtr<IErrorInfo> info;
    if (FAILED(creator->SetGUID(guid)) || FAILED(creator->SetSource(source)) ||
        FAILED(creator->SetDescription(description)) || FAILED(creator.QueryInterface(&info)) ||
        FAILED(SetErrorInfo(0, info)))
    {
        SetErrorInfo(0, nullptr);
    }
    return hr;
}

HRESULT reportComError(HRESULT hr, REFGUID guid, BSTR source, BSTR operation, BSTR message)
{
    try
    {
        // SysStringLen is 0 for a null BSTR, so two null parts give just the blank.
        std::u16string text(operation ? operation : u"", SysStringLen(operation));
        text += u' ';
        text.append(message ? message : u"", SysStringLen(message));
        ATL::CComBSTR description(static_cast<int>(text.size()), text.data());
        return setComErrorInfo(hr, guid, source, description);
    }
    catch (const std::bad_alloc&)
    {
        throw _com_error(E_OUTOFMEMORY);
    }
    catch (const ATL::CAtlException&)
    {
        throw _com_error(E_OUTOFMEMORY);
    }
}
