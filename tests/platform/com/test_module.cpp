// A COM server module written by hand on the COM layer, loaded by activation through InprocServer32.
// Its class (CLSID_ModuleValue, ITestValue) can be aggregated. Every live object, the factory included,
// and every LockServer(TRUE) keeps the module loaded.
#include "test_class.h"

#include <atomic>
#include <new>

namespace
{
// Counts ModuleValue and ModuleFactory objects from constructor to destructor; DllCanUnloadNow
// reads it.
std::atomic<long> g_liveObjects{0};
std::atomic<long> g_locks{0};

constexpr LONG kModuleValue = 99;

// The object has two IUnknowns: its own (m_inner) answers for the object's identity and count, while
// its interfaces delegate to the controlling unknown, which is the outer object when aggregated.
class ModuleValue final : public ITestValue, public ISupportErrorInfo
{
public:
    // The outer pointer is kept without AddRef, because the outer object owns this one and a
    // counted pointer back would form a cycle. Without an outer object, m_inner is the controlling
    // unknown.
    explicit ModuleValue(IUnknown* outer) : m_inner(this), m_controlling(outer ? outer : &m_inner)
    {
        ++g_liveObjects;
    }

    // The factory works through this unknown, because the interface methods below would change the
    // outer object's count when aggregated.
    IUnknown* inner() { return &m_inner; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return m_controlling->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_controlling->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_controlling->Release(); }

    HRESULT STDMETHODCALLTYPE GetValue(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = kModuleValue;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Fail(LPCOLESTR description) override
    {
        ICreateErrorInfo* create = nullptr;
        if (FAILED(CreateErrorInfo(&create)))
            return E_FAIL;
        create->SetDescription(const_cast<LPOLESTR>(description));
        create->SetSource(const_cast<LPOLESTR>(u"TestModule"));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))))
        {
            // The error slot belongs to the calling thread and keeps its own reference, so the
            // local ones are released.
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
        return E_FAIL;
    }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return riid == IID_ITestValue ? S_OK : S_FALSE;
    }

private:
    struct Inner final : IUnknown
    {
        explicit Inner(ModuleValue* owner) : owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
        {
            if (!ppv)
                return E_POINTER;
            if (riid == IID_IUnknown)
                *ppv = static_cast<IUnknown*>(this);
            else if (riid == IID_ITestValue)
                *ppv = static_cast<ITestValue*>(owner);
            else if (riid == IID_ISupportErrorInfo)
                *ppv = static_cast<ISupportErrorInfo*>(owner);
            else
            {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            // AddRef goes through the pointer being returned, so the right count grows: refs for
            // IUnknown, the controlling unknown's count for the other interfaces.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
        ULONG STDMETHODCALLTYPE Release() override
        {
            // Acquire and release ordering makes the work of other threads on the object visible
            // to the thread that deletes it.
            ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
            // Deleting the owner destroys this Inner too, since it is a member, so only the local
            // value may be used afterwards.
            if (left == 0)
                delete owner;
            return left;
        }
        ModuleValue* owner;
        // Starts at 1 for the creator, which the factory gives back after its query.
        std::atomic<ULONG> refs{1};
    };

    ~ModuleValue() { --g_liveObjects; }

    Inner m_inner;
    IUnknown* m_controlling;
};

class ModuleFactory final : public com::RefCounted<IClassFactory>
{
public:
    ModuleFactory() { ++g_liveObjects; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Any other interface would count on the outer object, and nobody would hold the inner
        // unknown needed to destroy this one.
        if (outer && riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) ModuleValue(outer);
        if (!object)
            return E_OUTOFMEMORY;
        // On success the count goes 1, 2, 1 and the caller holds the last reference; on failure
        // the Release below takes it to 0 and deletes the object.
        HRESULT hr = object->inner()->QueryInterface(riid, ppv);
        object->inner()->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }

private:
    ~ModuleFactory() override { --g_liveObjects; }
};
} // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_ModuleValue)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ModuleFactory;
    if (!factory)
        return E_OUTOFMEMORY;
    // The same pattern as in CreateInstance: an unsupported interface leaves the factory without
    // references, and the Release destroys it.
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

extern "C" HRESULT DllCanUnloadNow()
{
    // Both counts must be zero: a lock holds the module even when no object is alive, and an
    // object holds it without a lock.
    return g_liveObjects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
