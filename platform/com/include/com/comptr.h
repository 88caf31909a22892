// _com_ptr_t: a counted interface pointer that holds one reference. Assigning a pointer of another
// interface type queries it for this one (a null result when it has none). CreateInstance creates by
// CLSID, by CLSID text or by ProgID. The operations that the compiler's classes make throw do throw
// _com_error: construction from a class, -> on a null pointer, Release of a null pointer.
#pragma once

#include "com/activation.h"
#include "com/comerror.h"
#include "com/variantt.h"

#include <cstddef>
#include <type_traits>

template <class Interface, const IID* Iid> struct _com_IIID
{
    using Interface_t = Interface;
    static const IID& GetIID() noexcept { return *Iid; }
};

template <class IIID> class _com_ptr_t;

namespace com::detail
{
template <class T> struct IsComPtr : std::false_type
{
};
template <class I> struct IsComPtr<_com_ptr_t<I>> : std::true_type
{
};
// What a _com_ptr_t can be queried from: an interface pointer, another _com_ptr_t, a _variant_t.
template <class T, class Self>
inline constexpr bool isQueryable =
    !std::is_same_v<T, Self> &&
    (IsComPtr<T>::value || std::is_same_v<T, _variant_t> ||
     (std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_cv_t<std::remove_pointer_t<T>>>));
} // namespace com::detail

template <class IIID> class _com_ptr_t
{
public:
    using ThisIIID = IIID;
    using Interface = typename IIID::Interface_t;

    static const IID& GetIID() noexcept { return ThisIIID::GetIID(); }

    _com_ptr_t() noexcept = default;
    _com_ptr_t(std::nullptr_t) noexcept {}
    // Windows code writes `= NULL` for an empty pointer; any other integer is refused.
    _com_ptr_t(int null)
    {
        if (null != 0)
            _com_issue_error(E_POINTER);
    }
    _com_ptr_t(Interface* p) noexcept : m_p(p) { addRef(); }
    _com_ptr_t(Interface* p, bool fAddRef) noexcept : m_p(p)
    {
        if (fAddRef)
            addRef();
    }
    _com_ptr_t(const _com_ptr_t& that) noexcept : m_p(that.m_p) { addRef(); }
    _com_ptr_t(_com_ptr_t&& that) noexcept : m_p(that.m_p) { that.m_p = nullptr; }

    // From a pointer of another interface type or another _com_ptr_t: queried for this interface. A
    // missing interface gives a null pointer; any other failure is thrown.
    template <class Other,
              class = std::enable_if_t<com::detail::isQueryable<std::decay_t<Other>, _com_ptr_t>>>
    _com_ptr_t(const Other& p)
    {
        queryFrom(p);
    }

    // A new object of the class; a failure is thrown.
    explicit _com_ptr_t(const CLSID& clsid, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL)
    {
        HRESULT hr = CreateInstance(clsid, pOuter, dwClsContext);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }
    explicit _com_ptr_t(LPCWSTR str, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL)
    {
        HRESULT hr = CreateInstance(str, pOuter, dwClsContext);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }

    ~_com_ptr_t() { release(); }

    _com_ptr_t& operator=(Interface* p) noexcept
    {
        if (m_p != p)
        {
            Interface* old = m_p;
            m_p = p;
            addRef();
            if (old)
                old->Release();
        }
        return *this;
    }
    _com_ptr_t& operator=(const _com_ptr_t& that) noexcept { return operator=(that.m_p); }
    _com_ptr_t& operator=(_com_ptr_t&& that) noexcept
    {
        if (this != &that)
        {
            release();
            m_p = that.m_p;
            that.m_p = nullptr;
        }
        return *this;
    }
    _com_ptr_t& operator=(std::nullptr_t) noexcept
    {
        release();
        return *this;
    }
    _com_ptr_t& operator=(int null)
    {
        if (null != 0)
            _com_issue_error(E_POINTER);
        release();
        return *this;
    }
    template <class Other,
              class = std::enable_if_t<com::detail::isQueryable<std::decay_t<Other>, _com_ptr_t>>>
    _com_ptr_t& operator=(const Other& p)
    {
        _com_ptr_t fresh(p);
        return operator=(std::move(fresh));
    }

    // Replaces the pointer with a new object. With an outer object the class is asked for its
    // IUnknown, as aggregation requires, and that is queried for this interface.
    HRESULT CreateInstance(const CLSID& rclsid, IUnknown* pOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept
    {
        release();
        if (!pOuter)
            return CoCreateInstance(rclsid, nullptr, dwClsContext, GetIID(), reinterpret_cast<void**>(&m_p));
        IUnknown* inner = nullptr;
        HRESULT hr =
            CoCreateInstance(rclsid, pOuter, dwClsContext, IID_IUnknown, reinterpret_cast<void**>(&inner));
        if (FAILED(hr))
            return hr;
        hr = inner->QueryInterface(GetIID(), reinterpret_cast<void**>(&m_p));
        inner->Release();
        return hr;
    }
    // A text that starts with "{" is a CLSID, anything else a ProgID.
    HRESULT CreateInstance(LPCWSTR clsidOrProgId, IUnknown* pOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept
    {
        if (!clsidOrProgId)
            return E_INVALIDARG;
        CLSID clsid;
        HRESULT hr = clsidOrProgId[0] == u'{' ? CLSIDFromString(clsidOrProgId, &clsid)
                                              : CLSIDFromProgID(clsidOrProgId, &clsid);
        if (FAILED(hr))
            return hr;
        return CreateInstance(clsid, pOuter, dwClsContext);
    }
    HRESULT CreateInstance(const char* clsidOrProgId, IUnknown* pOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL)
    {
        if (!clsidOrProgId)
            return E_INVALIDARG;
        _bstr_t wide(clsidOrProgId);
        return CreateInstance(static_cast<const char16_t*>(wide), pOuter, dwClsContext);
    }

    // Takes over the caller's reference.
    void Attach(Interface* p) noexcept
    {
        release();
        m_p = p;
    }
    void Attach(Interface* p, bool fAddRef) noexcept
    {
        release();
        m_p = p;
        if (fAddRef)
            addRef();
    }
    // Hands the reference to the caller.
    Interface* Detach() noexcept
    {
        Interface* p = m_p;
        m_p = nullptr;
        return p;
    }

    Interface* GetInterfacePtr() const noexcept { return m_p; }
    Interface*& GetInterfacePtr() noexcept { return m_p; }
    operator Interface*() const noexcept { return m_p; }
    Interface& operator*() const
    {
        if (!m_p)
            _com_issue_error(E_POINTER);
        return *m_p;
    }
    Interface* operator->() const
    {
        if (!m_p)
            _com_issue_error(E_POINTER);
        return m_p;
    }
    // For an out parameter: the pointer is released first.
    Interface** operator&() noexcept
    {
        release();
        return &m_p;
    }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    bool operator!() const noexcept { return m_p == nullptr; }

    void AddRef()
    {
        if (!m_p)
            _com_issue_error(E_POINTER);
        m_p->AddRef();
    }
    void Release()
    {
        if (!m_p)
            _com_issue_error(E_POINTER);
        m_p->Release();
        m_p = nullptr;
    }

    template <class Q> HRESULT QueryInterface(const IID& iid, Q*& p) const noexcept
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(iid, reinterpret_cast<void**>(&p));
    }
    template <class Q> HRESULT QueryInterface(const IID& iid, Q** p) const noexcept
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(iid, reinterpret_cast<void**>(p));
    }

    bool operator==(const Interface* p) const noexcept { return m_p == p; }
    bool operator!=(const Interface* p) const noexcept { return m_p != p; }
    bool operator==(std::nullptr_t) const noexcept { return m_p == nullptr; }
    bool operator!=(std::nullptr_t) const noexcept { return m_p != nullptr; }
    template <class Other> bool operator==(const _com_ptr_t<Other>& p) const noexcept
    {
        return sameObject(p.GetInterfacePtr());
    }
    template <class Other> bool operator!=(const _com_ptr_t<Other>& p) const noexcept
    {
        return !sameObject(p.GetInterfacePtr());
    }

private:
    void addRef() noexcept
    {
        if (m_p)
            m_p->AddRef();
    }
    void release() noexcept
    {
        if (m_p)
        {
            Interface* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }

    template <class OtherIIID> void queryFrom(const _com_ptr_t<OtherIIID>& p)
    {
        queryFrom(p.GetInterfacePtr());
    }
    void queryFrom(const _variant_t& v)
    {
        _variant_t object;
        object.ChangeType(VT_UNKNOWN, &v);
        queryFrom(object.punkVal);
    }
    template <class Other> void queryFrom(Other* p)
    {
        static_assert(std::is_base_of_v<IUnknown, Other>, "only an interface pointer can be queried");
        if (!p)
            return;
        HRESULT hr = p->QueryInterface(GetIID(), reinterpret_cast<void**>(&m_p));
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }

    // Two pointers name the same object when their IUnknowns are equal.
    template <class Other> bool sameObject(Other* p) const noexcept
    {
        if (static_cast<const void*>(m_p) == static_cast<const void*>(p))
            return true;
        if (!m_p || !p)
            return false;
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        m_p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        bool same = a == b;
        if (a)
            a->Release();
        if (b)
            b->Release();
        return same;
    }

    Interface* m_p = nullptr;
};

// Declares IPtr, the smart pointer for interface I: _COM_SMARTPTR_TYPEDEF(I, __uuidof(I)).
#define _COM_SMARTPTR_TYPEDEF(Interface, iid) using Interface##Ptr = _com_ptr_t<_com_IIID<Interface, &(iid)>>
