// The class factory of an ATL class: IClassFactory over the class's creator (_CreatorClass), and
// LockServer, which holds the module (DllCanUnloadNow answers S_FALSE while a lock is held).
#pragma once

#include "atl/object.h"

KT_ATL_BEGIN

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel>
{
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    // An outer object may only ask for IUnknown (the inner object's own), as COM requires.
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override
    {
        if (!ppvObj)
            return E_POINTER;
        *ppvObj = nullptr;
        if (pUnkOuter && riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        if (!m_pfnCreateInstance)
            return E_UNEXPECTED;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
    }
    STDMETHOD(LockServer)(BOOL fLock) override
    {
        if (fLock)
            detail::moduleLock();
        else
            detail::moduleUnlock();
        return S_OK;
    }

    // The creators' argument for a class factory is the address of the instance creator to use.
    void SetVoid(void* pv) { m_pfnCreateInstance = pv ? *static_cast<_ATL_CREATORFUNC* const*>(pv) : nullptr; }

    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

KT_ATL_END

#define DECLARE_CLASSFACTORY_EX(cf)                                                                            \
public:                                                                                                        \
    using _ClassFactoryCreatorClass = ::ATL::CComCreator<::ATL::CComObjectCached<cf>>;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(::ATL::CComClassFactory)
