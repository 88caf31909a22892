// Interface maps: BEGIN_COM_MAP / COM_INTERFACE_ENTRY... / END_COM_MAP. A map is a static array of
// entries in declaration order, ended by an entry whose pFunc is null; QueryInterface walks it in that
// order and answers IUnknown with the first entry, which gives the object its identity.
//
// An entry reaches its interface on the object by a chain of static_casts generated for the class
// and the interface, never by byte offsets, so every cast is one the compiler checked.
#pragma once

#include "atl/base.h"

KT_ATL_BEGIN

// Answers a query for an entry whose interface is not a base of the object (an aggregated inner
// object): pThis is the object with the map.
using _ATL_CREATORARGFUNC = HRESULT(void* pThis, REFIID riid, void** ppv);

struct _ATL_INTMAP_ENTRY
{
    const IID* piid;                 // the interface this entry answers; null for none
    IUnknown* (*pCast)(void* pThis); // the interface on the object, for entries of the object's own bases
    _ATL_CREATORARGFUNC* pFunc;      // answers the query (AddRefs what it returns); null ends the map
};

// Walks pEntries for iid; pThis is the object that declares the map. E_POINTER for a null ppvObject,
// E_NOINTERFACE (and a null *ppvObject) when no entry answers.
HRESULT AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid, void** ppvObject);

namespace detail
{
// The interface I of the object T, reached through Via (I itself, or the base through which I is
// meant when T holds it more than once).
template <class T, class Via, class I>
IUnknown* interfaceOf(void* pThis)
{
    I* p = static_cast<Via*>(static_cast<T*>(pThis));
    return p;
}

template <class T, class Via, class I>
HRESULT queryCast(void* pThis, REFIID, void** ppv)
{
    I* p = static_cast<Via*>(static_cast<T*>(pThis));
    p->AddRef();
    *ppv = p;
    return S_OK;
}

// An interface answered by an inner object the class aggregates, held in a member (IUnknown* or a
// smart pointer to it). A null member answers nothing.
template <class T, auto Member>
HRESULT queryAggregate(void* pThis, REFIID iid, void** ppv)
{
    IUnknown* inner = static_cast<T*>(pThis)->*Member;
    if (!inner)
        return E_NOINTERFACE;
    return inner->QueryInterface(iid, ppv);
}
} // namespace detail

KT_ATL_END

#define BEGIN_COM_MAP(x)                                                                                        \
public:                                                                                                        \
    using _ComMapClass = x;                                                                                    \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject)                                              \
    {                                                                                                          \
        return ::ATL::AtlInternalQueryInterface(this, _GetEntries(), iid, ppvObject);                          \
    }                                                                                                          \
    IUnknown* _GetRawUnknown() { return _GetEntries()[0].pCast(this); }                                        \
    IUnknown* GetUnknown() { return _GetRawUnknown(); }                                                        \
    static const ::ATL::_ATL_INTMAP_ENTRY* _GetEntries()                                                       \
    {                                                                                                          \
        static const ::ATL::_ATL_INTMAP_ENTRY _entries[] = {

#define COM_INTERFACE_ENTRY(I)                                                                                 \
    {&__uuidof(I), &::ATL::detail::interfaceOf<_ComMapClass, I, I>, &::ATL::detail::queryCast<_ComMapClass, I, I>},

#define COM_INTERFACE_ENTRY_IID(iid, I)                                                                        \
    {&(iid), &::ATL::detail::interfaceOf<_ComMapClass, I, I>, &::ATL::detail::queryCast<_ComMapClass, I, I>},

// I as reached through I2, for an interface the class inherits along more than one path.
#define COM_INTERFACE_ENTRY2(I, I2)                                                                            \
    {&__uuidof(I), &::ATL::detail::interfaceOf<_ComMapClass, I2, I>,                                           \
     &::ATL::detail::queryCast<_ComMapClass, I2, I>},

#define COM_INTERFACE_ENTRY2_IID(iid, I, I2)                                                                   \
    {&(iid), &::ATL::detail::interfaceOf<_ComMapClass, I2, I>, &::ATL::detail::queryCast<_ComMapClass, I2, I>},

#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                                               \
    {&(iid), nullptr, &::ATL::detail::queryAggregate<_ComMapClass, &_ComMapClass::punk>},

#define END_COM_MAP()                                                                                          \
    {nullptr, nullptr, nullptr}                                                                                \
    }                                                                                                          \
    ;                                                                                                          \
    return _entries;                                                                                           \
    }                                                                                                          \
    STDMETHOD_(ULONG, AddRef)() override = 0;                                                                  \
    STDMETHOD_(ULONG, Release)() override = 0;                                                                 \
    STDMETHOD(QueryInterface)(REFIID, void**) override = 0;
