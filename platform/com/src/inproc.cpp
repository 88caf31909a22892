// In-process servers named by HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32. Each library is loaded once
// and kept in g_servers until CoFreeUnusedLibraries finds that its DllCanUnloadNow allows unloading.
// g_serverLock is held while a library's DllGetClassObject or DllCanUnloadNow runs, so a library is
// never unloaded while it hands out a class object; it is recursive because a library may activate
// other classes from inside its DllGetClassObject.
#include "inproc.h"

#include "classes_key.h"
#include "com/activation.h"
#include "win/lasterror.h"
#include "win/module.h"

#include <mutex>
#include <vector>

namespace
{
struct LoadedServer
{
    std::u16string path;
    HMODULE module;
    PFN_DllGetClassObject getClassObject;
    PFN_DllCanUnloadNow canUnloadNow; // null: the library stays loaded
};

std::recursive_mutex g_serverLock;
std::vector<LoadedServer> g_servers; // guarded by g_serverLock

// Called with g_serverLock held.
HRESULT loadServer(const std::u16string& path, LoadedServer*& server)
{
    for (LoadedServer& loaded : g_servers)
        if (loaded.path == path)
        {
            server = &loaded;
            return S_OK;
        }
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
    {
        DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : CO_E_DLLNOTFOUND;
    }
    auto getClassObject =
        reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject)
    {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    auto canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
    g_servers.push_back({path, module, getClassObject, canUnloadNow});
    server = &g_servers.back();
    return S_OK;
}
} // namespace

namespace com::detail
{
HRESULT getInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    *ppv = nullptr;
    auto path = readClassesDefault(clsidKeyPath(clsid) + u"\\InprocServer32");
    if (!path || path->empty())
        return REGDB_E_CLASSNOTREG;
    std::lock_guard<std::recursive_mutex> guard(g_serverLock);
    LoadedServer* server = nullptr;
    HRESULT hr = loadServer(*path, server);
    if (FAILED(hr))
        return hr;
    PFN_DllGetClassObject getClassObject = server->getClassObject;
    hr = getClassObject(clsid, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}
} // namespace com::detail

extern "C" HRESULT CoFreeUnusedLibraries()
{
    std::lock_guard<std::recursive_mutex> guard(g_serverLock);
    for (size_t i = 0; i < g_servers.size();)
    {
        LoadedServer& server = g_servers[i];
        if (server.canUnloadNow && server.canUnloadNow() == S_OK)
        {
            HMODULE module = server.module;
            g_servers.erase(g_servers.begin() + static_cast<std::ptrdiff_t>(i));
            FreeLibrary(module);
        }
        else
        {
            ++i;
        }
    }
    return S_OK;
}
