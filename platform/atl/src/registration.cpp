// Registration of a module: each class's UpdateRegistry hook, the script resources they run with the
// module's common replacements, and the module's type library.
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/module.h"
#include "atl/registrar.h"
#include "atl/typeinfo.h"
#include "com/activation.h"
#include "win/module.h"
#include "win/registry.h"

#include <string>

namespace ATL
{
namespace
{
// Runs the registry hook of each selected class, first from the module's object map and then from
// the linked list of automatic entries, and writes or removes the keys of the module's type
// library. The two server methods share the selection test here and turn to the type library after
// the hooks have succeeded. The library methods take the newest description for the module's
// library id, build one script from it and hand the same text to a registrar for either direction.
// Methods that build strings are noexcept, so they turn a failed allocation into E_OUTOFMEMORY.
bool selected(const _ATL_OBJMAP_ENTRY& e, const CLSID* pCLSID)
{
    return !pCLSID || *e.pclsid == *pCLSID;
}

// Doubles the buffer until the whole path fits, starting at MAX_PATH, so 260 characters become 520
// and then 1040. An empty string means that the call failed, and callers turn it into
// E_UNEXPECTED.
std::u16string modulePath(HINSTANCE h)
{
    std::u16string path(MAX_PATH, u'\0');
    for (;;)
    {
        DWORD n = GetModuleFileNameW(h, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A truncated path is reported as a count equal to the buffer size, so only a smaller
        // count proves the path complete; that count leaves out the terminator.
        if (n < path.size())
        {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::u16string guidText(REFGUID g)
{
    // The braced form takes 38 characters and a terminator, 39 in all, so 40 is enough.
    OLECHAR text[40] = {};
    if (StringFromGUID2(g, text, 40) == 0)
        return {};
    return text;
}

// Digits come out lowest first and are put at the front: 26 gives 'a', then '1', hence "1a". The
// do loop runs once even for zero, which yields "0" and not an empty string.
std::u16string hexNumber(unsigned n)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string s;
    do
    {
        s.insert(s.begin(), kDigits[n % 16]);
        n /= 16;
    } while (n);
    return s;
}

// The keys of a type library, as the registry holds them for a registered library: its version key
// with the module's path and help directory, and each interface it describes linked back to it.
HRESULT runTypeLibScript(const atl::TypeLibDescription& lib, HINSTANCE module, bool bRegister)
{
    CComPtr<IRegistrar> registrar;
    HRESULT hr = AtlCreateRegistrar(&registrar);
    if (FAILED(hr))
        return hr;
    std::u16string path = modulePath(module);
    if (path.empty())
        return E_UNEXPECTED;
    size_t slash = path.find_last_of(u"/\\");
    std::u16string dir = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    std::u16string libid = guidText(*lib.libid);
    // Both parts are hexadecimal, as the TypeLib key expects: version 1.10 is stored as "1.a".
    std::u16string version = hexNumber(lib.major) + u"." + hexNumber(lib.minor);
    registrar->AddReplacement(u"MODULE", path.c_str());
    registrar->AddReplacement(u"HELPDIR", dir.c_str());
    registrar->AddReplacement(u"LIBID", libid.c_str());
    registrar->AddReplacement(u"VERSION", version.c_str());
    registrar->AddReplacement(u"HELPSTRING", lib.helpString ? lib.helpString : (lib.name ? lib.name : u""));

    std::u16string script = u"HKCR { NoRemove TypeLib { NoRemove %LIBID% { %VERSION% = s '%HELPSTRING%' { "
                            u"'0' { win64 = s '%MODULE%' } FLAGS = s '0' HELPDIR = s '%HELPDIR%' } } } "
                            u"NoRemove Interface { ";
    // The suffix is the index in the interface array, so skipped entries leave gaps in the
    // numbering, while the names used in the script still match the replacements added here.
    for (UINT i = 0; i < lib.interfaceCount; ++i)
    {
        const atl::InterfaceDescription* itf = lib.interfaces[i];
        if (!itf || !itf->iid)
            continue;
        std::u16string n = hexNumber(i);
        registrar->AddReplacement((u"IID" + n).c_str(), guidText(*itf->iid).c_str());
        registrar->AddReplacement((u"NAME" + n).c_str(), itf->name ? itf->name : u"");
        // The automation marshaler's class, as for every dual interface of a registered library.
        script += u"%IID" + n + u"% = s '%NAME" + n +
                  u"%' { ProxyStubClsid32 = s '{00020424-0000-0000-C000-000000000046}' "
                  u"TypeLib = s '%LIBID%' { val Version = s '%VERSION%' } } ";
    }
    script += u"} }";
    // NoRemove on TypeLib, the library id and Interface keeps these shared keys at unregistration,
    // while the version key and each interface key go with all below them.
    hr = bRegister ? registrar->StringRegister(script.c_str()) : registrar->StringUnregister(script.c_str());
    if (FAILED(hr) || bRegister)
        return hr;

    // The library's own key goes with its last version.
    HKEY typeLibs = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"TypeLib", 0, KEY_ALL_ACCESS, &typeLibs) == ERROR_SUCCESS)
    {
        HKEY libKey = nullptr;
        if (RegOpenKeyExW(typeLibs, libid.c_str(), 0, KEY_READ, &libKey) == ERROR_SUCCESS)
        {
            DWORD subkeys = 0;
            LONG err = RegQueryInfoKeyW(libKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
            RegCloseKey(libKey);
            // A remaining subkey means another version is still registered, so the library id's
            // key stays.
            if (err == ERROR_SUCCESS && subkeys == 0)
                RegDeleteKeyW(typeLibs, libid.c_str());
        }
        RegCloseKey(typeLibs);
    }
    return S_OK;
}
} // namespace

// Gives scripts %MODULE%, the full path of the module's own file. The path is built inside the try
// because an exception leaving a noexcept method would end the process.
HRESULT CAtlModule::AddCommonRGSReplacements(IRegistrarBase* pRegistrar) noexcept
{
    if (!pRegistrar)
        return E_POINTER;
    std::u16string path;
    try
    {
        path = modulePath(GetModuleInstance());
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    if (path.empty())
        return E_UNEXPECTED;
    return pRegistrar->AddReplacement(u"MODULE", path.c_str());
}

HRESULT CAtlModule::UpdateRegistryFromResourceD(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries) noexcept
{
    return AtlUpdateRegistryFromResourceD(GetResourceInstance(), nResID, bRegister, pMapEntries);
}

HRESULT CComModule::RegisterTypeLib() noexcept
{
    const atl::TypeLibDescription* lib = atl::findLatestTypeLibDescription(m_libid);
    if (!lib)
        return TYPE_E_CANTLOADLIBRARY;
    try
    {
        return runTypeLibScript(*lib, GetModuleInstance(), true);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CComModule::UnRegisterTypeLib() noexcept
{
    const atl::TypeLibDescription* lib = atl::findLatestTypeLibDescription(m_libid);
    if (!lib)
        return TYPE_E_CANTLOADLIBRARY;
    try
    {
        return runTypeLibScript(*lib, GetModuleInstance(), false);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib, const CLSID* pCLSID) noexcept
{
    // The map ends at the entry whose pclsid is null; a module without a map skips the loop.
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e)
    {
        if (!selected(*e, pCLSID) || !e->pfnUpdateRegistry)
            continue;
        HRESULT hr = e->pfnUpdateRegistry(TRUE);
        // The first failure ends registration; classes done before it stay registered, and neither
        // the list below nor the type library is reached.
        if (FAILED(hr))
            return hr;
    }
    for (detail::AutoObjectEntry* a = detail::autoObjectList(); a; a = a->pNext)
    {
        if (!selected(a->entry, pCLSID) || !a->entry.pfnUpdateRegistry)
            continue;
        HRESULT hr = a->entry.pfnUpdateRegistry(TRUE);
        if (FAILED(hr))
            return hr;
    }
    if (bRegTypeLib)
        return RegisterTypeLib();
    return S_OK;
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID) noexcept
{
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e)
    {
        if (!selected(*e, pCLSID) || !e->pfnUpdateRegistry)
            continue;
        HRESULT hr = e->pfnUpdateRegistry(FALSE);
        if (FAILED(hr))
            return hr;
    }
    for (detail::AutoObjectEntry* a = detail::autoObjectList(); a; a = a->pNext)
    {
        if (!selected(a->entry, pCLSID) || !a->entry.pfnUpdateRegistry)
            continue;
        HRESULT hr = a->entry.pfnUpdateRegistry(FALSE);
        if (FAILED(hr))
            return hr;
    }
    // A class filter does not narrow this step: the whole library's keys go even when pCLSID picks
    // one class.
    if (bUnRegTypeLib)
        return UnRegisterTypeLib();
    return S_OK;
}
} // namespace ATL
