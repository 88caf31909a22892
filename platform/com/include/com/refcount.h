// Reference counting for plain COM objects written without ATL. An object derives from
// com::RefCounted<Interfaces...>, is made with new and comes back with a count of one that belongs to
// whoever made it; the last Release deletes it. QueryInterface answers IUnknown and each listed
// interface; an object that also answers a base interface (ISequentialStream for IStream) overrides
// findInterface.
#pragma once

#include "com/unknown.h"

#include <atomic>

namespace com
{
template <class... Interfaces> class RefCounted : public Interfaces...
{
    static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");

public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = findInterface(riid);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    // Taking a reference needs no ordering: the caller already holds one, so the object cannot go away.
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    // Giving one back releases this thread's writes to the object and, for the last one, acquires every
    // other thread's, so the destructor sees the object as its users left it.
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

    // The interface pointer for riid, or null. IUnknown is the first interface's.
    virtual void* findInterface(REFIID riid)
    {
        if (riid == IID_IUnknown)
            return static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
        void* found = nullptr;
        ((found == nullptr && riid == __uuidof(Interfaces) ? (found = static_cast<Interfaces*>(this))
                                                           : nullptr),
         ...);
        return found;
    }

private:
    template <class First, class...> struct Head
    {
        using type = First;
    };
    using FirstInterface = typename Head<Interfaces...>::type;

    std::atomic<ULONG> m_refCount{1};
};
} // namespace com
