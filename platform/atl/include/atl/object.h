// COM objects on an ATL class T (which derives from CComObjectRootEx and its interfaces and declares
// a COM map): the reference count and the object's critical section (CComObjectRootEx), and the
// wrappers that give T its IUnknown: CComObject (plain), CComObjectNoLock and CComObjectCached (class
// objects), CComContainedObject, CComAggObject and CComPolyObject (aggregation).
//
// Counts: a CComObject made by CreateInstance comes back with a count of 0, as on Windows: the caller
// takes the first reference (AddRef or QueryInterface). Objects made by a creator or a class factory
// come back queried, with a count of 1. Every wrapper but CComObjectNoLock and CComObjectCached keeps
// the module locked from construction to destruction.
#pragma once

#include "atl/base.h"
#include "atl/exception.h"
#include "atl/intmap.h"
#include "atl/module.h"

#include <cstdint>
#include <new>

KT_ATL_BEGIN

class CComObjectRootBase
{
public:
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    HRESULT _AtlInitialConstruct() { return S_OK; }
    void SetVoid(void*) {}
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}

    static void ObjectMain(bool) {}
    static const _ATL_CATMAP_ENTRY* GetCategoryMap() { return nullptr; }

    static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid, void** ppvObject)
    {
        return AtlInternalQueryInterface(pThis, pEntries, iid, ppvObject);
    }

    // The controlling unknown's methods, for an object that lives inside an aggregate.
    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) { return m_pOuterUnknown->QueryInterface(iid, ppvObject); }

    // The object's own count (a contained object's stays 0: its outer object counts for it).
    LONG m_dwRef = 0;
    // The controlling unknown of a contained object; null for every other object. Not counted: the
    // outer object owns the inner one.
    IUnknown* m_pOuterUnknown = nullptr;
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase
{
public:
    using _ThreadModel = ThreadModel;
    using _CritSec = typename ThreadModel::AutoCriticalSection;
    using _AutoDelCritSec = typename ThreadModel::AutoDeleteCriticalSection;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    HRESULT _AtlInitialConstruct() { return m_critsec.Init(); }

    // The object's critical section; a class that never calls these never contends.
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

    // Holds the object's critical section for a scope.
    class ObjectLock
    {
    public:
        explicit ObjectLock(CComObjectRootEx* p) : m_p(p) { m_p->Lock(); }
        ~ObjectLock() { m_p->Unlock(); }
        ObjectLock(const ObjectLock&) = delete;
        ObjectLock& operator=(const ObjectLock&) = delete;

    private:
        CComObjectRootEx* m_p;
    };

private:
    _AutoDelCritSec m_critsec;
};

namespace detail
{
// The construction every wrapper shares once it is allocated: the creator's argument, the critical
// section, then FinalConstruct, with the count raised around FinalConstruct when the class protects
// it. An exception from FinalConstruct becomes its HRESULT.
template <class T>
HRESULT finishConstruct(T* p, void* pv) noexcept
{
    HRESULT hr;
    try
    {
        p->SetVoid(pv);
        p->InternalFinalConstructAddRef();
        hr = p->_AtlInitialConstruct();
        if (SUCCEEDED(hr))
            hr = p->FinalConstruct();
        p->InternalFinalConstructRelease();
    }
    catch (const CAtlException& e)
    {
        hr = e;
    }
    catch (const std::bad_alloc&)
    {
        hr = E_OUTOFMEMORY;
    }
    catch (...)
    {
        hr = E_UNEXPECTED;
    }
    return hr;
}

// Allocates and constructs T(pv); a constructor's exception becomes its HRESULT.
template <class T>
HRESULT allocate(void* pv, T** pp) noexcept
{
    *pp = nullptr;
    try
    {
        *pp = new (std::nothrow) T(pv);
    }
    catch (const CAtlException& e)
    {
        return e;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
    return *pp ? S_OK : E_OUTOFMEMORY;
}

// While a destroyed object's FinalRelease runs, its count stays far from zero so that an AddRef and
// Release inside it cannot destroy the object a second time.
inline constexpr LONG kDestroyingCount = -(INT32_MAX / 2);
} // namespace detail

template <class Base>
class CComObject : public Base
{
public:
    using _BaseClass = Base;

    explicit CComObject(void* = nullptr) { detail::moduleLock(); }
    virtual ~CComObject()
    {
        this->m_dwRef = detail::kDestroyingCount;
        this->FinalRelease();
        detail::moduleUnlock();
    }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }

    // A new object with a count of 0 in *pp; null and the failure when it cannot be made or its
    // FinalConstruct fails (the object is destroyed then).
    static HRESULT CreateInstance(CComObject<Base>** pp) noexcept
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        CComObject<Base>* p = nullptr;
        HRESULT hr = detail::allocate(nullptr, &p);
        if (FAILED(hr))
            return hr;
        hr = detail::finishConstruct(p, nullptr);
        if (FAILED(hr))
        {
            delete p;
            return hr;
        }
        *pp = p;
        return S_OK;
    }
};

// A plain object that does not lock the module (a class object of a server whose lifetime is not
// decided by its objects).
template <class Base>
class CComObjectNoLock : public Base
{
public:
    using _BaseClass = Base;

    explicit CComObjectNoLock(void* = nullptr) {}
    virtual ~CComObjectNoLock()
    {
        this->m_dwRef = detail::kDestroyingCount;
        this->FinalRelease();
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// A class object the module keeps in its map: the module's own reference does not lock the module,
// every further reference (a client's) does.
template <class Base>
class CComObjectCached : public Base
{
public:
    using _BaseClass = Base;

    explicit CComObjectCached(void* = nullptr) {}
    virtual ~CComObjectCached()
    {
        this->m_dwRef = detail::kDestroyingCount;
        this->FinalRelease();
    }
    STDMETHOD_(ULONG, AddRef)() override
    {
        ULONG l = this->InternalAddRef();
        if (l == 2)
            detail::moduleLock();
        return l;
    }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        else if (l == 1)
            detail::moduleUnlock();
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// The inner object of an aggregate: its IUnknown methods are the controlling unknown's.
template <class Base>
class CComContainedObject : public Base
{
public:
    using _BaseClass = Base;

    explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }

    // No `override` here: GetControllingUnknown overrides only in a Base that declares it virtual, and
    // the members of one class are marked alike.
    STDMETHOD_(ULONG, AddRef)() { return this->OuterAddRef(); }
    STDMETHOD_(ULONG, Release)() { return this->OuterRelease(); }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) { return this->OuterQueryInterface(iid, ppvObject); }
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
    IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// An aggregatable object inside an outer object: its own IUnknown (this class) is the non-delegating
// one the outer object holds; every other interface delegates to the outer object.
template <class contained>
class CComAggObject : public IUnknown, public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>
{
public:
    using _BaseClass = contained;

    // pv is the controlling unknown (an IUnknown* passed as the creators' argument).
    explicit CComAggObject(void* pv) : m_contained(pv) { detail::moduleLock(); }
    virtual ~CComAggObject()
    {
        this->m_dwRef = detail::kDestroyingCount;
        FinalRelease();
        detail::moduleUnlock();
    }

    HRESULT _AtlInitialConstruct()
    {
        HRESULT hr = m_contained._AtlInitialConstruct();
        if (SUCCEEDED(hr))
            hr = CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>::_AtlInitialConstruct();
        return hr;
    }
    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void FinalRelease() { m_contained.FinalRelease(); }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (iid == IID_IUnknown)
        {
            IUnknown* self = this;
            self->AddRef();
            *ppvObject = self;
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppvObject);
    }

    static HRESULT CreateInstance(IUnknown* pUnkOuter, CComAggObject<contained>** pp) noexcept
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (!pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        CComAggObject<contained>* p = nullptr;
        HRESULT hr = detail::allocate(static_cast<void*>(pUnkOuter), &p);
        if (FAILED(hr))
            return hr;
        hr = detail::finishConstruct(p, static_cast<void*>(pUnkOuter));
        if (FAILED(hr))
        {
            delete p;
            return hr;
        }
        *pp = p;
        return S_OK;
    }

    CComContainedObject<contained> m_contained;
};

// An object that is aggregated when it is given an outer object and plain when not; plain, it is its
// own controlling unknown.
template <class contained>
class CComPolyObject : public IUnknown, public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>
{
public:
    using _BaseClass = contained;

    explicit CComPolyObject(void* pv) : m_contained(pv ? pv : static_cast<void*>(static_cast<IUnknown*>(this)))
    {
        detail::moduleLock();
    }
    virtual ~CComPolyObject()
    {
        this->m_dwRef = detail::kDestroyingCount;
        FinalRelease();
        detail::moduleUnlock();
    }

    HRESULT _AtlInitialConstruct()
    {
        HRESULT hr = m_contained._AtlInitialConstruct();
        if (SUCCEEDED(hr))
            hr = CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>::_AtlInitialConstruct();
        return hr;
    }
    // FinalConstruct may hand out and take back references to the object itself; the count is held
    // above zero meanwhile so that this does not destroy it.
    HRESULT FinalConstruct()
    {
        this->InternalAddRef();
        HRESULT hr = m_contained.FinalConstruct();
        this->InternalRelease();
        return hr;
    }
    void FinalRelease() { m_contained.FinalRelease(); }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (iid == IID_IUnknown)
        {
            IUnknown* self = this;
            self->AddRef();
            *ppvObject = self;
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }

    CComContainedObject<contained> m_contained;
};

// Creators: static CreateInstance functions the class factories and CComCoClass call. Each makes an
// object queried for riid (count 1) or returns the failure with *ppv null.
template <class T1>
class CComCreator
{
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) noexcept
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        T1* p = nullptr;
        HRESULT hr = detail::allocate(pv, &p);
        if (FAILED(hr))
            return hr;
        hr = detail::finishConstruct(p, pv);
        if (SUCCEEDED(hr))
            hr = p->QueryInterface(riid, ppv);
        if (FAILED(hr))
        {
            *ppv = nullptr;
            delete p;
        }
        return hr;
    }
};

// T1 without an outer object (pv null), T2 with one.
template <class T1, class T2>
class CComCreator2
{
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) noexcept
    {
        return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
    }
};

template <HRESULT hr>
class CComFailCreator
{
public:
    static HRESULT WINAPI CreateInstance(void*, REFIID, LPVOID* ppv) noexcept
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return hr;
    }
};

KT_ATL_END

#define DECLARE_PROTECT_FINAL_CONSTRUCT()                                                                      \
    void InternalFinalConstructAddRef() { this->InternalAddRef(); }                                            \
    void InternalFinalConstructRelease() { this->InternalRelease(); }

#define DECLARE_AGGREGATABLE(x)                                                                                \
public:                                                                                                        \
    using _CreatorClass = ::ATL::CComCreator2<::ATL::CComCreator<::ATL::CComObject<x>>,                       \
                                              ::ATL::CComCreator<::ATL::CComAggObject<x>>>;
#define DECLARE_NOT_AGGREGATABLE(x)                                                                            \
public:                                                                                                        \
    using _CreatorClass = ::ATL::CComCreator2<::ATL::CComCreator<::ATL::CComObject<x>>,                       \
                                              ::ATL::CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_ONLY_AGGREGATABLE(x)                                                                           \
public:                                                                                                        \
    using _CreatorClass = ::ATL::CComCreator2<::ATL::CComFailCreator<E_FAIL>,                                 \
                                              ::ATL::CComCreator<::ATL::CComAggObject<x>>>;
#define DECLARE_POLY_AGGREGATABLE(x)                                                                           \
public:                                                                                                        \
    using _CreatorClass = ::ATL::CComCreator<::ATL::CComPolyObject<x>>;

// For a class that aggregates others and hands them its controlling unknown: the object's own
// IUnknown when plain, the outer object's when it is itself contained (CComContainedObject).
#define DECLARE_GET_CONTROLLING_UNKNOWN()                                                                      \
public:                                                                                                        \
    virtual IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown ? this->m_pOuterUnknown : this->GetUnknown(); }
