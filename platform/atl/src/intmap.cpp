// QueryInterface over an interface map.
#include "atl/intmap.h"

namespace ATL
{
HRESULT AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (!pThis || !pEntries || !pEntries[0].pFunc)
        return E_NOINTERFACE;

    // IUnknown always comes from the first entry, so every interface of the object reports one identity.
    if (iid == IID_IUnknown)
    {
        if (!pEntries[0].pCast)
            return E_NOINTERFACE;
        IUnknown* unknown = pEntries[0].pCast(pThis);
        unknown->AddRef();
        *ppvObject = unknown;
        return S_OK;
    }
    for (const _ATL_INTMAP_ENTRY* entry = pEntries; entry->pFunc; ++entry)
    {
        if (!entry->piid || *entry->piid != iid)
            continue;
        HRESULT hr = entry->pFunc(pThis, iid, ppvObject);
        if (SUCCEEDED(hr))
            return hr;
        *ppvObject = nullptr;
    }
    return E_NOINTERFACE;
}
} // namespace ATL
