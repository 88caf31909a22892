// The columns a rowset must carry: a field collection (a new metadata object has an empty one).
#pragma once

#include "reportengine/fields.h"

struct IVELRowsetMetaData : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Fields(IVELFields** fields) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Fields(IVELFields* fields) = 0;
};
KT_INTERFACE_ID(IVELRowsetMetaData, "02E8CFFB-1375-459F-B96A-B9A3DFDE4D50");

inline constexpr CLSID CLSID_VELRowsetMetaData = makeGuid("E7F565DA-898D-40C3-8230-0C4D71B989DC");
