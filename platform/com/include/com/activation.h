// COM activation. A class is found first in the process's class table, where every stand-in
// registers its classes, and otherwise through HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, whose
// library is loaded and asked through its DllGetClassObject. There are no apartments: every class is
// "Both" and CoInitialize does nothing. Only in-process classes exist here: a request whose context
// allows an in-process server or handler is served by them; one that asks only for a local or remote
// server gets REGDB_E_CLASSNOTREG. An outer object may ask for IUnknown only (CLASS_E_NOAGGREGATION
// otherwise); it is passed on to the class factory.
#pragma once

#include "com/unknown.h"

enum CLSCTX : DWORD
{
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = 0x17,
    CLSCTX_SERVER = 0x15,
    CLSCTX_INPROC = 0x3,
};

// Results of the process class table.
inline constexpr HRESULT CO_E_OBJNOTREG = hresultFromBits(0x800401FC);
inline constexpr HRESULT CO_E_OBJISREG = hresultFromBits(0x800401FB);

enum COINIT : DWORD
{
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_MULTITHREADED = 0x0,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

extern "C" {
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax);
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
HRESULT CoFreeUnusedLibraries();
}

// The process class table. A stand-in registers a factory for each of its classes when it is loaded;
// activation asks the table before the registry. The table holds a reference on each factory until
// the class is revoked. A class is registered once (CO_E_OBJISREG for a second factory); revoking a
// class that is not registered gives CO_E_OBJNOTREG.
namespace com
{
HRESULT registerProcessClass(REFCLSID clsid, IClassFactory* factory);
HRESULT revokeProcessClass(REFCLSID clsid);
} // namespace com
