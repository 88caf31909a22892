// The engine's string collection: texts in the order they were added (a null text is kept as an
// empty one). Item past the end is E_INVALIDARG; the caller owns the BSTR it receives.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

struct IVELStrings : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(BSTR text) = 0;
};
KT_INTERFACE_ID(IVELStrings, "754BEF33-1BB1-43C6-97A9-F512ECDC9093");

inline constexpr CLSID CLSID_VELStrings = makeGuid("B4FF0760-161F-43E1-86CA-E6A1C05DD78C");
