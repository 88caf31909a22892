// The engine's typed values: a discrete value, a range, and the value collection of a parameter. An
// item of the collection is either value object (Item hands out its IUnknown; ask it which it is).
// Insert takes a position up to the count (the count appends); beyond it, or negative, E_INVALIDARG,
// as Item past the end. Range bound types: 0 no bound, 1 inclusive, 2 exclusive.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

struct IVELValue : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR description) = 0;
};
KT_INTERFACE_ID(IVELValue, "11B16D56-EF29-4724-8924-6CF042235EE4");

struct IVELRangeValue : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_StartValue(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StartValue(VARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EndValue(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EndValue(VARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LowerBoundType(LONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LowerBoundType(LONG type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UpperBoundType(LONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UpperBoundType(LONG type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR description) = 0;
};
KT_INTERFACE_ID(IVELRangeValue, "61E24FD5-7C3E-4851-8DBD-5B571B5C1382");

struct IVELValues : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IUnknown** value) = 0;
    // Appends any object: the collection keeps what it is given.
    virtual HRESULT STDMETHODCALLTYPE Add(IUnknown* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Insert(LONG index, IVELValue* value) = 0;
    // Appends a new range value.
    virtual HRESULT STDMETHODCALLTYPE AddRange(VARIANT start, LONG lowerBoundType, VARIANT end, LONG upperBoundType) = 0;
    // Room for count values; E_INVALIDARG for a negative count, E_OUTOFMEMORY when it cannot be had.
    virtual HRESULT STDMETHODCALLTYPE Reserve(LONG count) = 0;
};
KT_INTERFACE_ID(IVELValues, "F232AEEE-A034-4F96-BA24-AA5033B3ABC8");

inline constexpr CLSID CLSID_VELValues = makeGuid("0D3F7421-A07B-41E8-B126-BA34350BE742");
inline constexpr CLSID CLSID_VELValue = makeGuid("E8F8F14E-4BE1-41F8-ACC5-E9DB56D911E1");
inline constexpr CLSID CLSID_VELRangeValue = makeGuid("1F986767-73ED-4186-A604-E81C51346B0B");
