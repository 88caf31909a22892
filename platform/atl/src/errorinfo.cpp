// Posting error information for a class.
#include "atl/errorinfo.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "com/activation.h"

namespace ATL
{
HRESULT AtlSetErrorInfo(const CLSID& clsid, LPCOLESTR lpszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile, const IID& iid,
                        HRESULT hRes) noexcept
{
    // A code of 0 would reach the caller as S_OK although an error is being posted.
    if (hRes == 0)
        hRes = DISP_E_EXCEPTION;
    CComPtr<ICreateErrorInfo> create;
    // Failing to build the error object loses only the details; the caller still gets hRes, not
    // this failure.
    if (FAILED(CreateErrorInfo(&create)) || !create)
        return hRes;
    create->SetGUID(iid);
    // The source is the class's ProgID when it is registered; a class without one posts no source.
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId)
    {
        create->SetSource(progId);
        // ProgIDFromCLSID allocates the string with the task allocator and leaves it to the caller
        // to free.
        CoTaskMemFree(progId);
    }
    create->SetDescription(const_cast<LPOLESTR>(lpszDesc ? lpszDesc : u""));
    if (lpszHelpFile)
        create->SetHelpFile(const_cast<LPOLESTR>(lpszHelpFile));
    create->SetHelpContext(dwHelpID);
    CComPtr<IErrorInfo> info;
    // SetErrorInfo takes the reading interface, IErrorInfo, and keeps its own reference for the
    // calling thread, so both smart pointers may release theirs on return.
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))))
        SetErrorInfo(0, info);
    return hRes;
}

HRESULT AtlReportError(const CLSID& clsid, LPCSTR lpszDesc, const IID& iid, HRESULT hRes) noexcept
{
    try
    {
        CComBSTR desc(lpszDesc);
        return AtlSetErrorInfo(clsid, desc.m_str ? desc.m_str : u"", 0, nullptr, iid, hRes);
    }
    catch (const CAtlException&)
    {
        // If converting the text throws, the error is still posted, with an empty description.
        return AtlSetErrorInfo(clsid, u"", 0, nullptr, iid, hRes);
    }
}

} // namespace ATL
