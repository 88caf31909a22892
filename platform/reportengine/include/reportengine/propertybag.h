// The engine's property bag: named VARIANT values, names compared without case. A name the bag does
// not hold answers S_FALSE (a success) with VT_EMPTY, and as a text the empty string, as a boolean
// VARIANT_FALSE, as a number 0. Values are stored as given: a boolean keeps its exact number (1 stays
// 1, it is not made VARIANT_TRUE), and a typed getter converts a value of another type (a failed
// conversion is its HRESULT). Names are never empty (E_INVALIDARG).
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

struct IVELPropertyBag : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Item(BSTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Item(BSTR name, VARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StringValue(BSTR name, BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StringValue(BSTR name, BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BoolValue(BSTR name, VARIANT_BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BoolValue(BSTR name, VARIANT_BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LongValue(BSTR name, LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LongValue(BSTR name, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    // The names in the order they were first set.
    virtual HRESULT STDMETHODCALLTYPE get_Name(LONG index, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(BSTR name) = 0;
};
KT_INTERFACE_ID(IVELPropertyBag, "705C046E-ECF8-475A-B60C-4E00FA82FFDD");

inline constexpr CLSID CLSID_VELPropertyBag = makeGuid("911DD3B4-96C7-4147-B821-4C5E9CF8BD5C");
