// The registrar object (IRegistrar) and the module calls that run a script resource through it.
#include "atl/registrar.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/module.h"
#include "atl/object.h"
#include "rgs_script.h"
#include "win/codepage.h"
#include "win/module.h"
#include "win/resource.h"

#include <fstream>
#include <iterator>
#include <string>

namespace ATL
{
namespace
{
constexpr const char16_t* kRegistryType = u"REGISTRY";
constexpr uint32_t kErrorResourceNameNotFound = 1814; // ERROR_RESOURCE_NAME_NOT_FOUND

std::u16string scriptText(const char* bytes, size_t size);

// The script text of a file, read as resource data is.
bool readScriptFile(LPCOLESTR fileName, std::u16string& text)
{
    std::ifstream in(win::toUtf8(fileName), std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    text = scriptText(bytes.data(), bytes.size());
    return true;
}

// The script text of resource data: UTF-16 when it starts with the little-endian byte-order mark,
// else UTF-8.
std::u16string scriptText(const char* bytes, size_t size)
{
    if (size >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    {
        std::u16string text;
        for (size_t i = 2; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return text;
    }
    if (size >= 3 && std::string_view(bytes, 3) == "\xEF\xBB\xBF")
        bytes += 3, size -= 3;
    return win::fromUtf8(std::string_view(bytes, size));
}

// The script nID of type szType ("REGISTRY") among the resources of a module found by its handle.
bool scriptOf(HMODULE module, UINT nID, LPCOLESTR szType, std::u16string& text)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(nID), szType ? szType : kRegistryType);
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    text = scriptText(static_cast<const char*>(data), SizeofResource(module, found));
    return true;
}

class ATL_NO_VTABLE CRegObject : public CComObjectRootEx<CComMultiThreadModel>, public IRegistrar
{
public:
    BEGIN_COM_MAP(CRegObject)
    COM_INTERFACE_ENTRY(IRegistrar)
    COM_INTERFACE_ENTRY(IRegistrarBase)
    END_COM_MAP()

    STDMETHOD(AddReplacement)(LPCOLESTR key, LPCOLESTR item) override
    {
        if (!key || !item)
            return E_INVALIDARG;
        try
        {
            ObjectLock lock(this);
            m_replacements.emplace_back(key, item);
            return S_OK;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }
    STDMETHOD(ClearReplacements)() override
    {
        ObjectLock lock(this);
        m_replacements.clear();
        return S_OK;
    }
    STDMETHOD(ResourceRegisterSz)(LPCOLESTR resFileName, LPCOLESTR szID, LPCOLESTR szType) override
    {
        return resourceById(resFileName, szID, szType, true);
    }
    STDMETHOD(ResourceUnregisterSz)(LPCOLESTR resFileName, LPCOLESTR szID, LPCOLESTR szType) override
    {
        return resourceById(resFileName, szID, szType, false);
    }
    STDMETHOD(FileRegister)(LPCOLESTR fileName) override { return file(fileName, true); }
    STDMETHOD(FileUnregister)(LPCOLESTR fileName) override { return file(fileName, false); }
    STDMETHOD(StringRegister)(LPCOLESTR data) override { return run(data, true); }
    STDMETHOD(StringUnregister)(LPCOLESTR data) override { return run(data, false); }
    STDMETHOD(ResourceRegister)(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) override
    {
        return resource(resFileName, nID, szType, true);
    }
    STDMETHOD(ResourceUnregister)(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) override
    {
        return resource(resFileName, nID, szType, false);
    }

    // Runs script text; the whole script is parsed before the registry is touched.
    HRESULT run(std::u16string_view text, bool bRegister)
    {
        try
        {
            rgs::Replacements replacements;
            {
                ObjectLock lock(this);
                replacements = m_replacements;
            }
            std::vector<rgs::Root> script;
            HRESULT hr = rgs::parse(text, replacements, script, nullptr);
            if (FAILED(hr))
                return hr;
            return rgs::apply(script, bRegister);
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT run(LPCOLESTR data, bool bRegister)
    {
        if (!data)
            return E_INVALIDARG;
        return run(std::u16string_view(data), bRegister);
    }

private:
    HRESULT file(LPCOLESTR fileName, bool bRegister)
    {
        if (!fileName)
            return E_INVALIDARG;
        std::u16string text;
        if (!readScriptFile(fileName, text))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return run(std::u16string_view(text), bRegister);
    }
    HRESULT resource(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType, bool bRegister)
    {
        if (!resFileName)
            return E_INVALIDARG;
        // Windows would map the file as data; here the library is loaded (its initialisers run), which
        // for a module that registers itself only takes another reference.
        HMODULE module = LoadLibraryW(resFileName);
        if (!module)
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        std::u16string text;
        bool found = scriptOf(module, nID, szType, text);
        FreeLibrary(module);
        if (!found)
            return HRESULT_FROM_WIN32(kErrorResourceNameNotFound);
        return run(std::u16string_view(text), bRegister);
    }
    HRESULT resourceById(LPCOLESTR resFileName, LPCOLESTR szID, LPCOLESTR szType, bool bRegister)
    {
        if (!szID)
            return E_INVALIDARG;
        UINT id = 0;
        for (const OLECHAR* p = szID; *p; ++p)
        {
            if (*p < u'0' || *p > u'9' || id > 0x19999998u)
                return HRESULT_FROM_WIN32(kErrorResourceNameNotFound);
            id = id * 10 + static_cast<UINT>(*p - u'0');
        }
        return resource(resFileName, id, szType, bRegister);
    }

    rgs::Replacements m_replacements; // guarded by the object's critical section
};
} // namespace

HRESULT AtlCreateRegistrar(IRegistrar** ppReg) noexcept
{
    if (!ppReg)
        return E_POINTER;
    *ppReg = nullptr;
    // The registrar does not hold the module: it is a tool of the module's own registration.
    return CComCreator<CComObjectNoLock<CRegObject>>::CreateInstance(nullptr, IID_IRegistrar, reinterpret_cast<void**>(ppReg));
}

HRESULT AtlUpdateRegistryFromResourceD(HINSTANCE hInst, UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries,
                                       IRegistrar* pReg) noexcept
{
    CComPtr<IRegistrar> registrar(pReg);
    if (!registrar)
    {
        HRESULT hr = AtlCreateRegistrar(&registrar);
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = S_OK;
    if (_pAtlModule)
        hr = _pAtlModule->AddCommonRGSReplacements(registrar);
    for (const _ATL_REGMAP_ENTRY* e = pMapEntries; SUCCEEDED(hr) && e && e->szKey; ++e)
        hr = registrar->AddReplacement(e->szKey, e->szData ? e->szData : u"");
    if (FAILED(hr))
        return hr;

    std::u16string text;
    if (!scriptOf(hInst, nResID, kRegistryType, text))
        return HRESULT_FROM_WIN32(kErrorResourceNameNotFound);
    // The script is handed over as text, so that a registrar of another origin runs it the same way.
    return bRegister ? registrar->StringRegister(text.c_str()) : registrar->StringUnregister(text.c_str());
}
} // namespace ATL
