// CComPtr and CComQIPtr: an interface pointer that owns one reference. Assigning AddRefs the new
// pointer before releasing the old one, so assigning a pointer to itself is safe.
#pragma once

#include "atl/base.h"
#include "com/activation.h"

#include <memory>
#include <type_traits>

// Ties COM reference counts to C++ scope: whatever non-null pointer sits in p accounts for one
// reference, which the destructor gives back. Construction or assignment from a raw T* adds a
// reference, while moves, Attach and Detach hand over an existing one without AddRef. CComQIPtr
// adds no state of its own; it fills the same p through QueryInterface, whose result already
// carries a reference, so no AddRef follows.
KT_ATL_BEGIN

template <class T>
class CComPtr
{
public:
    CComPtr() noexcept = default;
    CComPtr(std::nullptr_t) noexcept {}
    CComPtr(T* lp) noexcept : p(lp)
    {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
    CComPtr(CComPtr&& lp) noexcept : p(lp.p) { lp.p = nullptr; }
    ~CComPtr()
    {
        if (p)
            p->Release();
    }

    CComPtr& operator=(T* lp) noexcept
    {
        if (p != lp)
        {
            T* old = p;
            // The new pointer is stored before the old one is released, because that Release may
            // destroy an object whose destructor reaches back into this CComPtr.
            p = lp;
            if (p)
                p->AddRef();
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
    CComPtr& operator=(CComPtr&& lp) noexcept
    {
        // std::addressof is needed because operator& is overloaded and yields a T**. When two
        // different CComPtrs hold one object at count 2, the move leaves lp null and the count at
        // 1.
        if (this != std::addressof(lp))
        {
            T* old = p;
            p = lp.p;
            lp.p = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(std::nullptr_t) noexcept
    {
        Release();
        return *this;
    }

    // Lends the pointer without AddRef; it stays counted only while this object holds it.
    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    // The address of the pointer, for an out parameter; the pointer must be null so that no reference
    // is lost.
    T** operator&() noexcept { return &p; }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* other) const noexcept { return p == other; }
    bool operator==(std::nullptr_t) const noexcept { return p == nullptr; }

    void Release() noexcept
    {
        T* old = p;
        if (old)
        {
            // Cleared first, so a nested call made during the final Release finds null and cannot
            // release twice.
            p = nullptr;
            old->Release();
        }
    }
    // Takes over the caller's reference to p2; the caller must not release it afterwards.
    void Attach(T* p2) noexcept
    {
        if (p)
            p->Release();
        p = p2;
    }
    // The reference passes to the caller, who must release it.
    T* Detach() noexcept
    {
        T* old = p;
        p = nullptr;
        return old;
    }
    HRESULT CopyTo(T** ppT) const noexcept
    {
        if (!ppT)
            return E_POINTER;
        *ppT = p;
        // The copy gets its own reference; a null p still succeeds and yields null.
        if (p)
            p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (!p)
            return E_POINTER;
        return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
    // Identity: two pointers name one object when their IUnknowns are equal.
    bool IsEqualObject(IUnknown* pOther) const noexcept
    {
        if (!p && !pOther)
            return true;
        if (!p || !pOther)
            return false;
        // Interfaces of one object may have different addresses, so both sides are reduced to
        // IUnknown first; a and b release those references on return.
        CComPtr<IUnknown> a;
        CComPtr<IUnknown> b;
        p->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&a));
        pOther->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&b));
        return a == b.p;
    }
    HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept;

    T* p = nullptr;
};

// A CComPtr that obtains its interface by QueryInterface from any interface it is given.
template <class T, const IID* piid = &__uuidof(T)>
class CComQIPtr : public CComPtr<T>
{
public:
    CComQIPtr() noexcept = default;
    // Without this overload, nullptr would match T* and IUnknown* equally well.
    CComQIPtr(std::nullptr_t) noexcept {}
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
    CComQIPtr(IUnknown* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        if (lp)
            lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
    }
    CComQIPtr& operator=(T* lp) noexcept
    {
        CComPtr<T>::operator=(lp);
        return *this;
    }
    CComQIPtr& operator=(const CComQIPtr& lp) noexcept
    {
        CComPtr<T>::operator=(lp.p);
        return *this;
    }
    CComQIPtr& operator=(IUnknown* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        // Queried before Attach drops the old pointer, which may be what keeps lp alive. A null lp
        // leaves this pointer null.
        T* found = nullptr;
        if (lp)
            lp->QueryInterface(*piid, reinterpret_cast<void**>(&found));
        this->Attach(found);
        return *this;
    }
};

KT_ATL_END

template <class T>
HRESULT ATL::CComPtr<T>::CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext) noexcept
{
    // Creating over a held pointer would overwrite it and lose its reference.
    if (p)
        return E_UNEXPECTED;
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), reinterpret_cast<void**>(&p));
}
