// The module's entry: the attach and detach handlers and the four exports of an in-process server.
// The loader runs the attach handler through an ELF constructor, so that every way of loading the
// library gives the module its lifetime; the module's own statics are constructed before it (their
// initialisation priority comes first). The detach handler is registered as an exit action by the
// attach, after every static registered its own: exit actions run in reverse, so the detach runs
// before any static is destroyed, whether the library is unloaded or the process ends.
#include "module/moduleglobals.h"
#include "module/ktlovlib.h"
#include "module/registration.h"

#include "divir/trace.h"
#include "win/module.h"

#include <cstdlib>

namespace
{
// The classes the module serves, in registration order. Each class joins with its OBJECT_ENTRY, or
// with an OBJECT_ENTRY_AUTO beside its own code (the report source, in src/lovds).
BEGIN_OBJECT_MAP(ObjectMap)
END_OBJECT_MAP()

HINSTANCE moduleInstance() { return win::moduleFromAddress(reinterpret_cast<const void*>(&moduleInstance)); }
} // namespace

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        SLogger::Initialize();
        _Module.Init(ObjectMap, instance, &LIBID_KTLOVLib);
        DisableThreadLibraryCalls(instance);
        // A module without its logger, its strings or its settings still serves: the result is not a
        // reason to refuse the load.
        ktlovInit(instance);
    }
    else if (reason == DLL_PROCESS_DETACH)
    {
        _Module.Term();
        ktlovCleanUp(true);
        SLogger::Terminate();
    }
    return TRUE;
}

namespace
{
void detachModule() { DllMain(moduleInstance(), DLL_PROCESS_DETACH, nullptr); }

__attribute__((constructor)) void attachModule()
{
    DllMain(moduleInstance(), DLL_PROCESS_ATTACH, nullptr);
    std::atexit(detachModule);
}
} // namespace

STDAPI DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    return _Module.DllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() { return registerModuleServer(_Module); }

// After its own entries are gone, whatever other build of the server is still registered for the
// report source's class is registered again.
STDAPI DllUnregisterServer() { return unregisterModuleServer(_Module, CLSID_ReportLOVDataSource); }
