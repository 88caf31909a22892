// IDispatchImpl: IDispatch for a dual interface T, answered from the type description registered for
// (LIBID, version, IID) (atl/typeinfo.h). A description's members are built from the interface's own
// methods:
//
//     const atl::DispMember kMembers[] = {
//         atl::dispMember<&ILOVDataSource::get_Name>(1, u"Name", DISPATCH_PROPERTYGET),
//         atl::dispMember<&ILOVDataSource::put_Name>(1, u"Name", DISPATCH_PROPERTYPUT),
//         atl::dispMember<&ILOVDataSource::GetValues>(7, u"GetValues", DISPATCH_METHOD),
//     };
//
// Parameter types follow the C++ types: BSTR, LONG, ULONG, BYTE, LONGLONG, double, float, VARIANT
// (by value), an enumeration (VT_I4), an interface pointer (VT_DISPATCH for dispatch interfaces, else
// VT_UNKNOWN), and VARIANT_BOOL, which is the same C++ type as SHORT and is read as VT_BOOL. A last
// parameter that points to one of those types (BSTR*, LONG*, VARIANT*, an interface's I**, ...) is the
// [retval]; an [in] VARIANT* cannot be described.
//
// GetTypeInfoCount answers 0 and GetTypeInfo DISP_E_BADINDEX: no ITypeInfo object is given out, since
// callers here reach members through GetIDsOfNames and Invoke only.
#pragma once

#include "atl/base.h"
#include "atl/typeinfo.h"
#include "com/dispatch.h"
#include "com/variant.h"

#include <tuple>
#include <type_traits>
#include <utility>

KT_ATL_HIDDEN_BEGIN
namespace atl
{
// GetIDsOfNames over a description: the first name is the member's (without regard to case); further
// names (parameters) are not described and come back DISPID_UNKNOWN with DISP_E_UNKNOWNNAME.
HRESULT dispGetIDsOfNames(const InterfaceDescription* desc, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                          DISPID* rgDispId) noexcept;
// Invoke over a description, self being the interface the members belong to.
HRESULT dispInvoke(const InterfaceDescription* desc, IUnknown* self, DISPID dispIdMember, REFIID riid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept;

namespace detail
{
template <class T>
struct InArg;

// The variant field that holds a value of each scalar type.
inline BSTR& field(VARIANT& v, std::type_identity<BSTR>) { return v.bstrVal; }
inline LONG& field(VARIANT& v, std::type_identity<LONG>) { return v.lVal; }
inline ULONG& field(VARIANT& v, std::type_identity<ULONG>) { return v.ulVal; }
inline BYTE& field(VARIANT& v, std::type_identity<BYTE>) { return v.bVal; }
inline LONGLONG& field(VARIANT& v, std::type_identity<LONGLONG>) { return v.llVal; }
inline double& field(VARIANT& v, std::type_identity<double>) { return v.dblVal; }
inline float& field(VARIANT& v, std::type_identity<float>) { return v.fltVal; }
inline VARIANT_BOOL& field(VARIANT& v, std::type_identity<VARIANT_BOOL>) { return v.boolVal; }

// An argument is read from a holder variant that owns a converted copy of the caller's argument; a
// pointer taken from it lives as long as the call.
template <VARTYPE kVt, class T>
struct ScalarArg
{
    static constexpr VARTYPE vt = kVt;
    static HRESULT get(VARIANT& holder, T& out)
    {
        out = field(holder, std::type_identity<T>{});
        return S_OK;
    }
};

template <> struct InArg<BSTR> : ScalarArg<VT_BSTR, BSTR> {};
template <> struct InArg<LONG> : ScalarArg<VT_I4, LONG> {};
template <> struct InArg<ULONG> : ScalarArg<VT_UI4, ULONG> {};
template <> struct InArg<BYTE> : ScalarArg<VT_UI1, BYTE> {};
template <> struct InArg<LONGLONG> : ScalarArg<VT_I8, LONGLONG> {};
template <> struct InArg<double> : ScalarArg<VT_R8, double> {};
template <> struct InArg<float> : ScalarArg<VT_R4, float> {};
template <> struct InArg<VARIANT_BOOL> : ScalarArg<VT_BOOL, VARIANT_BOOL> {};
template <>
struct InArg<VARIANT>
{
    static constexpr VARTYPE vt = VT_VARIANT;
    static HRESULT get(VARIANT& holder, VARIANT& out)
    {
        out = holder; // borrowed: the holder keeps ownership
        return S_OK;
    }
};
template <class E>
    requires std::is_enum_v<E>
struct InArg<E>
{
    static constexpr VARTYPE vt = VT_I4;
    static HRESULT get(VARIANT& holder, E& out)
    {
        out = static_cast<E>(holder.lVal);
        return S_OK;
    }
};
template <class I>
    requires std::is_base_of_v<IUnknown, I>
struct InArg<I*>
{
    static constexpr VARTYPE vt = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
    static HRESULT get(VARIANT& holder, I*& out)
    {
        out = nullptr;
        IUnknown* p = holder.punkVal;
        if (!p)
            return S_OK;
        if constexpr (std::is_same_v<I, IUnknown> || std::is_same_v<I, IDispatch>)
        {
            out = static_cast<I*>(p);
            return S_OK;
        }
        else
        {
            I* q = nullptr;
            if (FAILED(p->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&q))) || !q)
                return DISP_E_TYPEMISMATCH;
            // The holder now owns the queried pointer, so it is released after the call.
            p->Release();
            holder.punkVal = q;
            out = q;
            return S_OK;
        }
    }
};

template <class T>
struct RetArg
{
    static constexpr bool isRetval = false;
};

template <VARTYPE kVt, class T>
struct ScalarRet
{
    static constexpr bool isRetval = true;
    static constexpr VARTYPE vt = kVt;
    using Storage = T;
    static void store(T& value, VARIANT* result)
    {
        if (!result)
            return;
        result->vt = kVt;
        field(*result, std::type_identity<T>{}) = value;
    }
};
template <> struct RetArg<LONG*> : ScalarRet<VT_I4, LONG> {};
template <> struct RetArg<ULONG*> : ScalarRet<VT_UI4, ULONG> {};
template <> struct RetArg<BYTE*> : ScalarRet<VT_UI1, BYTE> {};
template <> struct RetArg<LONGLONG*> : ScalarRet<VT_I8, LONGLONG> {};
template <> struct RetArg<double*> : ScalarRet<VT_R8, double> {};
template <> struct RetArg<float*> : ScalarRet<VT_R4, float> {};
template <> struct RetArg<VARIANT_BOOL*> : ScalarRet<VT_BOOL, VARIANT_BOOL> {};
template <>
struct RetArg<BSTR*>
{
    static constexpr bool isRetval = true;
    static constexpr VARTYPE vt = VT_BSTR;
    using Storage = BSTR;
    static void store(BSTR& value, VARIANT* result)
    {
        if (!result)
        {
            SysFreeString(value);
            return;
        }
        result->vt = VT_BSTR;
        result->bstrVal = value;
    }
};
template <>
struct RetArg<VARIANT*>
{
    static constexpr bool isRetval = true;
    static constexpr VARTYPE vt = VT_VARIANT;
    struct Storage : VARIANT
    {
        Storage() { VariantInit(this); }
    };
    static void store(VARIANT& value, VARIANT* result)
    {
        if (!result)
        {
            VariantClear(&value);
            return;
        }
        *result = value;
    }
};
template <class E>
    requires std::is_enum_v<E>
struct RetArg<E*>
{
    static constexpr bool isRetval = true;
    static constexpr VARTYPE vt = VT_I4;
    using Storage = E;
    static void store(E& value, VARIANT* result)
    {
        if (!result)
            return;
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(value);
    }
};
template <class I>
    requires std::is_base_of_v<IUnknown, I>
struct RetArg<I**>
{
    static constexpr bool isRetval = true;
    static constexpr VARTYPE vt = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
    using Storage = I*;
    static void store(I*& value, VARIANT* result)
    {
        if (!result)
        {
            if (value)
                value->Release();
            return;
        }
        result->vt = vt;
        result->punkVal = value;
    }
};

template <class M>
struct MethodTraits;
template <class I, class... A>
struct MethodTraits<HRESULT (I::*)(A...)>
{
    using Interface = I;
    using Args = std::tuple<A...>;
    static constexpr size_t count = sizeof...(A);
};

template <auto Method, bool WithRetval>
struct Invoker
{
    using Traits = MethodTraits<decltype(Method)>;
    using I = typename Traits::Interface;
    static constexpr size_t inCount = WithRetval ? Traits::count - 1 : Traits::count;
    template <size_t K>
    using Arg = std::tuple_element_t<K, typename Traits::Args>;

    template <size_t... K>
    static constexpr auto types(std::index_sequence<K...>)
    {
        struct Table
        {
            VARTYPE v[sizeof...(K) + 1];
        };
        return Table{{InArg<Arg<K>>::vt..., VT_EMPTY}};
    }
    static constexpr auto kTypes = types(std::make_index_sequence<inCount>{});

    static constexpr VARTYPE resultType()
    {
        if constexpr (WithRetval)
            return RetArg<Arg<Traits::count - 1>>::vt;
        else
            return VT_EMPTY;
    }

    template <size_t... K>
    static HRESULT call(I* self, VARIANT* args, VARIANT* result, UINT* badArg, std::index_sequence<K...>)
    {
        std::tuple<std::remove_cvref_t<Arg<K>>...> in{};
        HRESULT hr = S_OK;
        ((hr = SUCCEEDED(hr) ? (*badArg = K, InArg<Arg<K>>::get(args[K], std::get<K>(in))) : hr), ...);
        if (FAILED(hr))
            return hr;
        *badArg = static_cast<UINT>(inCount);
        if constexpr (WithRetval)
        {
            using R = RetArg<Arg<Traits::count - 1>>;
            typename R::Storage out{};
            hr = (self->*Method)(std::get<K>(in)..., &out);
            if (SUCCEEDED(hr))
                R::store(out, result);
            return hr;
        }
        else
            return (self->*Method)(std::get<K>(in)...);
    }

    static HRESULT invoke(IUnknown* self, VARIANT* args, VARIANT* result, UINT* badArg)
    {
        return call(static_cast<I*>(self), args, result, badArg, std::make_index_sequence<inCount>{});
    }
};

template <auto Method>
constexpr bool lastIsRetval()
{
    using Traits = MethodTraits<decltype(Method)>;
    if constexpr (Traits::count == 0)
        return false;
    else
        return RetArg<std::tuple_element_t<Traits::count - 1, typename Traits::Args>>::isRetval;
}
} // namespace detail

// The description of one member, from the interface method that implements it.
template <auto Method>
constexpr DispMember dispMember(DISPID dispid, const char16_t* name, WORD kind)
{
    using Inv = detail::Invoker<Method, detail::lastIsRetval<Method>()>;
    return DispMember{dispid, name, kind, Inv::resultType(), Inv::kTypes.v, static_cast<UINT>(Inv::inCount), &Inv::invoke};
}
} // namespace atl
KT_ATL_HIDDEN_END

KT_ATL_BEGIN

template <class T, const IID* piid = &__uuidof(T), const GUID* plibid = &GUID_NULL, WORD wMajor = 1, WORD wMinor = 0>
class IDispatchImpl : public T
{
public:
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        return DISP_E_BADINDEX;
    }
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override
    {
        return atl::dispGetIDsOfNames(description(), riid, rgszNames, cNames, rgDispId);
    }
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                      EXCEPINFO* pExcepInfo, UINT* puArgErr) override
    {
        T* self = this;
        return atl::dispInvoke(description(), self, dispIdMember, riid, wFlags, pDispParams, pVarResult, pExcepInfo,
                               puArgErr);
    }

private:
    static const atl::InterfaceDescription* description()
    {
        return atl::findInterfaceDescription(*plibid, wMajor, wMinor, *piid);
    }
};

KT_ATL_END
