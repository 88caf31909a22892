// Ordered lists of engine objects that travel together: one field collection per LOV level (the
// description fields) and one property bag per level (its sort settings). Each item holds one
// reference; Item past the end is E_INVALIDARG.
#pragma once

#include "reportengine/fields.h"
#include "reportengine/propertybag.h"

struct IVELFieldsList : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    // The item as IUnknown: ask it for IVELFields.
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IUnknown** fields) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IVELFields* fields) = 0;
};
KT_INTERFACE_ID(IVELFieldsList, "A7D412CB-D051-425F-96FF-8C9089A9D9CE");

struct IVELPropertyBagList : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVELPropertyBag** bag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IVELPropertyBag* bag) = 0;
};
KT_INTERFACE_ID(IVELPropertyBagList, "2275C12F-12F1-4222-A003-BA685180258C");

inline constexpr CLSID CLSID_VELFieldsList = makeGuid("603C5337-547C-49BC-9D73-DAF4CFDE70F2");
inline constexpr CLSID CLSID_VELPropertyBagList = makeGuid("671885F8-28BD-4C56-9037-0042FA154057");
