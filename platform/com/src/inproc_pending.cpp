// Registry activation arrives with the registry of the Windows base; until then only the process
// class table serves classes.
#include "inproc.h"

#include "com/activation.h"

namespace com::detail
{
HRESULT getInprocClassObject(REFCLSID, REFIID, void** ppv)
{
    *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
}
} // namespace com::detail

extern "C" HRESULT CoFreeUnusedLibraries() { return S_OK; }
extern "C" HRESULT CLSIDFromProgID(LPCOLESTR, LPCLSID) { return CO_E_CLASSSTRING; }
extern "C" HRESULT ProgIDFromCLSID(REFCLSID, LPOLESTR* out)
{
    if (out)
        *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}
