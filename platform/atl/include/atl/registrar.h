// The registrar: runs a registration script (the .rgs language) against the registry, registering or
// unregistering, with %NAME% replaced from the replacements it was given. A script that does not
// parse changes nothing: the whole script is parsed before the first key is touched.
#pragma once

#include "atl/base.h"
#include "com/unknown.h"

struct IRegistrarBase : IUnknown
{
    // Replacement names are matched without regard to case.
    virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
};
KT_INTERFACE_ID(IRegistrarBase, "E21F8A85-B05D-4243-8183-C7CB405588F7");

struct IRegistrar : IRegistrarBase
{
    // resFileName names a module; szID (text) or nID names a script among its resources of type
    // szType ("REGISTRY"), as atl/resources.h describes.
    virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR resFileName, LPCOLESTR szID, LPCOLESTR szType) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR resFileName, LPCOLESTR szID, LPCOLESTR szType) = 0;
    // A script in a file (UTF-8, or UTF-16 with its byte-order mark).
    virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) = 0;
};
KT_INTERFACE_ID(IRegistrar, "44EC053B-400F-11D0-9DCD-00A0C90391D3");

KT_ATL_BEGIN

struct _ATL_REGMAP_ENTRY
{
    LPCOLESTR szKey;
    LPCOLESTR szData;
};

// A new registrar with no replacements; the caller owns the reference.
HRESULT AtlCreateRegistrar(IRegistrar** ppReg) noexcept;

// Runs the REGISTRY script nResID of the module hInst with the module's common replacements and
// pMapEntries (ended by a null key), registering when bRegister, else unregistering. When pReg is
// given, that registrar (and the replacements already in it) is used.
HRESULT AtlUpdateRegistryFromResourceD(HINSTANCE hInst, UINT nResID, BOOL bRegister,
                                       _ATL_REGMAP_ENTRY* pMapEntries, IRegistrar* pReg = nullptr) noexcept;

KT_ATL_END
