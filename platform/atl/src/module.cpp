// The module object: lock count, termination functions, class objects of the object map and the
// automatic object list, and registration through the classes' hooks.
#include "atl/module.h"

#include "win/module.h"

#include <new>

namespace ATL
{
CAtlModule* _pAtlModule = nullptr;

namespace
{
// The automatic object list. Its head is constant-initialised, so entries may link themselves in
// from any static initialiser of the module.
constinit detail::AutoObjectEntry* g_autoObjects = nullptr;
constinit detail::AutoObjectEntry** g_autoObjectsTail = &g_autoObjects;

// Makes (once) and queries the class object of one entry. m_csObjMap is held around the test and the
// store, so two threads asking at once make one class object.
HRESULT classObjectOf(_ATL_OBJMAP_ENTRY& entry, CComCriticalSection& cs, REFIID riid, LPVOID* ppv)
{
    if (!entry.pfnGetClassObject)
        return CLASS_E_CLASSNOTAVAILABLE;
    {
        CComCritSecLock<CComCriticalSection> lock(cs);
        if (!entry.pCF)
        {
            IUnknown* cf = nullptr;
            HRESULT hr = entry.pfnGetClassObject(&entry.pfnCreateInstance, IID_IUnknown, reinterpret_cast<void**>(&cf));
            if (FAILED(hr))
                return hr;
            entry.pCF = cf;
        }
    }
    return entry.pCF->QueryInterface(riid, ppv);
}

void releaseClassObject(_ATL_OBJMAP_ENTRY& entry)
{
    IUnknown* cf = entry.pCF;
    entry.pCF = nullptr;
    if (cf)
        cf->Release();
}

template <class F>
void forEachEntry(_ATL_OBJMAP_ENTRY* map, F f)
{
    for (_ATL_OBJMAP_ENTRY* e = map; e && e->pclsid; ++e)
        f(*e);
}

template <class F>
void forEachAutoEntry(F f)
{
    for (detail::AutoObjectEntry* a = g_autoObjects; a; a = a->pNext)
        f(a->entry);
}
} // namespace

detail::AutoObjectEntry::AutoObjectEntry(const _ATL_OBJMAP_ENTRY& e) noexcept : entry(e)
{
    *g_autoObjectsTail = this;
    g_autoObjectsTail = &pNext;
}

detail::AutoObjectEntry* detail::autoObjectList() noexcept
{
    return g_autoObjects;
}

CAtlModule::CAtlModule() noexcept
{
    // One module object per module; a second one (a mistake of the module) does not displace the first.
    if (!_pAtlModule)
        _pAtlModule = this;
    m_hInst = win::moduleFromAddress(&_pAtlModule);
    m_hInstResource = m_hInst;
}

CAtlModule::~CAtlModule()
{
    Term();
    if (_pAtlModule == this)
        _pAtlModule = nullptr;
}

HRESULT CAtlModule::AddTermFunc(_ATL_TERMFUNC* pFunc, DWORD_PTR dw) noexcept
{
    auto* f = new (std::nothrow) TermFunc{pFunc, dw, nullptr};
    if (!f)
        return E_OUTOFMEMORY;
    CComCritSecLock<CComCriticalSection> lock(m_csStaticDataInitAndTypeInfo);
    f->pNext = m_pTermFuncs;
    m_pTermFuncs = f;
    return S_OK;
}

void CAtlModule::Term() noexcept
{
    TermFunc* list;
    {
        CComCritSecLock<CComCriticalSection> lock(m_csStaticDataInitAndTypeInfo);
        list = m_pTermFuncs;
        m_pTermFuncs = nullptr;
    }
    while (list)
    {
        TermFunc* next = list->pNext;
        list->pFunc(list->dw);
        delete list;
        list = next;
    }
}

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid) noexcept
{
    m_pObjMap = p;
    if (h)
    {
        m_hInst = h;
        m_hInstResource = h;
    }
    if (plibid)
        m_libid = *plibid;
    forEachEntry(m_pObjMap, [](_ATL_OBJMAP_ENTRY& e) {
        if (e.pfnObjectMain)
            e.pfnObjectMain(true);
    });
    forEachAutoEntry([](_ATL_OBJMAP_ENTRY& e) {
        if (e.pfnObjectMain)
            e.pfnObjectMain(true);
    });
    m_bInitialized = true;
    return S_OK;
}

void CComModule::Term() noexcept
{
    if (!m_bInitialized)
        return;
    auto stop = [](_ATL_OBJMAP_ENTRY& e) {
        releaseClassObject(e);
        if (e.pfnObjectMain)
            e.pfnObjectMain(false);
    };
    {
        CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
        forEachEntry(m_pObjMap, stop);
        forEachAutoEntry(stop);
    }
    m_bInitialized = false;
    CAtlModule::Term();
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e)
        if (*e->pclsid == rclsid)
            return classObjectOf(*e, m_csObjMap, riid, ppv);
    for (detail::AutoObjectEntry* a = g_autoObjects; a; a = a->pNext)
        if (*a->entry.pclsid == rclsid)
            return classObjectOf(a->entry, m_csObjMap, riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

} // namespace ATL
