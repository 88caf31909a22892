// The ATL calls that read a module's string table (win/resource.h).
#include "atl/bstr.h"
#include "atl/errorinfo.h"
#include "atl/module.h"
#include "win/resource.h"

namespace ATL
{
namespace
{
HINSTANCE resourceInstance()
{
    return _pAtlModule ? _pAtlModule->GetResourceInstance() : nullptr;
}
} // namespace

bool CComBSTR::LoadString(HINSTANCE hInst, UINT nID) noexcept
{
    Empty();
    // With no buffer size LoadStringW lends the resource's own characters, which are not terminated.
    const WCHAR* text = nullptr;
    int length = LoadStringW(hInst, nID, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text)
        return false;
    m_str = SysAllocStringLen(text, static_cast<UINT>(length));
    return m_str != nullptr;
}

bool CComBSTR::LoadString(UINT nID) noexcept
{
    return LoadString(resourceInstance(), nID);
}
HRESULT AtlReportError(const CLSID& clsid, UINT nID, const IID& iid, HRESULT hRes, HINSTANCE hInst) noexcept
{
    if (hRes == 0)
        hRes = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, nID);
    CComBSTR desc;
    if (hInst)
        desc.LoadString(hInst, nID);
    else
        desc.LoadString(nID);
    return AtlSetErrorInfo(clsid, desc.m_str ? desc.m_str : u"", 0, nullptr, iid, hRes);
}
} // namespace ATL
