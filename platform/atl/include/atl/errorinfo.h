// Posting error information: AtlReportError and AtlSetErrorInfo fill an error object (CreateErrorInfo)
// with the interface, the source (the class's ProgID), the description and the help, hand it to the
// calling thread (SetErrorInfo) and return the HRESULT the caller reports. ISupportErrorInfoImpl says
// which interface of a class posts it.
#pragma once

#include "atl/base.h"
#include "com/errorinfo.h"

KT_ATL_BEGIN

// The result reported with error information: hRes itself, or DISP_E_EXCEPTION when hRes is 0.
HRESULT AtlSetErrorInfo(const CLSID& clsid, LPCOLESTR lpszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile,
                        const IID& iid, HRESULT hRes) noexcept;

inline HRESULT AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0) noexcept
{
    return AtlSetErrorInfo(clsid, lpszDesc, 0, nullptr, iid, hRes);
}
inline HRESULT AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile,
                              const IID& iid = GUID_NULL, HRESULT hRes = 0) noexcept
{
    return AtlSetErrorInfo(clsid, lpszDesc, dwHelpID, lpszHelpFile, iid, hRes);
}
// Narrow text is UTF-8.
HRESULT AtlReportError(const CLSID& clsid, LPCSTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0) noexcept;
// The description is the string nID of the module's string table; the result for hRes 0 is
// MAKE_HRESULT(1, FACILITY_ITF, nID).
HRESULT AtlReportError(const CLSID& clsid, UINT nID, const IID& iid = GUID_NULL, HRESULT hRes = 0,
                       HINSTANCE hInst = nullptr) noexcept;

template <const IID* piid>
class ISupportErrorInfoImpl : public ISupportErrorInfo
{
public:
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }
};

KT_ATL_END
