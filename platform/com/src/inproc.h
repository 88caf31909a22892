// In-process servers found through the registry: HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 names
// the library; it is loaded once per process and kept until CoFreeUnusedLibraries finds that its
// DllCanUnloadNow allows unloading.
#pragma once

#include "com/unknown.h"

namespace com::detail
{
HRESULT getInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv);
} // namespace com::detail
