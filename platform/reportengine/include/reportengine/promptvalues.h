// The values of a prompt: a discrete value (one text) or a range (two texts and their bound types),
// and the value list that holds them. Values carry text; the prompt's value type says how the text
// reads (prompt value converter, converter.h). A list owns a reference on each item; Item hands out
// a new one. Indexes start at 0; one past the end, or a negative one, is E_INVALIDARG.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

// What every prompt value offers: a copy of itself.
struct IValue : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Clone(IValue** copy) = 0;
};
KT_INTERFACE_ID(IValue, "37276A3A-DDE4-4859-B64E-12B6A984836F");

struct IDiscreteValue : IValue
{
    virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Value(BSTR text) = 0;
};
KT_INTERFACE_ID(IDiscreteValue, "DF8D90C9-A52E-4492-9C5F-3934663BB289");

// Bound types 0, 1 and 2: no bound, inclusive, exclusive.
struct IRangeValue : IValue
{
    virtual HRESULT STDMETHODCALLTYPE get_StartValue(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StartValue(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EndValue(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EndValue(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LowerBoundType(LONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LowerBoundType(LONG type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UpperBoundType(LONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UpperBoundType(LONG type) = 0;
};
KT_INTERFACE_ID(IRangeValue, "A5F1E6CF-B17B-495C-A168-45FCB6E77608");

struct IValues : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IValue** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IValue* value) = 0;
    // index may be the count (appends); beyond it is E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE Insert(LONG index, IValue* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(LONG index) = 0;
    // A new list of copies of the values.
    virtual HRESULT STDMETHODCALLTYPE Clone(IValues** copy) = 0;
};
KT_INTERFACE_ID(IValues, "C86D2A38-FD9E-40E3-A448-4D1817E02574");

inline constexpr CLSID CLSID_Values = makeGuid("3F42ED76-8E5D-4A9C-AC1A-0FD3D9F4B818");
inline constexpr CLSID CLSID_DiscreteValue = makeGuid("585B6AE2-8DD1-4025-B7E3-BAE68A91B601");
inline constexpr CLSID CLSID_RangeValue = makeGuid("9304A68F-1E7D-42D6-8DEC-D79798DFF01D");
