// The module object: the lock count that decides DllCanUnloadNow (live objects plus server locks),
// the object map and the automatic object list, class objects created on first request and kept
// until Term, and registration through each class's UpdateRegistry hook. One module object lives in
// each module (a global the module defines, `_Module` by custom); _pAtlModule points at it.
//
// Locks: m_csObjMap guards the cached class objects of both lists; it is taken last, after any lock
// of the caller. The lock count is atomic and needs no lock.
#pragma once

#include "atl/base.h"
#include "atl/registrar.h"

KT_ATL_BEGIN

using _ATL_CREATORFUNC = HRESULT(void* pv, REFIID riid, LPVOID* ppv);
using _ATL_TERMFUNC = void(DWORD_PTR dw);

// A component category a class implements or requires; the maps here are always empty, so
// registration has nothing to write for them.
struct _ATL_CATMAP_ENTRY
{
    int iType;
    const GUID* pcatid;
};

struct _ATL_OBJMAP_ENTRY
{
    const CLSID* pclsid;
    HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CREATORFUNC* pfnGetClassObject; // makes the class object; given the address of pfnCreateInstance
    _ATL_CREATORFUNC* pfnCreateInstance;
    IUnknown* pCF; // the class object once made; one reference, released by Term
    DWORD dwRegister;
    LPCOLESTR (*pfnGetObjectDescription)();
    const _ATL_CATMAP_ENTRY* (*pfnGetCategoryMap)();
    void (*pfnObjectMain)(bool bStarting);
};

class CAtlModule
{
public:
    CAtlModule() noexcept;
    virtual ~CAtlModule();
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;

    virtual LONG Lock() noexcept { return static_cast<LONG>(CComGlobalsThreadModel::Increment(&m_nLockCnt)); }
    virtual LONG Unlock() noexcept { return static_cast<LONG>(CComGlobalsThreadModel::Decrement(&m_nLockCnt)); }
    virtual LONG GetLockCount() noexcept { return std::atomic_ref<LONG>(m_nLockCnt).load(std::memory_order_acquire); }

    // Functions run once by Term, the last added first.
    HRESULT AddTermFunc(_ATL_TERMFUNC* pFunc, DWORD_PTR dw) noexcept;
    void Term() noexcept;

    // The module's own replacements for its scripts: MODULE, the module's file path.
    HRESULT AddCommonRGSReplacements(IRegistrarBase* pRegistrar) noexcept;
    // Runs the REGISTRY script nResID of this module's resources with the common replacements and
    // pMapEntries (ended by an entry with a null key).
    HRESULT UpdateRegistryFromResourceD(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr) noexcept;

    // The module's own handle (found from an address inside it when the module object is built, and
    // replaced by the one Init is given).
    virtual HINSTANCE GetModuleInstance() noexcept { return m_hInst; }
    virtual HINSTANCE GetResourceInstance() noexcept { return m_hInstResource; }

    HINSTANCE m_hInst = nullptr;
    HINSTANCE m_hInstResource = nullptr;
    LONG m_nLockCnt = 0;
    CComCriticalSection m_csStaticDataInitAndTypeInfo;

private:
    struct TermFunc
    {
        _ATL_TERMFUNC* pFunc;
        DWORD_PTR dw;
        TermFunc* pNext;
    };
    TermFunc* m_pTermFuncs = nullptr; // guarded by m_csStaticDataInitAndTypeInfo
};

// The module object of this module; null before it is constructed and after it is destroyed.
extern CAtlModule* _pAtlModule;

// The module object of an in-process server, with the object map given to Init, the automatic object
// list (OBJECT_ENTRY_AUTO) and the type library named by the LIBID.
class CComModule : public CAtlModule
{
public:
    CComModule() noexcept = default;
    // A module object still initialised when the module goes is terminated then.
    ~CComModule() override { Term(); }

    // Stores the map, the instance and the LIBID and starts each class (ObjectMain(true)); class
    // objects are made on first request.
    HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr) noexcept;
    // Releases every cached class object, stops each class, then runs the termination functions.
    void Term() noexcept;

    // The class object of rclsid, queried for riid: the object map first, then the automatic list;
    // CLASS_E_CLASSNOTAVAILABLE when neither has the class.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept;

    // Every class's UpdateRegistry (only pCLSID's when given), in map order, then the type library
    // when bRegTypeLib. The first failure is returned at once.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) noexcept;
    HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = nullptr) noexcept;
    // The module's type library: the description registered for m_libid (atl/typeinfo.h), written to
    // HKCR\TypeLib with this module's path. TYPE_E_CANTLOADLIBRARY when none is registered.
    HRESULT RegisterTypeLib() noexcept;
    HRESULT UnRegisterTypeLib() noexcept;

    // The four exports of an in-process server, for the module's own DllGetClassObject and friends.
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept { return GetClassObject(rclsid, riid, ppv); }
    HRESULT DllCanUnloadNow() noexcept { return GetLockCount() == 0 ? S_OK : S_FALSE; }
    HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) noexcept { return RegisterServer(bRegTypeLib); }
    HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) noexcept { return UnregisterServer(bUnRegTypeLib); }

    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
    GUID m_libid = GUID_NULL;
    CComCriticalSection m_csObjMap;

private:
    bool m_bInitialized = false;
};

// The same module object for the callers that name it by its template: T is the module's own class.
template <class T>
class CAtlDllModuleT : public CComModule
{
};

namespace detail
{
// An OBJECT_ENTRY_AUTO: links its entry into this module's automatic object list when the module's
// statics are initialised.
struct AutoObjectEntry
{
    explicit AutoObjectEntry(const _ATL_OBJMAP_ENTRY& e) noexcept;
    _ATL_OBJMAP_ENTRY entry;
    AutoObjectEntry* pNext = nullptr;
};
AutoObjectEntry* autoObjectList() noexcept;

inline void moduleLock() noexcept
{
    if (_pAtlModule)
        _pAtlModule->Lock();
}
inline void moduleUnlock() noexcept
{
    if (_pAtlModule)
        _pAtlModule->Unlock();
}
} // namespace detail

KT_ATL_END

#define BEGIN_OBJECT_MAP(x) static ::ATL::_ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class)                                                                             \
    {&(clsid),                                                                                                 \
     &class ::UpdateRegistry,                                                                                  \
     &class ::_ClassFactoryCreatorClass::CreateInstance,                                                       \
     &class ::_CreatorClass::CreateInstance,                                                                   \
     nullptr,                                                                                                  \
     0,                                                                                                        \
     &class ::GetObjectDescription,                                                                            \
     &class ::GetCategoryMap,                                                                                  \
     &class ::ObjectMain},
#define END_OBJECT_MAP()                                                                                       \
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr}                                \
    }                                                                                                          \
    ;

#define KT_ATL_CONCAT2(a, b) a##b
#define KT_ATL_CONCAT(a, b) KT_ATL_CONCAT2(a, b)
#define OBJECT_ENTRY_AUTO(clsid, class)                                                                        \
    [[maybe_unused]] static ::ATL::detail::AutoObjectEntry KT_ATL_CONCAT(g_atlAutoObject_, __LINE__){                           \
        {&(clsid), &class ::UpdateRegistry, &class ::_ClassFactoryCreatorClass::CreateInstance,                 \
         &class ::_CreatorClass::CreateInstance, nullptr, 0, &class ::GetObjectDescription,                     \
         &class ::GetCategoryMap, &class ::ObjectMain}};
