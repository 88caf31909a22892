// CComCoClass: what makes an ATL class creatable: its class id, its class factory and creator (plain
// or aggregated by default), creation helpers, and Error(), which posts error information for the
// class and returns the HRESULT to report.
#pragma once

#include "atl/errorinfo.h"
#include "atl/factory.h"
#include "atl/object.h"

KT_ATL_BEGIN

template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass
{
public:
    DECLARE_CLASSFACTORY()
    DECLARE_AGGREGATABLE(T)

    static const CLSID& WINAPI GetObjectCLSID() { return *pclsid; }
    static LPCOLESTR GetObjectDescription() { return nullptr; }

    static HRESULT WINAPI Error(LPCOLESTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0)
    {
        return AtlReportError(GetObjectCLSID(), lpszDesc, iid, hRes);
    }
    static HRESULT WINAPI Error(LPCOLESTR lpszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile, const IID& iid = GUID_NULL,
                                HRESULT hRes = 0)
    {
        return AtlReportError(GetObjectCLSID(), lpszDesc, dwHelpID, lpszHelpFile, iid, hRes);
    }
    static HRESULT WINAPI Error(LPCSTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0)
    {
        return AtlReportError(GetObjectCLSID(), lpszDesc, iid, hRes);
    }
    static HRESULT WINAPI Error(UINT nID, const IID& iid = GUID_NULL, HRESULT hRes = 0, HINSTANCE hInst = nullptr)
    {
        return AtlReportError(GetObjectCLSID(), nID, iid, hRes, hInst);
    }

    // A new object of the class queried for Q (count 1), aggregated in punkOuter when one is given.
    template <class Q>
    static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp)
    {
        return T::_CreatorClass::CreateInstance(punkOuter, __uuidof(Q), reinterpret_cast<void**>(pp));
    }
    template <class Q>
    static HRESULT CreateInstance(Q** pp)
    {
        return T::_CreatorClass::CreateInstance(nullptr, __uuidof(Q), reinterpret_cast<void**>(pp));
    }
};

KT_ATL_END

#define DECLARE_REGISTRY_RESOURCEID(x)                                                                         \
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister)                                                       \
    {                                                                                                          \
        return ::ATL::_pAtlModule ? ::ATL::_pAtlModule->UpdateRegistryFromResourceD(x, bRegister)               \
                                  : E_UNEXPECTED;                                                              \
    }
#define DECLARE_NO_REGISTRY()                                                                                  \
    static HRESULT WINAPI UpdateRegistry(BOOL) { return S_OK; }
