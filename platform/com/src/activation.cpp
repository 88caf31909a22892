// The process class table, CoCreateInstance and CoGetClassObject, task memory and the (empty)
// apartment calls. Lock order: g_classLock is never held while a factory or a module is called.
#include "com/activation.h"

#include "inproc.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{
struct ProcessClass
{
    CLSID clsid;
    IClassFactory* factory; // one reference, held until the class is revoked
};

std::mutex g_classLock;
std::vector<ProcessClass> g_classes; // guarded by g_classLock

// A new reference to the factory registered for clsid, or null.
IClassFactory* findProcessClass(REFCLSID clsid)
{
    std::lock_guard<std::mutex> guard(g_classLock);
    for (const ProcessClass& entry : g_classes)
        if (entry.clsid == clsid)
        {
            entry.factory->AddRef();
            return entry.factory;
        }
    return nullptr;
}

// Only in-process classes exist in this process: there is no service that starts local servers and
// no remote activation. A request that allows an in-process server or handler is served by them.
constexpr DWORD kInprocContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
} // namespace

namespace com
{
HRESULT registerProcessClass(REFCLSID clsid, IClassFactory* factory)
{
    if (!factory)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(g_classLock);
    for (const ProcessClass& entry : g_classes)
        if (entry.clsid == clsid)
            return CO_E_OBJISREG;
    g_classes.push_back({clsid, factory});
    factory->AddRef();
    return S_OK;
}

HRESULT revokeProcessClass(REFCLSID clsid)
{
    IClassFactory* factory = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_classLock);
        for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
            if (it->clsid == clsid)
            {
                factory = it->factory;
                g_classes.erase(it);
                break;
            }
    }
    if (!factory)
        return CO_E_OBJNOTREG;
    // Released outside the lock: the last release may unload the stand-in's objects.
    factory->Release();
    return S_OK;
}
} // namespace com

extern "C" HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/, REFIID riid,
                                    LPVOID* ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!(dwClsContext & kInprocContexts))
        return REGDB_E_CLASSNOTREG;
    if (IClassFactory* factory = findProcessClass(rclsid))
    {
        HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    return com::detail::getInprocClassObject(rclsid, riid, ppv);
}

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    // An aggregated object hands its outer object its own IUnknown and nothing else.
    if (pUnkOuter && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

// There are no apartments here: every class is free-threaded ("Both"), so a thread needs no
// initialisation and these calls have nothing to do. They always succeed with S_OK, also when a
// thread calls them again, since no thread is ever in an apartment of the wrong kind.
extern "C" HRESULT CoInitialize(LPVOID /*pvReserved*/)
{
    return S_OK;
}
extern "C" HRESULT CoInitializeEx(LPVOID /*pvReserved*/, DWORD /*dwCoInit*/)
{
    return S_OK;
}
extern "C" void CoUninitialize() {}

extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb)
{
    return std::malloc(cb ? cb : 1);
}

extern "C" LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    return std::realloc(pv, cb ? cb : 1);
}

extern "C" void CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}
