// IUnknown and IClassFactory. COM interfaces are structs of pure virtual functions with no data and no
// virtual destructor, derived singly, so their virtual tables have COM's layout.
#pragma once

#include "win/errors.h"
#include "win/types.h"

struct IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

    template <class Q> HRESULT QueryInterface(Q** pp) { return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp)); }
};
KT_INTERFACE_ID(IUnknown, "00000000-0000-0000-C000-000000000046");
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
KT_INTERFACE_ID(IClassFactory, "00000001-0000-0000-C000-000000000046");

// Signatures of a module's exports, as activation and the registration tool call them.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();

#define IID_PPV_ARGS(pp) __uuidof(std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>), reinterpret_cast<void**>(pp)
