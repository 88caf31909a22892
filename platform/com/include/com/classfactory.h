// A class factory for a stand-in's class in the process class table: a static object that lives as
// long as its library, is not reference counted, and makes each object with a function of the class.
// Objects made this way cannot be aggregated.
#pragma once

#include "com/unknown.h"

namespace com
{
using ObjectMaker = HRESULT (*)(REFIID riid, void** ppv);

class StaticClassFactory : public IClassFactory
{
public:
    explicit constexpr StaticClassFactory(ObjectMaker make) : m_make(make) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory)
        {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_make(riid, ppv);
    }
    // The factory is static, so there is nothing to keep loaded.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ObjectMaker m_make;
};
} // namespace com
