// Loading in-process servers arrives with the module functions of the Windows base; until then only
// the process class table serves classes.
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
